// jettool as people and scripts meet it: its command lines (exit code, stream and a
// fragment of what it says), its JSON reports against its text reports, info's
// reclaimable figure against real compactions of the fixtures and of generated used
// databases, and the progress line on a terminal during a large compaction.
//   node --test tools/tests/jettool_test.mjs   (JETTOOL and PELLORIN_FIXTURES set)
// Cases that need the real Jet files say so and skip when the folder is absent.

import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const jettool = process.env.JETTOOL;
const fixtures = process.env.PELLORIN_FIXTURES ?? "";
const haveFixtures = existsSync(fixtures);
const noFixtures = haveFixtures ? false : `needs the real Jet files in ${fixtures || "PELLORIN_FIXTURES"}`;

const work = mkdtempSync(join(tmpdir(), "jettool-test-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));

function run(args, env = {}) {
  const r = spawnSync(jettool, args, { encoding: "utf8", env: { ...process.env, ...env } });
  return { code: r.status, stdout: r.stdout, stderr: r.stderr };
}

function fixtureFiles() {
  return readdirSync(fixtures, { withFileTypes: true })
    .filter((d) => d.isDirectory())
    .flatMap((d) => readdirSync(join(fixtures, d.name)).filter((f) => f.endsWith(".mdb")).map((f) => join(fixtures, d.name, f)))
    .sort();
}

// Files the command lines name: a file that is no database, an existing target, a
// folder, and a folder that does not exist.
const junk = join(work, "junk.mdb");
writeFileSync(junk, "not a database");
const existing = join(work, "existing.mdb");
writeFileSync(existing, "an earlier copy");
const missingFolder = join(work, "missing", "copy.mdb");

// Used databases written by jettool generate, made once on first use.
const generated = new Map();
function generatedDatabase(args) {
  const key = args.join(" ");
  if (!generated.has(key)) {
    const path = join(work, `generated-${generated.size}.mdb`);
    const r = run(["generate", ...args, path]);
    assert.equal(r.code, 0, `jettool generate ${key}: ${r.stderr}`);
    generated.set(key, path);
  }
  return generated.get(key);
}
const kUsedDatabases = [
  ["--format", "jet3", "--rows", "3000", "--deleted", "30"],
  ["--format", "jet4", "--rows", "3000", "--deleted", "50"],
  ["--size", "8", "--deleted", "20"],
];
const kLargeDatabase = ["--size", "40", "--deleted", "25"];

const kCases = [
  // help and version
  { args: ["--help"], code: 0, stream: "stdout", fragment: "usage: jettool COMMAND" },
  { args: ["-h"], code: 0, stream: "stdout", fragment: "compact SRC DST" },
  { args: ["help"], code: 0, stream: "stdout", fragment: "check FILE" },
  { args: [], code: 2, stream: "stderr", fragment: "usage: jettool COMMAND" },
  { args: ["help", "compact"], code: 0, stream: "stdout", fragment: "--force" },
  { args: ["help", "help"], code: 0, stream: "stdout", fragment: "jettool help COMMAND" },
  { args: ["help", "info", "dump"], code: 2, stream: "stderr", fragment: "usage: jettool help [COMMAND]" },
  { args: ["compact", "--help"], code: 0, stream: "stdout", fragment: "usage: jettool compact SRC DST" },
  { args: ["info", "-h"], code: 0, stream: "stdout", fragment: "example:" },
  { args: ["check", "FILE", "--help"], code: 0, stream: "stdout", fragment: "exit codes: 0 the database is sound" },
  { args: ["--version"], code: 0, stream: "stdout", fragment: "jettool 1.00 (Pellorin 1.00)" },
  // unknown words, named with the closest known one
  { args: ["compcat", "a", "b"], code: 2, stream: "stderr", fragment: 'no command "compcat"; did you mean "compact"?' },
  { args: ["chek", "a"], code: 2, stream: "stderr", fragment: 'did you mean "check"?' },
  { args: ["frobnicate"], code: 2, stream: "stderr", fragment: 'no command "frobnicate"\n' },
  { args: ["help", "inof"], code: 2, stream: "stderr", fragment: 'did you mean "info"?' },
  { args: ["info", "--jsn", "a"], code: 2, stream: "stderr", fragment: '"info" has no option "--jsn"; did you mean "--json"?' },
  { args: ["check", "--stirct", "a"], code: 2, stream: "stderr", fragment: 'did you mean "--strict"?' },
  { args: ["dump", "--json", "a"], code: 2, stream: "stderr", fragment: '"dump" has no option "--json"' },
  { args: ["--verison"], code: 2, stream: "stderr", fragment: 'did you mean "--version"?' },
  { args: ["compact", junk], code: 2, stream: "stderr", fragment: "takes SRC DST, but 1 was given" },
  // options that take a value
  { args: ["generate", "--rosw", "10", "x.mdb"], code: 2, stream: "stderr", fragment: 'did you mean "--rows"?' },
  { args: ["generate", "x.mdb", "--rows"], code: 2, stream: "stderr", fragment: '"--rows" needs a value: --rows N' },
  { args: ["generate", "--rows=10", "--format", "jet5", "x.mdb"], code: 2, stream: "stderr", fragment: "--format takes jet3 or jet4" },
  { args: ["generate", "--size", "5", "--rows", "10", "x.mdb"], code: 2, stream: "stderr", fragment: "give either --rows or --size" },
  { args: ["generate", "--size", "2000", "x.mdb"], code: 2, stream: "stderr", fragment: "larger than the format allows" },
  { args: ["help", "generate"], code: 0, stream: "stdout", fragment: "--format jet3|jet4" },
  // options before or after the operands, "--" ending them
  { args: ["check", "--strict", junk], code: 3, stream: "stderr", fragment: "error 3343:" },
  { args: ["check", junk, "--strict"], code: 3, stream: "stderr", fragment: "error 3343:" },
  { args: ["info", "--", "--json"], code: 3, stream: "stderr", fragment: 'error 3024: The database "--json" was not found' },
  // inputs checked before the work starts
  { args: ["info", work], code: 3, stream: "stderr", fragment: `error 75: "${work}" is a folder` },
  { args: ["check", "/dev/null"], code: 3, stream: "stderr", fragment: "error 75: \"/dev/null\" is a device" },
  { args: ["dump", join(work, "none.mdb")], code: 3, stream: "stderr", fragment: "error 3024:" },
  { args: ["compact", junk, work], code: 3, stream: "stderr", fragment: `error 75: The target "${work}" is a folder` },
  { args: ["compact", junk, missingFolder], code: 3, stream: "stderr", fragment: "error 3044: The folder of the target" },
  // an existing target: refused before the source is read, replaced with --force
  // (the junk source then fails in the engine, so the target check let it through)
  { args: ["compact", junk, existing], code: 3, stream: "stderr", fragment: `error 3204: The target "${existing}" already exists` },
  { args: ["compact", "--force", junk, existing], code: 3, stream: "stderr", fragment: "error 3343:" },
  { args: ["compact", junk, existing, "--force", "--quiet"], code: 3, stream: "stderr", fragment: "error 3343:" },
];

test("command lines: exit code, stream and what they say", () => {
  for (const c of kCases) {
    const r = run(c.args);
    const what = `jettool ${c.args.join(" ")}`;
    assert.equal(r.code, c.code, `${what}: exit code\n${r.stderr}`);
    assert.ok(r[c.stream].includes(c.fragment), `${what}: ${c.stream} lacks ${JSON.stringify(c.fragment)}:\n${r[c.stream]}`);
    const other = c.stream === "stdout" ? "stderr" : "stdout";
    assert.equal(r[other], "", `${what}: nothing on ${other}`);
  }
  assert.equal(statSync(existing).size, "an earlier copy".length, "a refused target keeps its bytes");
});

// The first number after `label` on a line of text.
function figure(text, pattern) {
  const m = text.match(pattern);
  assert.ok(m, `no ${pattern} in:\n${text}`);
  return Number(m[1]);
}

test("JSON reports parse and agree with the text reports", { skip: noFixtures }, () => {
  const db = join(fixtures, "jet3", "testV1997.mdb");
  const info = run(["info", db]);
  const infoJson = JSON.parse(run(["info", "--json", db]).stdout);
  assert.equal(infoJson.pages, figure(info.stdout, /^pages:\s+(\d+)/m));
  assert.equal(infoJson.codePage, figure(info.stdout, /^code page:\s+(\d+)/m));
  assert.equal(infoJson.reclaimable.bytes, figure(info.stdout, /^reclaimable: (?:at least )?(\d+)/m));
  assert.equal(infoJson.pagesByKind.data, figure(info.stdout, /^ {2}data\s+(\d+)/m));

  const check = run(["check", "--strict", db]);
  const checkJson = JSON.parse(run(["check", db, "--strict", "--json"]).stdout);
  assert.equal(check.code, 1);
  const lines = check.stdout.trimEnd().split("\n");
  assert.deepEqual(checkJson.problems.map((p) => p.problem), lines.slice(0, -1));
  const total = lines.at(-1);
  assert.equal(checkJson.problemCount, figure(total, /: (\d+) problems? by kind/));
  for (const [kind, count] of Object.entries(checkJson.problemsByKind)) assert.ok(total.includes(`${kind} ${count}`), total);

  const text = run(["compact", db, join(work, "text.mdb")]);
  const json = JSON.parse(run(["compact", "--json", db, join(work, "json.mdb")]).stdout);
  assert.equal(text.code, 0);
  assert.equal(json.source.pages, figure(text.stdout, /^source: .*: (\d+) pages/m));
  assert.equal(json.target.bytes, figure(text.stdout, /^target: .*pages, (\d+) bytes/m));
  assert.equal(json.tables.length, figure(text.stdout, /^(\d+) tables verified/m));
  for (const t of json.tables) {
    const row = new RegExp(`^  ${t.name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\s+${t.rowsIn}\\s+${t.rowsOut}\\s+match$`, "m");
    assert.ok(t.digestsMatch && row.test(text.stdout), `table ${t.name} in:\n${text.stdout}`);
  }
  assert.deepEqual(json.losses, []);
  assert.equal(run(["check", "--strict", "--quiet", join(work, "json.mdb")]).stdout, "");

  // A file cut short inside its last page is repaired: the loss, in both reports.
  const cut = join(work, "cut.mdb");
  writeFileSync(cut, Buffer.concat([readFileSync(db), Buffer.alloc(100)]));
  const repairedText = run(["compact", cut, join(work, "cut-text.mdb")]);
  const repaired = JSON.parse(run(["compact", "--json", cut, join(work, "cut-json.mdb")]).stdout);
  assert.equal(repaired.losses.length, 1);
  const [loss] = repaired.losses;
  assert.ok(repairedText.stdout.includes(`loss:      ${loss.kind}: table '${loss.table}', ${loss.location}: ` +
    `error ${loss.number}: ${loss.description}\n`), repairedText.stdout);
  assert.ok(repairedText.stdout.includes(`repair:    ${repaired.repair.rowsDropped} rows dropped, ` +
    `${repaired.repair.valuesNulled} values nulled, ${repaired.repair.indexesRebuilt} indexes rebuilt, ` +
    `${repaired.repair.otherStructuresRebuilt} other structures rebuilt`), repairedText.stdout);
});

function expectReclaimablePredicted(databases) {
  for (const db of databases) {
    const predicted = JSON.parse(run(["info", "--json", db]).stdout).reclaimable.bytes;
    const target = join(work, "reclaim.mdb");
    const report = JSON.parse(run(["compact", "--force", "--json", db, target]).stdout);
    const saved = report.source.bytes - report.target.bytes;
    assert.ok(Math.abs(predicted - saved) <= saved * 0.1, `${db}: info says ${predicted}, compaction saved ${saved}`);
  }
}

test("info's reclaimable figure is what compacting each fixture saves, within 10%", { skip: noFixtures }, () => {
  expectReclaimablePredicted(fixtureFiles());
});

test("info's reclaimable figure is what compacting a generated used database saves, within 10%", () => {
  expectReclaimablePredicted(kUsedDatabases.map(generatedDatabase));
});

// Jet 3 files in other code pages, made from a Western one: the header's code page
// (masked on disk: XOR-ing the stored field with old ^ new code page changes it
// without knowing the mask) and a text value's bytes, replaced by that code page's
// bytes for the expected characters.
const kCodePages = [
  { codePage: 1251, bytes: [0xcf, 0xf0, 0xe8, 0xe2, 0xe5, 0xf2], text: "Привет" },
  { codePage: 1250, bytes: [0xb9, 0x8a, 0xe8, 0xf8], text: "ąŠčř" },
  { codePage: 932, bytes: [0x82, 0xa0, 0x93, 0xfa], text: "あ日" },
  { codePage: 936, bytes: [0xc4, 0xe3, 0xba, 0xc3], text: "你好" },
];

// Free pages of a used database under --strict: the first hundred listed one a
// line, the others counted on one more, under the same kind, in both reports.
test("check lists a hundred pages of a kind and counts the others under that kind", () => {
  const db = join(work, "used-free.mdb");
  assert.equal(run(["generate", "--size", "16", "--deleted", "40", db]).code, 0);
  const json = JSON.parse(run(["check", "--strict", "--json", db]).stdout);
  const listed = json.problems.filter((p) => /^page \d+ is free inside the file$/.test(p.problem));
  const counted = json.problems.filter((p) => /^\d+ more pages are free inside the file \(the first 100 are listed\)$/.test(p.problem));
  assert.equal(listed.length, 100);
  assert.equal(counted.length, 1);
  assert.ok([...listed, ...counted].every((p) => p.kind === "free page"), JSON.stringify(counted));
  const text = run(["check", "--strict", db]).stdout;
  assert.ok(text.includes(counted[0].problem), text);
});

test("dump shows Jet 3 text in the code page the header names", { skip: noFixtures }, () => {
  const source = join(fixtures, "jet3", "testV1997.mdb");
  const original = readFileSync(source);
  const lines = run(["dump", source]).stdout.trimEnd().split("\n").map((l) => JSON.parse(l));
  assert.equal(lines[0].database.codePage, 1252);
  for (const c of kCodePages) {
    // A text value that occurs once in the file, its first bytes replaced.
    let table = null;
    const unique = (v) => typeof v === "string" && v.length >= c.bytes.length && /^[ -~]+$/.test(v) &&
      original.indexOf(v) >= 0 && original.indexOf(v) === original.lastIndexOf(v);
    let value;
    for (const l of lines) {
      if (l.table) table = l;
      if (l.row && table.type === "user") value ??= l.row.find((v, i) => table.columns[i].type === "TEXT" && unique(v));
    }
    assert.ok(value, `no text value of ${c.bytes.length} characters or more that occurs once`);
    const expected = c.text + value.slice(c.bytes.length);
    const file = Buffer.from(original);
    Buffer.from(c.bytes).copy(file, file.indexOf(value));
    file.writeUInt16LE(file.readUInt16LE(0x3c) ^ 1252 ^ c.codePage, 0x3c);
    const path = join(work, `cp${c.codePage}.mdb`);
    writeFileSync(path, file);
    const dump = run(["dump", path]);
    assert.equal(dump.code, 0, dump.stderr);
    assert.equal(JSON.parse(dump.stdout.split("\n")[0]).database.codePage, c.codePage);
    assert.ok(dump.stdout.includes(JSON.stringify(expected)), `code page ${c.codePage}: no ${expected} in the dump`);
    assert.ok(!dump.stdout.includes(JSON.stringify(value)), `code page ${c.codePage}: ${value} still there`);
  }
});

// Runs jettool under a pseudo-terminal with its standard output thrown away: what
// comes back is what it wrote on its terminal's standard error.
function onTerminal(args) {
  const quoted = [jettool, ...args].map((a) => `'${a}'`).join(" ");
  const r = spawnSync("script", ["-qec", `${quoted} >/dev/null`, "/dev/null"], {
    encoding: "utf8",
    env: { ...process.env, JETTOOL_PROGRESS_AFTER: "0" },
  });
  return { code: r.status, terminal: r.stdout };
}

test("progress: lines on a terminal reaching 100% of every stage, none elsewhere", () => {
  const db = generatedDatabase(kLargeDatabase);
  const target = join(work, "progress.mdb");
  const cases = [
    { args: ["compact", "--force", db, target], stages: ["reading", "writing", "verifying"] },
    { args: ["check", db], stages: ["reading", "verifying"] },
  ];
  for (const c of cases) {
    const { code, terminal } = onTerminal(c.args);
    assert.ok(code === 0 || code === 1, `${c.args[0]} under a terminal ended with ${code}: ${terminal}`);
    const lines = terminal.split(/[\r\n]+/).map((l) => l.trim()).filter(Boolean);
    for (const stage of c.stages) {
      const shown = lines.filter((l) => l.startsWith(stage));
      assert.ok(shown.length > 0, `${c.args[0]}: no ${stage} line in ${JSON.stringify(terminal)}`);
      assert.match(shown.at(-1), new RegExp(`^${stage}\\s+(\\d+) of \\1 pages \\(100%\\), \\d+ pages/s$`));
    }
    assert.equal(onTerminal([...c.args, "--quiet"]).terminal, "", `${c.args[0]} --quiet shows nothing`);
    const piped = run(c.args, { JETTOOL_PROGRESS_AFTER: "0" });
    assert.equal(piped.stderr, "", `${c.args[0]} without a terminal shows no progress`);
  }
});
