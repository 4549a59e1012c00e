#!/usr/bin/env python3
"""Derives the per-character text index codes of the General sort order (0x0409)
from real databases written by Access, and writes jet/format/text_index_codes_table.inc.

Every text index entry of the given files is paired with the value of the row it
points to. Jet 3 ("General 97") codes are indexed by the stored code-page byte,
Jet 4 ("General Legacy") codes by the UTF-16 code unit. A character gets a code
only when the samples determine it; characters the samples do not determine stay
unknown, and the engine's encoder refuses texts containing them.

Usage: derive_text_index_codes.py FIXTURE_DIR OUTPUT.inc
"""

import glob
import itertools
import os
import sys
import unicodedata

import jetfile

TEXT = 0x0A
FIXED_LENGTH = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 4, 7: 8, 8: 8, 0x10: 17}


# ---------------------------------------------------------------- key segments

def jet3_text_length(b):
    """Length of an ascending Jet 3 text value (after the flag byte)."""
    i = 0
    while i < len(b) and b[i] >= 0x10:
        i += 1
    if b[i] == 0:
        return i + 1
    nibbles = i * 2 + 1  # skip the leading 0 nibble
    while True:
        byte = b[nibbles // 2]
        n = byte >> 4 if nibbles % 2 == 0 else byte & 15
        if n == 0:
            return nibbles // 2 + 1
        nibbles += 1


def jet4_text_length(b):
    return b.index(0) + 1


def split_key(jet4, types, key):
    """[(segment value bytes in ascending form, or None for NULL)] per column."""
    out = []
    pos = 0
    for typ, asc in types:
        flag = key[pos]
        pos += 1
        if flag == (0x00 if asc else 0xFF) and typ != 1:
            out.append(None)
            continue
        rest = key[pos:] if asc else bytes(x ^ 0xFF for x in key[pos:])
        if typ in FIXED_LENGTH:
            n = FIXED_LENGTH[typ]
        elif typ in (9, 0x0F):
            n = 9
            while rest[n - 1] == 9:
                n += 9
        elif typ == TEXT:
            if jet4 and not asc:
                return None  # no sample; the layout is not known
            n = jet4_text_length(rest) if jet4 else jet3_text_length(rest)
        else:
            return None
        out.append(rest[:n])
        pos += n
    return out if pos == len(key) else None


def samples(paths):
    """{(jet4, units): set(ascending text value bytes)} over every text segment."""
    found = {}
    for path in paths:
        f = jetfile.JetFile(path)
        for _, page in f.catalog():
            t = f.table(page)
            for ix in t.indexes:
                cols = [(t.by_number[n], asc) for n, asc in ix.columns]
                if not any(c.type == TEXT for c, _ in cols):
                    continue
                types = [(c.type, asc) for c, asc in cols]
                for key, rp in f.index_entries(t, ix):
                    segments = split_key(f.L.jet4, types, key)
                    if segments is None:
                        continue
                    row = f.row(t, rp)
                    for (c, _), seg in zip(cols, segments):
                        if c.type == TEXT and seg is not None and row[c.name] is not None:
                            found.setdefault((f.L.jet4, row[c.name]), set()).add(bytes(seg))
    return found


# ---------------------------------------------------------------- inline codes

def solve_inline(pairs):
    """pairs: [(units, inline bytes)]. Returns {unit: bytes} for every unit whose
    inline code the samples determine, and the set of contradicted units."""
    known = {}
    bad = set()
    progress = True
    while progress:
        progress = False
        for units, inline in pairs:
            lo, hi = 0, len(units)
            left, right = 0, len(inline)
            while lo < hi and units[lo] in known and inline[left:left + len(known[units[lo]])] == known[units[lo]]:
                left += len(known[units[lo]])
                lo += 1
            while hi > lo and units[hi - 1] in known and \
                    inline[right - len(known[units[hi - 1]]):right] == known[units[hi - 1]] and \
                    right - len(known[units[hi - 1]]) >= left:
                right -= len(known[units[hi - 1]])
                hi -= 1
            middle = set(units[lo:hi])
            if len(middle) != 1:
                continue
            u = middle.pop()
            if u in known or u in bad:
                continue
            k = hi - lo
            chunk = inline[left:right]
            if len(chunk) % k or chunk != chunk[:len(chunk) // k] * k:
                bad.add(u)
                continue
            known[u] = chunk[:len(chunk) // k]
            progress = True
    return known, bad


# ---------------------------------------------------------------- Jet 3 extras

# What a character may add to the Jet 3 accent stream: nothing (a symbol), or one
# nibble per inline code (2 = a plain letter position, 3..15 an accent).
def jet3_candidates(inline):
    return {()} | set(itertools.product(range(2, 16), repeat=len(inline)))


MAX_COMBINATIONS = 20000


def jet3_split(value):
    """(inline bytes, accent nibbles) of an ascending Jet 3 text value."""
    i = 0
    while value[i] >= 0x10:
        i += 1
    if value[i] == 0:
        return value[:i], []
    nibbles = [n for b in value[i:] for n in (b >> 4, b & 15)]
    end = nibbles.index(0, 1)
    return value[:i], nibbles[1:end]


def jet3_stream(contributions):
    s = [n for c in contributions for n in c]
    while s and s[-1] == 2:
        s.pop()
    return s


def solve_jet3_extras(pairs, units_known):
    """pairs: [(units, nibbles)]. Returns {unit: set of possible contributions}."""
    cand = {u: jet3_candidates(code) for u, code in units_known.items()}
    changed = True
    while changed:
        changed = False
        for units, nibbles in sorted(pairs, key=lambda p: len(set(p[0]))):
            distinct = sorted(set(units))
            if any(u not in cand for u in distinct):
                continue
            size = 1
            for u in distinct:
                size *= len(cand[u])
            if size > MAX_COMBINATIONS:
                continue
            allowed = {u: set() for u in distinct}
            for combo in itertools.product(*(sorted(cand[u]) for u in distinct)):
                assign = dict(zip(distinct, combo))
                if jet3_stream(assign[u] for u in units) == nibbles:
                    for u in distinct:
                        allowed[u].add(assign[u])
            if any(not allowed[u] for u in distinct):
                continue  # contradicts what the other samples showed; left to the check
            for u in distinct:
                if allowed[u] != cand[u]:
                    cand[u] = allowed[u]
                    changed = True
    return cand


def jet3_entry(inline, contributions):
    """(inline bytes, nibbles, positions_certain) or None when undetermined."""
    if len(contributions) == 1:
        return inline, next(iter(contributions)), True
    if contributions and all(set(c) <= {2} for c in contributions):
        return inline, (), False
    return None


def jet3_encode(units, table):
    """Ascending value bytes, or None when a character has no code or the accent
    stream depends on a character whose letter positions are not known."""
    inline = b''
    contributions = []
    for u in units:
        if table.get(u) is None:
            return None
        code, nibbles, certain = table[u]
        inline += code
        contributions.append((nibbles, certain))
    stream = []
    uncertain = False
    for nibbles, certain in contributions:
        for n in nibbles:
            if n != 2 and uncertain:
                return None
            stream.append(n)
        uncertain = uncertain or not certain
    while stream and stream[-1] == 2:
        stream.pop()
    if not stream:
        return inline + b'\x00'
    nibbles = [0] + stream + [0]
    if len(nibbles) % 2:
        nibbles.append(0)
    return inline + bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, len(nibbles), 2))


def derive_jet3(found):
    pairs = []
    for (jet4, units), values in found.items():
        if not jet4:
            for v in values:
                pairs.append((units, *jet3_split(v)))
    inline, _ = solve_inline([(u, i) for u, i, _ in pairs])
    cand = solve_jet3_extras([(u, n) for u, i, n in pairs], inline)
    table = {u: jet3_entry(inline[u], cand[u]) for u in inline}
    return table, pairs


# ---------------------------------------------------------------- Jet 4

PLACEHOLDER = 2  # extra code of a character without accent


def jet4_split(value):
    """(inline, extras, unprintables [(position, code)], crazy) of an ascending
    Jet 4 text value; crazy is True when a crazy part is present."""
    value = value[:-1]  # the closing 0x00
    first = value.index(1)
    inline, rest = value[:first], value[first + 1:]
    end = rest.find(b'\x01\x01')
    if end < 0:
        return inline, list(rest), [], False
    extras, tail = list(rest[:end]), rest[end + 2:]
    crazy = not tail.startswith(b'\x01')
    unprintables = []
    if not crazy:
        tail = tail[1:]
        for i in range(0, len(tail) - 3, 4):
            position = ((tail[i] << 8 | tail[i + 1]) & 0x7FFF) - 7
            unprintables.append((position // 4, tail[i + 3]))
    return inline, extras, unprintables, crazy


def propagate_lengths(equations, domains):
    """Narrows domains {unit: set of code lengths} with the equations
    [(Counter units, total length)]; returns False on a contradiction."""
    changed = True
    while changed:
        changed = False
        for counts, total in equations:
            lo = sum(n * min(domains[u]) for u, n in counts.items())
            hi = sum(n * max(domains[u]) for u, n in counts.items())
            for u, n in counts.items():
                keep = {v for v in domains[u]
                        if lo - n * min(domains[u]) + n * v <= total <= hi - n * max(domains[u]) + n * v}
                if not keep:
                    return False
                if keep != domains[u]:
                    domains[u] = keep
                    changed = True
    return True


def solve_lengths(pairs):
    """Code length of every unit the samples pin down (probing each candidate)."""
    import collections
    equations = [(collections.Counter(units), len(inline)) for units, inline in pairs]
    domains = {u: {0, 1, 2, 3} for units, _ in pairs for u in units}
    propagate_lengths(equations, domains)
    changed = True
    while changed:
        changed = False
        for u in sorted(domains):
            if len(domains[u]) == 1:
                continue
            for v in sorted(domains[u]):
                trial = {k: set(d) for k, d in domains.items()}
                trial[u] = {v}
                if not propagate_lengths(equations, trial):
                    domains[u].discard(v)
                    changed = True
            propagate_lengths(equations, domains)
    return {u: next(iter(d)) for u, d in domains.items() if len(d) == 1}


def solve_inline_by_length(pairs):
    """{unit: code} from samples whose every unit has a known code length; units
    whose slices disagree are left out."""
    lengths = solve_lengths(pairs)
    seen = {}
    for units, inline in pairs:
        if any(u not in lengths for u in units):
            continue
        pos = 0
        for u in units:
            seen.setdefault(u, set()).add(inline[pos:pos + lengths[u]])
            pos += lengths[u]
    return {u: next(iter(c)) for u, c in seen.items() if len(c) == 1}


def jet4_partition(units, extras, unprintables):
    """Which characters of a sample are unprintable, when the sample pins it down:
    every character then either has an inline code (one extra code each, none
    dropped) or is unprintable, and an unprintable character at inline position p
    comes right after the p-th character with an inline code."""
    if len(extras) + len(unprintables) != len(units):
        return None
    pending = list(unprintables)
    flags = []
    count = 0
    for _ in units:
        if pending and pending[0][0] == count:
            pending.pop(0)
            flags.append(True)
        else:
            flags.append(False)
            count += 1
    return flags if count == len(extras) else None


def align_inline(units, inline, unprintable_flags, known, max_length=2):
    """Codes of the characters of one sample that every split of its inline bytes
    consistent with the known codes agrees on. Inline codes are taken to be one or
    two bytes long, the lengths every sample with known codes showed."""
    n = len(units)

    def options(i, start):
        if unprintable_flags[i]:
            return [0]
        if units[i] in known:
            code = known[units[i]]
            return [len(code)] if inline[start:start + len(code)] == code else []
        return list(range(1, max_length + 1))

    forward = [set() for _ in range(n + 1)]
    forward[0].add(0)
    for i in range(n):
        for s in forward[i]:
            for length in options(i, s):
                if s + length <= len(inline):
                    forward[i + 1].add(s + length)
    if len(inline) not in forward[n]:
        return None
    backward = [set() for _ in range(n + 1)]
    backward[n].add(len(inline))
    for i in range(n - 1, -1, -1):
        for s in forward[i]:
            if any(s + length in backward[i + 1] for length in options(i, s)):
                backward[i].add(s)
    found = {u: b'' for u, f in zip(units, unprintable_flags) if f}
    for i, u in enumerate(units):
        if unprintable_flags[i]:
            continue
        spans = {(s, s + length) for s in backward[i] for length in options(i, s)
                 if s + length in backward[i + 1]}
        if len(spans) == 1:
            s, e = spans.pop()
            found[u] = inline[s:e]
    return found


def related_units(u):
    """Characters whose code a character probably shares: its other case and the
    base letter of its accented form. Each guess is kept only when every sample
    holding the character still aligns with it."""
    c = chr(u)
    out = []
    for r in (c.swapcase(), unicodedata.normalize('NFD', c)[:1], unicodedata.normalize('NFD', c.lower())[:1]):
        if len(r) == 1 and ord(r) != u and ord(r) not in out:
            out.append(ord(r))
    return out


def extend_by_alignment(pairs, inline):
    """Adds the codes that aligning whole samples against the known codes pins
    down. Where that leaves a character open, the code of a related character is
    tried (every letter the samples pinned in both cases had one code for both,
    and accented letters share their base letter's inline code) and kept when
    every sample holding the character still aligns."""
    shaped = []
    for units, code, extras, unprintables, crazy in pairs:
        flags = None if crazy else jet4_partition(units, extras, unprintables)
        if flags is not None:
            shaped.append((units, code, flags))

    def settle():
        changed = True
        while changed:
            changed = False
            for units, code, flags in shaped:
                for u, c in (align_inline(units, code, flags, inline) or {}).items():
                    if u not in inline:
                        inline[u] = c
                        changed = True

    def fits(u):
        return all(u not in units or align_inline(units, code, flags, inline) is not None
                   for units, code, flags in shaped)

    settle()
    guessed = True
    while guessed:
        guessed = False
        for u in sorted({u for units, _, _ in shaped for u in units} - set(inline)):
            for r in related_units(u):
                if r not in inline:
                    continue
                inline[u] = inline[r]
                if fits(u):
                    settle()
                    guessed = True
                    break
                del inline[u]
    return inline


def jet4_kinds(units, extras, unprintables, inline):
    """'inline', 'unprintable' or 'ignored' per character of a sample, or None
    when neither the sample's shape nor the known codes tell."""
    flags = jet4_partition(units, extras, unprintables)
    if flags is not None:
        return ['unprintable' if f else 'inline' for f in flags]
    if any(u not in inline for u in units):
        return None
    kinds = []
    position = 0
    pending = list(unprintables)
    for u in units:
        if inline[u]:
            kinds.append('inline')
            position += 1
        elif pending and pending[0][0] == position:
            pending.pop(0)
            kinds.append('unprintable')
        else:
            kinds.append('ignored')
    return kinds


def derive_jet4(found):
    pairs = []
    for (jet4, units), values in found.items():
        if jet4:
            for v in values:
                pairs.append((units, *jet4_split(v)))
    inline = solve_inline_by_length([(p[0], p[1]) for p in pairs if not p[4]])
    inline = extend_by_alignment(pairs, inline)
    extra = {}        # unit -> set of extra codes seen in a determined place
    trailing = set()  # units seen only where their extra code was dropped
    unprintable = {}  # unit -> set of codes
    ignored = set()
    for units, _, extras, unprintables, crazy in pairs:
        kinds = None if crazy else jet4_kinds(units, extras, unprintables, inline)
        if kinds is None:
            continue
        position = 0
        pending = list(unprintables)
        for u, kind in zip(units, kinds):
            if kind == 'inline':
                if position < len(extras):
                    extra.setdefault(u, set()).add(extras[position])
                else:
                    trailing.add(u)
                position += 1
            elif kind == 'unprintable':
                unprintable.setdefault(u, set()).add(pending.pop(0)[1])
            else:
                ignored.add(u)
    table = {}
    for u, code in inline.items():
        if code:
            seen = extra.get(u, set())
            if len(seen) == 1:
                table[u] = ('inline', code, next(iter(seen)), True)
            elif not seen and u in trailing:
                # Only seen where the extra code was dropped: interior extra codes
                # were never below the placeholder, so it is the placeholder.
                table[u] = ('inline', code, PLACEHOLDER, True)
        elif u in unprintable and u not in ignored and len(unprintable[u]) == 1:
            table[u] = ('unprintable', b'', next(iter(unprintable[u])), True)
        elif u in ignored and u not in unprintable:
            table[u] = ('ignored', b'', 0, True)
    return table, pairs


def jet4_encode(units, table):
    """Ascending value bytes, or None (see jet3_encode)."""
    inline = b''
    extras = []
    unprintables = b''
    position = 0
    for u in units:
        entry = table.get(u)
        if entry is None:
            return None
        kind, code, value, _ = entry
        if kind == 'inline':
            inline += code
            extras.append(value)
            position += 1
        elif kind == 'unprintable':
            unprintables += (0x8000 | (7 + 4 * position)).to_bytes(2, 'big') + bytes([6, value])
    while extras and extras[-1] <= PLACEHOLDER:
        extras.pop()
    out = inline + b'\x01' + bytes(extras)
    if unprintables:
        out += b'\x01\x01\x01' + unprintables
    return out + b'\x00'


# ---------------------------------------------------------------- output

HEADER = """\
// Generated by jet/tools/derive_text_index_codes.py from the text index entries of
// databases written by Access 97 and Access 2000-2003, paired with the rows they
// point to. Do not edit; run the tool again. Characters missing here have no code.
"""


def c_bytes(b, n):
    b = list(b) + [0] * (n - len(b))
    return '{' + ', '.join('0x%02X' % x for x in b) + '}'


def render(jet3, jet4):
    lines = [HEADER, '// Jet 3 "General 97", by code-page byte:',
             '// {known, inline length, inline, accent nibble count, accent nibbles, positions certain}',
             'constexpr Jet3TextCode kJet3TextCodes[256] = {']
    for u in range(256):
        e = jet3.get(u)
        if e is None:
            lines.append('    {false, 0, {0, 0}, 0, {0, 0}, false},  // 0x%02X' % u)
        else:
            code, nibbles, certain = e
            lines.append('    {true, %d, %s, %d, %s, %s},  // 0x%02X' % (
                len(code), c_bytes(code, 2), len(nibbles), c_bytes(nibbles, 2),
                'true' if certain else 'false', u))
    lines += ['};', '', '// Jet 4 "General Legacy", sorted by UTF-16 unit:',
              '// {unit, kind, inline length, inline, extra code (unprintable: its code)}',
              'constexpr Jet4TextCode kJet4TextCodes[] = {']
    kinds = {'inline': 'Jet4Kind::kInline', 'unprintable': 'Jet4Kind::kUnprintable',
             'ignored': 'Jet4Kind::kIgnored'}
    for u in sorted(jet4):
        kind, code, value, _ = jet4[u]
        lines.append('    {0x%04X, %s, %d, %s, 0x%02X},' % (u, kinds[kind], len(code), c_bytes(code, 3), value))
    lines += ['};', '']
    return '\n'.join(lines)


def report(name, found, jet4, encode, table):
    total = hit = 0
    for (version, units), values in found.items():
        if version == jet4:
            for v in values:
                total += 1
                hit += encode(units, table) == v
    print('%s: %d characters with codes; %d of %d distinct text keys reproduced'
          % (name, len(table), hit, total), file=sys.stderr)


def main():
    fixtures, output = sys.argv[1], sys.argv[2]
    paths = sorted(glob.glob(os.path.join(fixtures, 'jet3', '*.mdb')) +
                   glob.glob(os.path.join(fixtures, 'jet4', '*.mdb')))
    found = samples(paths)
    jet3, _ = derive_jet3(found)
    jet3 = {u: e for u, e in jet3.items() if e is not None}
    jet4, _ = derive_jet4(found)
    report('Jet 3', found, False, jet3_encode, jet3)
    report('Jet 4', found, True, jet4_encode, jet4)
    with open(output, 'w') as out:
        out.write(render(jet3, jet4))


if __name__ == '__main__':
    main()
