// Parses the CSV that mdb-export writes: comma separated, text-like fields in double
// quotes with embedded quotes doubled, rows ending in "\n" (a quoted field may hold
// newlines). An unquoted empty field is how mdb-export writes null, a quoted empty one
// is an empty string, so each field keeps whether it was quoted.

/**
 * Splits `text` into rows of fields {text, quoted}. Throws on a quote that is never
 * closed, which means the export was cut short.
 */
export function parseCsv(text) {
  const rows = [];
  let row = [];
  let i = 0;
  while (i < text.length) {
    const field = readField(text, i);
    row.push(field.value);
    i = field.end;
    if (text[i] === ",") {
      i++;
      continue;
    }
    rows.push(row);
    row = [];
    if (text[i] === "\r") i++;
    i++; // the "\n" ending the row, or past the end
  }
  return rows;
}

function readField(text, start) {
  if (text[start] !== '"') {
    let end = start;
    while (end < text.length && !",\n\r".includes(text[end])) end++;
    return { value: { text: text.slice(start, end), quoted: false }, end };
  }
  let out = "";
  let i = start + 1;
  for (;;) {
    const close = text.indexOf('"', i);
    if (close < 0) throw new Error(`unterminated quoted field at offset ${start}`);
    out += text.slice(i, close);
    if (text[close + 1] !== '"') {
      return { value: { text: out, quoted: true }, end: close + 1 };
    }
    out += '"';
    i = close + 2;
  }
}
