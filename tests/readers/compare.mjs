// Compares the tables of one database as two readers see them. Tables are matched by
// name, columns by name (readers list columns in different orders), and rows as
// multisets: each row becomes a list of value keys (value_key.mjs) at the coarser of
// the two readers' levels for its type, and the sorted lists must be equal. Each finding
// names the table and the first row found on one side only.

import { coarserLevel, valueKey } from "./value_key.mjs";
import { knownGap } from "./known_gaps.mjs";

/**
 * A side is {label, reader, header, tables, level(type) -> level}; `fixture` names the file in
 * messages. Returns {failures: [text], notes: [text]}. A system table missing from `b`
 * is a note (readers differ in which system tables they show) unless `everyTable` is
 * set; a missing user table is always a failure.
 */
export function compareDatabases(fixture, a, b, { everyTable = false } = {}) {
  const result = { failures: [], notes: [] };
  compareHeaders(fixture, a, b, result);
  const aTables = new Map(a.tables.map((t) => [t.name, t]));
  const bTables = new Map(b.tables.map((t) => [t.name, t]));
  for (const t of a.tables) {
    if (bTables.has(t.name)) continue;
    const list = t.system && !everyTable ? result.notes : result.failures;
    list.push(`${fixture}: table ${t.name}: listed by ${a.label}, not by ${b.label}`);
  }
  for (const t of b.tables) {
    if (!aTables.has(t.name)) {
      result.failures.push(`${fixture}: table ${t.name}: listed by ${b.label}, not by ${a.label}`);
      continue;
    }
    compareTable(fixture, a, aTables.get(t.name), b, t, result);
  }
  return result;
}

// Header fields (format version, sort order, password) both readers show.
function compareHeaders(fixture, a, b, result) {
  for (const [field, value] of Object.entries(a.header || {})) {
    if (!(field in (b.header || {})) || b.header[field] === value) continue;
    result.failures.push(`${fixture}: header ${field} is ${value} in ${a.label}, ${b.header[field]} in ${b.label}`);
  }
}

function compareTable(fixture, a, aTable, b, bTable, result) {
  const where = `${fixture}: table ${aTable.name} (${a.label} vs ${b.label})`;
  if (skipUnreadable(fixture, where, [a, aTable], [b, bTable], result)) return;
  const columns = commonColumns(where, aTable, bTable, a, b, result);
  const aRows = rowKeys(aTable, columns, "a");
  const bRows = rowKeys(bTable, columns, "b");
  const difference = firstDifference(aRows, bRows);
  if (aRows.length !== bRows.length || difference) {
    const names = columns.map((c) => c.name).join(", ");
    result.failures.push(
      `${where}: ${aRows.length} rows vs ${bRows.length}; columns [${names}]\n` +
        `    first row only in ${a.label}: ${difference?.onlyA ?? "(none)"}\n` +
        `    first row only in ${b.label}: ${difference?.onlyB ?? "(none)"}`,
    );
  }
}

// A table a reader could not read fails the comparison unless that reader is known to
// fail on it; when both sides fail alike (same reader, two files) it is only a note.
function skipUnreadable(fixture, where, [a, aTable], [b, bTable], result) {
  if (!aTable.unreadable && !bTable.unreadable) return false;
  const bothAlike = aTable.unreadable === bTable.unreadable;
  for (const [side, table] of [[a, aTable], [b, bTable]]) {
    if (!table.unreadable) continue;
    const gap = knownGap(side.reader, fixture, table.name);
    if (gap || bothAlike) result.notes.push(`${where}: skipped, ${gap ? gap.why : table.unreadable}`);
    else result.failures.push(`${where}: ${side.label}: ${table.unreadable}`);
  }
  return true;
}

// The columns both readers show, in a's order, each with the level both sides are
// brought to. A column on one side only, or typed differently, is a failure.
function commonColumns(where, aTable, bTable, a, b, result) {
  const bColumns = new Map(bTable.columns.map((c, i) => [c.name, { ...c, index: i }]));
  const aNames = new Set(aTable.columns.map((c) => c.name));
  for (const c of bTable.columns) {
    if (!aNames.has(c.name)) result.failures.push(`${where}: column ${c.name} only in ${b.label}`);
  }
  const columns = [];
  aTable.columns.forEach((c, i) => {
    const other = bColumns.get(c.name);
    if (!other) return result.failures.push(`${where}: column ${c.name} only in ${a.label}`);
    if (other.type !== c.type) {
      return result.failures.push(`${where}: column ${c.name} is ${c.type} in ${a.label}, ${other.type} in ${b.label}`);
    }
    const levels = { a: a.level(c.type), b: b.level(c.type) };
    const level = coarserLevel(levels.a, levels.b);
    if (level === "absent") return result.notes.push(`${where}: column ${c.name} (${c.type}) not compared, a reader does not show it`);
    columns.push({ name: c.name, type: c.type, level, levels, index: { a: i, b: other.index } });
  });
  return columns;
}

function rowKeys(table, columns, side) {
  return table.rows
    .map((row) => JSON.stringify(columns.map((c) => valueKey(row[c.index[side]], c.type, c.levels[side], c.level))))
    .sort();
}

// Walks two sorted lists together; returns the first entry of each side missing from
// the other, or null when they hold the same entries.
function firstDifference(aRows, bRows) {
  let i = 0;
  let j = 0;
  let onlyA;
  let onlyB;
  while ((i < aRows.length || j < bRows.length) && (onlyA === undefined || onlyB === undefined)) {
    if (j >= bRows.length || (i < aRows.length && aRows[i] < bRows[j])) {
      onlyA ??= aRows[i];
      i++;
    } else if (i >= aRows.length || bRows[j] < aRows[i]) {
      onlyB ??= bRows[j];
      j++;
    } else {
      i++;
      j++;
    }
  }
  return onlyA === undefined && onlyB === undefined ? null : { onlyA, onlyB };
}
