// Object ids follow the table-definition pages, so compaction changes them. To compare
// a compacted file with its source, every column holding an object id is replaced by
// the Name of the MSysObjects row with that id, in each file separately. An id that
// names no object (a reference left behind by a deleted object) stands for nothing, so
// it compares as "(no object)" whatever its number: keeping the number could make it
// name an unrelated object once ids are renumbered. Only the format's fixed ids keep
// their number.

// The columns holding MSysObjects ids, by table.
const kIdColumns = {
  MSysObjects: ["Id", "ParentId"],
  MSysACEs: ["ObjectId"],
  MSysQueries: ["ObjectId"],
  MSysNavPaneGroupToObjects: ["ObjectID"],
  MSysNavPaneObjectIDs: ["Id"],
};

// The parent id of the top-level containers (Tables, Databases, Relationships).
const kFixedIds = new Set([0x0f000000]);

/**
 * Returns a copy of the reader's `tables` with object ids replaced by "name:NAME" text
 * or "(no object)".
 * Needs MSysObjects among the tables; throws when it is missing or has no Id or Name.
 */
export function withObjectNames(tables) {
  const names = objectNames(tables);
  return tables.map((table) => {
    const idColumns = kIdColumns[table.name];
    if (!idColumns || table.unreadable) return table;
    const indexes = table.columns.flatMap((c, i) => (idColumns.includes(c.name) ? [i] : []));
    const rows = table.rows.map((row) => row.map((v, i) => (indexes.includes(i) ? objectName(v, names) : v)));
    return { ...table, rows };
  });
}

function objectName(id, names) {
  if (id === null || kFixedIds.has(id)) return id;
  return names.has(id) ? `name:${names.get(id)}` : "(no object)";
}

function objectNames(tables) {
  const catalog = tables.find((t) => t.name === "MSysObjects");
  const id = catalog?.columns.findIndex((c) => c.name === "Id");
  const name = catalog?.columns.findIndex((c) => c.name === "Name");
  if (!catalog || catalog.unreadable || id < 0 || name < 0) {
    throw new Error("MSysObjects with its Id and Name columns is not readable, so object ids cannot be compared");
  }
  return new Map(catalog.rows.map((row) => [row[id], row[name]]));
}
