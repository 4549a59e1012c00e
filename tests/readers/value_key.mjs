// Turns a column value into the text two readers are compared on. Values arrive in the
// exact form of Pellorin's dump (see dump.mjs): integers and floats as numbers, dates as
// the stored double (days since 1899-12-30), money and decimals as decimal strings,
// binary as hex, GUIDs in braces. A reader that cannot give a type at full precision
// declares a coarser level for it; both sides of a comparison are then brought down to
// the coarser of the two levels, so the comparison is as strict as the weaker reader
// allows and no stricter.

// Precision levels, finest first. A level names what a reader can represent:
//   exact    the stored value itself
//   ms       dates rounded to the millisecond (mdb-reader returns a JS Date)
//   seconds  dates as mdbtools prints them through strftime, seconds rounded
//   g8/g16   floats as C's printf "%.8g" / "%.16g" (how mdbtools prints SINGLE/DOUBLE)
//   cstring  text and binary cut at the first zero (mdbtools handles them as C strings;
//            a binary value cut to nothing prints as null)
//   absent   the reader does not show the value at all; the column is left out
const kLevelRank = { exact: 0, ms: 1, g8: 1, g16: 1, cstring: 1, seconds: 2, absent: 9 };

const kOleEpochDays = 25569; // 1970-01-01 as days since 1899-12-30
const kMsPerDay = 86400000;

/** The coarser of two levels for the same type. */
export function coarserLevel(a, b) {
  return kLevelRank[a] >= kLevelRank[b] ? a : b;
}

/**
 * The comparison key of `value` (exact form, or already at `from` level) of column type
 * `type` at level `to`. null stays null so that a null never equals a value.
 */
export function valueKey(value, type, from, to) {
  if (value === null) return null;
  const reduced = from === to ? value : reduce(value, type, from, to);
  return reduced === null ? null : exactKey(reduced, type);
}

function reduce(value, type, from, to) {
  switch (to) {
    case "ms":
      return dateToMs(value);
    case "seconds":
      return dateToMdbtoolsText(from === "ms" ? msToDate(value) : value);
    case "g8":
      return formatG(Math.fround(value), 8);
    case "g16":
      return formatG(value, 16);
    case "cstring":
      return type === "BINARY" ? binaryBeforeZero(value) : value.split("\0")[0];
  }
  throw new Error(`cannot bring ${type} from level ${from} to ${to}`);
}

// Jet 3 text is in the database's code page; code page 1252 leaves 0x81, 0x8D, 0x8F,
// 0x90 and 0x9D undefined. Windows decodes them as U+0081.., mdbtools as "?" and
// mdb-reader as U+FFFD, so all of these compare as "?": no reader tells them apart.
const kUndecodable = /[\u0081\u008d\u008f\u0090\u009d\ufffd]/g;

function exactKey(value, type) {
  switch (type) {
    case "BOOLEAN":
      return value ? "true" : "false";
    case "SINGLE":
      return typeof value === "number" ? String(Math.fround(value)) : value;
    case "MONEY":
    case "NUMERIC":
      return canonicalDecimal(value);
    case "GUID":
      return value.replace(/[{}-]/g, "").toUpperCase();
    case "BINARY":
    case "OLE":
      return value.toLowerCase();
    case "TEXT":
    case "MEMO":
      return value.replace(kUndecodable, "?");
    default:
      return String(value);
  }
}

function binaryBeforeZero(hex) {
  let end = 0;
  while (end < hex.length && hex.slice(end, end + 2) !== "00") end += 2;
  return end === 0 ? null : hex.slice(0, end);
}

/** Milliseconds since 1970 as mdb-reader computes them from the stored double. */
export function dateToMs(days) {
  return Math.round((days - kOleEpochDays) * 86400 * 1000);
}

function msToDate(ms) {
  return ms / kMsPerDay + kOleEpochDays;
}

/** "-012.50" -> "-12.5", "-0.000" -> "0": the decimal's value, whatever the padding. */
export function canonicalDecimal(text) {
  const m = /^(-?)(\d*)(?:\.(\d*))?$/.exec(text.trim());
  if (!m) return `not a decimal: ${text}`;
  const whole = m[2].replace(/^0+/, "") || "0";
  const fraction = (m[3] || "").replace(/0+$/, "");
  const digits = fraction ? `${whole}.${fraction}` : whole;
  return digits === "0" ? "0" : m[1] + digits;
}

/** C's printf("%.<precision>g", x) for a finite double. */
export function formatG(x, precision) {
  if (!Number.isFinite(x)) return String(x);
  if (x === 0) return Object.is(x, -0) ? "-0" : "0";
  const [mantissa, exponentText] = x.toExponential(precision - 1).split("e");
  const exponent = Number(exponentText);
  if (exponent < -4 || exponent >= precision) {
    const sign = exponent < 0 ? "-" : "+";
    const digits = String(Math.abs(exponent)).padStart(2, "0");
    return `${stripZeros(mantissa)}e${sign}${digits}`;
  }
  return stripZeros(x.toFixed(Math.max(0, precision - 1 - exponent)));
}

function stripZeros(text) {
  return text.includes(".") ? text.replace(/\.?0+$/, "") : text;
}

// mdbtools' calendar (libmdb data.c, mdb_date_to_tm): whole days from 0001-01-01, the
// time of day rounded to the second without carrying into the date, and no conversion
// at all outside 0..1e6 days (the struct stays zeroed and prints as 1900-01-00).
const kNoLeap = [0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365];
const kLeap = [0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366];

/** The text mdb-export prints for stored date `days` with format "%Y-%m-%d %H:%M:%S". */
export function dateToMdbtoolsText(days) {
  if (!(days >= 0 && days <= 1e6)) return "1900-01-00 00:00:00";
  let day = Math.trunc(days);
  const time = Math.trunc((days - day) * 86400.0 + 0.5);
  day += 693593;
  let year = 1;
  let q = Math.trunc(day / 146097);
  year += 400 * q;
  day -= q * 146097;
  q = Math.min(3, Math.trunc(day / 36524));
  year += 100 * q;
  day -= q * 36524;
  q = Math.trunc(day / 1461);
  year += 4 * q;
  day -= q * 1461;
  q = Math.min(3, Math.trunc(day / 365));
  year += q;
  day -= q * 365;
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  const cal = leap ? kLeap : kNoLeap;
  let month = 0;
  while (month < 12 && day >= cal[month + 1]) month++;
  const pad = (n, w = 2) => String(n).padStart(w, "0");
  const clock = `${pad(Math.trunc(time / 3600))}:${pad(Math.trunc(time / 60) % 60)}:${pad(time % 60)}`;
  return `${pad(year, 4)}-${pad(month + 1)}-${pad(day - cal[month] + 1)} ${clock}`;
}
