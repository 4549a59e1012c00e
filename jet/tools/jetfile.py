"""Minimal Jet 3 / Jet 4 reader for the index-code dev tools: table definitions,
rows reached through a row pointer, and the entries of every real index in leaf
order. It trusts its input (real engine files only) and checks nothing."""

import struct

RC4_KEY = bytes([0xC7, 0xDA, 0x39, 0x6B])


def rc4(key, n):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for _ in range(n):
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


class Layout:
    def __init__(self, jet4):
        self.jet4 = jet4
        self.page_size = 4096 if jet4 else 2048
        self.data_rows = 0x0C if jet4 else 0x08
        self.num_cols = 0x2D if jet4 else 0x19
        self.num_idx = 0x2F if jet4 else 0x1B
        self.num_real = 0x33 if jet4 else 0x1F
        self.blocks = 0x3F if jet4 else 0x2B
        self.stat_size = 12 if jet4 else 8
        self.col_size = 25 if jet4 else 18
        self.real_size = 52 if jet4 else 39
        self.max_cols = 0x29 if jet4 else 0x15
        self.num_var = 0x2B if jet4 else 0x17
        self.entry_start = 0x1E0 if jet4 else 0xF8
        self.mask_start = 0x1B if jet4 else 0x16
        self.prefix = 0x18 if jet4 else 0x14
        self.prev = 0x0C if jet4 else 0x08
        self.next = 0x10 if jet4 else 0x0C
        self.tail = 0x14 if jet4 else 0x10


class Column:
    pass


class RealIndex:
    pass


class Table:
    pass


class JetFile:
    def __init__(self, path):
        self.data = open(path, 'rb').read()
        self.L = Layout(self.data[0x14] == 1)
        n = 128 if self.L.jet4 else 126
        p0 = bytearray(self.data[:self.L.page_size])
        for i, k in enumerate(rc4(RC4_KEY, n)):
            p0[0x18 + i] ^= k
        self.page0 = bytes(p0)

    def page(self, n):
        ps = self.L.page_size
        return self.data[n * ps:(n + 1) * ps]

    def tdef_bytes(self, n):
        out = bytearray(self.page(n))
        nxt = struct.unpack_from('<I', out, 4)[0]
        while nxt:
            p = self.page(nxt)
            out += p[8:]
            nxt = struct.unpack_from('<I', p, 4)[0]
        return bytes(out)

    def table(self, n):
        L = self.L
        d = self.tdef_bytes(n)
        t = Table()
        t.page = n
        t.max_cols = struct.unpack_from('<H', d, L.max_cols)[0]
        t.num_var = struct.unpack_from('<H', d, L.num_var)[0]
        ncols = struct.unpack_from('<H', d, L.num_cols)[0]
        nidx = struct.unpack_from('<I', d, L.num_idx)[0]
        nreal = struct.unpack_from('<I', d, L.num_real)[0]
        pos = L.blocks + nreal * L.stat_size
        t.columns = []
        for _ in range(ncols):
            c = Column()
            b = d[pos:pos + L.col_size]
            c.type = b[0]
            if L.jet4:
                c.number, c.var_index = struct.unpack_from('<HH', b, 5)
                c.flags = b[15]
                c.fixed_offset, c.length = struct.unpack_from('<HH', b, 21)
            else:
                c.number, c.var_index = struct.unpack_from('<HH', b, 1)
                c.flags = b[13]
                c.fixed_offset, c.length = struct.unpack_from('<HH', b, 14)
            t.columns.append(c)
            pos += L.col_size
        for c in t.columns:
            if L.jet4:
                ln = struct.unpack_from('<H', d, pos)[0]
                c.name = d[pos + 2:pos + 2 + ln].decode('utf-16-le')
                pos += 2 + ln
            else:
                ln = d[pos]
                c.name = d[pos + 1:pos + 1 + ln].decode('cp1252')
                pos += 1 + ln
        t.by_number = {c.number: c for c in t.columns}
        t.indexes = []
        for _ in range(nreal):
            b = d[pos:pos + L.real_size]
            o = 4 if L.jet4 else 0
            ix = RealIndex()
            ix.columns = []
            for k in range(10):
                num, order = struct.unpack_from('<HB', b, o + 3 * k)
                if num != 0xFFFF:
                    ix.columns.append((num, order == 1))
            ix.root = struct.unpack_from('<I', b, o + 34)[0]
            ix.flags = b[46] if L.jet4 else b[38]
            t.indexes.append(ix)
            pos += L.real_size
        return t

    def catalog(self):
        """(name, tdef page) of every table in MSysObjects."""
        t = self.table(2)
        out = []
        for rp in self.scan(t):
            r = self.row(t, rp)
            if r.get('Type') == 1 and r.get('Id') is not None:
                name = bytes(r['Name']).decode('cp1252') if not self.L.jet4 else \
                    ''.join(map(chr, r['Name']))
                out.append((name, r['Id'] & 0x00FFFFFF))
        return out

    def scan(self, t):
        """Row pointers of the live rows on pages whose owner field is the table."""
        L = self.L
        ps = L.page_size
        for n in range(len(self.data) // ps):
            p = self.page(n)
            if p[0] != 1 or struct.unpack_from('<I', p, 4)[0] != t.page:
                continue
            cnt = struct.unpack_from('<H', p, L.data_rows)[0]
            for r in range(cnt):
                off = struct.unpack_from('<H', p, L.data_rows + 2 + 2 * r)[0]
                if off & 0x8000 == 0:
                    yield (n, r)

    def row_bytes(self, page, row):
        L = self.L
        while True:
            p = self.page(page)
            off = struct.unpack_from('<H', p, L.data_rows + 2 + 2 * row)[0]
            start = off & 0x1FFF
            end = L.page_size if row == 0 else (
                struct.unpack_from('<H', p, L.data_rows + 2 * row)[0] & 0x1FFF)
            if off & 0x4000:
                row, page = p[start], p[start + 1] | (p[start + 2] << 8) | (p[start + 3] << 16)
                continue
            return p[start:end]

    def row(self, t, rp):
        """Column name -> decoded value (None for NULL); text as a tuple of code
        units (Jet 3: code-page bytes, Jet 4: UTF-16 units), ints as int, other
        fixed types as raw bytes, booleans as bool."""
        L = self.L
        b = self.row_bytes(*rp)
        count = struct.unpack_from('<H', b, 0)[0] if L.jet4 else b[0]
        nm = (count + 7) // 8
        mask = b[len(b) - nm:]
        base = 2 if L.jet4 else 1
        varoff = self.var_offsets(b, count, t)
        out = {}
        for c in t.columns:
            present = c.number < count and (mask[c.number // 8] >> (c.number % 8)) & 1
            if c.type == 1:
                out[c.name] = bool(present)
                continue
            if not present:
                out[c.name] = None
                continue
            if c.flags & 1:
                v = b[base + c.fixed_offset:base + c.fixed_offset + c.length]
            else:
                if c.var_index >= len(varoff) - 1:
                    out[c.name] = None
                    continue
                v = b[varoff[c.var_index]:varoff[c.var_index + 1]]
            out[c.name] = self.value(c, v)
        return out

    def var_offsets(self, b, count, t):
        L = self.L
        nm = (count + 7) // 8
        if L.jet4:
            end = len(b) - nm
            n = struct.unpack_from('<H', b, end - 2)[0]
            return [struct.unpack_from('<H', b, end - 4 - 2 * i)[0] for i in range(n + 1)]
        last = len(b) - 1
        n = b[last - nm]
        J = (len(b) - 1) // 256
        first = last - nm - J - 1
        if (first - n) // 256 < J:
            J -= 1
        offs = []
        c = 0
        for i in range(n + 1):
            while c < J and i == b[last - nm - 1 - c]:
                c += 1
            offs.append(b[first - i] + 256 * c)
        return offs

    def value(self, c, v):
        if c.type in (2, 3, 4):
            return int.from_bytes(v, 'little', signed=c.type != 2)
        if c.type == 0x0A:
            if not self.L.jet4:
                return tuple(v)
            if v[:2] == b'\xff\xfe':
                return decode_compressed(v[2:])
            return tuple(struct.unpack_from('<%dH' % (len(v) // 2), v))
        return bytes(v)

    def index_entries(self, t, ix):
        """[(key bytes, (page, row))] in leaf-chain order."""
        L = self.L
        page = ix.root
        while self.page(page)[0] == 3:
            ents = self.page_entries(page)
            page = struct.unpack_from('>I', ents[0], len(ents[0]) - 4)[0] if ents else \
                struct.unpack_from('<I', self.page(page), L.tail)[0]
        out = []
        while page:
            for e in self.page_entries(page):
                out.append((e[:-4], (int.from_bytes(e[-4:-1], 'big'), e[-1])))
            page = struct.unpack_from('<I', self.page(page), L.next)[0]
        return out

    def page_entries(self, n):
        L = self.L
        p = self.page(n)
        plen = p[L.prefix] if not L.jet4 else struct.unpack_from('<H', p, L.prefix)[0]
        ents = []
        start = 0
        first = None
        limit = L.page_size - L.entry_start
        for pos in range(1, limit + 1):
            if (p[L.mask_start + pos // 8] >> (pos % 8)) & 1:
                raw = p[L.entry_start + start:L.entry_start + pos]
                if first is None:
                    first = raw
                    e = raw
                else:
                    e = first[:plen] + raw
                ents.append(bytes(e))
                start = pos
        return ents


def decode_compressed(b):
    """UTF-16 units of a compressed Jet 4 text (after FF FE)."""
    out = []
    i = 0
    compressed = True
    while i < len(b):
        if b[i] == 0:
            compressed = not compressed
            i += 1
            continue
        if compressed:
            out.append(b[i])
            i += 1
        else:
            out.append(b[i] | (b[i + 1] << 8))
            i += 2
    return tuple(out)
