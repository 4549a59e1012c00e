// Installs the pinned npm dependencies of the reader comparisons (package-lock.json)
// when node_modules is missing or holds other versions, so a fresh clone runs the tests
// without a manual step. Uses only node's own modules: it runs before mdb-reader exists.

import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const lock = JSON.parse(readFileSync(join(here, "package-lock.json"), "utf8"));
const wanted = lock.packages["node_modules/mdb-reader"].version;
const installedFile = join(here, "node_modules", "mdb-reader", "package.json");
const installed = existsSync(installedFile) ? JSON.parse(readFileSync(installedFile, "utf8")).version : null;

if (installed === wanted) {
  console.log(`mdb-reader ${wanted} is installed`);
} else {
  console.log(`installing mdb-reader ${wanted} (found ${installed ?? "none"}): npm ci`);
  execFileSync("npm", ["ci", "--no-audit", "--no-fund"], { cwd: here, stdio: "inherit" });
}
