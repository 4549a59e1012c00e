// The real Jet databases the comparisons run over: every .mdb under the fixture folder
// (jet3/ and jet4/), named in messages by their path below it, e.g. "jet4/testV2000.mdb".

import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";

/** Exit code CTest reads as "skipped" (SKIP_RETURN_CODE). */
export const kSkipExitCode = 77;

/**
 * The fixtures below `root` as [{label, path}], all of them or those whose labels are
 * listed in `only`. Exits with kSkipExitCode, saying why, when `root` is absent; throws
 * when a listed label does not exist.
 */
export function fixturesUnder(root, only) {
  if (!existsSync(root)) {
    console.log(`SKIP: the fixture folder ${root} is absent; nothing to compare.`);
    process.exit(kSkipExitCode);
  }
  const all = readdirSync(root, { withFileTypes: true })
    .filter((d) => d.isDirectory())
    .flatMap((d) => readdirSync(join(root, d.name)).filter((f) => f.endsWith(".mdb")).map((f) => `${d.name}/${f}`))
    .sort();
  const labels = only.length ? only : all;
  for (const label of labels) {
    if (!all.includes(label)) throw new Error(`no fixture ${label} under ${root}`);
  }
  return labels.map((label) => ({ label, path: join(root, label) }));
}

/**
 * Parses "--name value" options, the value-less `flags` (set to true) and plain
 * arguments: {options, rest}.
 */
export function parseArguments(argv, flags = []) {
  const options = {};
  const rest = [];
  for (let i = 0; i < argv.length; i++) {
    const name = argv[i].startsWith("--") ? argv[i].slice(2) : null;
    if (name === null) rest.push(argv[i]);
    else options[name] = flags.includes(name) ? true : argv[++i];
  }
  return { options, rest };
}
