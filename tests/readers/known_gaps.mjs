// Cases where an independent reader is known to be wrong or blind on the real files, so
// a disagreement there says nothing about Pellorin. Each entry names the reader, the
// table (and the fixture when only some files are affected) and why; the comparison
// skips exactly those tables and prints the reason.

export const kKnownGaps = [
  {
    reader: "mdb-reader",
    table: "MSysAccessObjects",
    why: "mdb-reader 3.2.0 refuses the whole table: its Data column has type 0x11, which it does not support",
  },
];

/** The known gap that covers `reader` on `table` of `fixture`, or undefined. */
export function knownGap(reader, fixture, table) {
  return kKnownGaps.find(
    (g) => g.reader === reader && g.table === table && (!g.fixture || fixture.endsWith(g.fixture)),
  );
}
