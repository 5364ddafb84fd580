#!/usr/bin/env python3
"""Reads dialog 101 from the built tegamix.dll and compares it, field by
field, with the progress dialog's template. Predefined classes may be stored
as ordinals (0x80 button, 0x82 static); class names compare without case, as
the window system compares them."""
import struct
import sys

# The template: header fields, font, then the five controls in their order.
DIALOG = {
    "dlgVer": 1, "signature": 0xFFFF, "helpID": 0, "exStyle": 0, "style": 0x80C808C8,
    "x": 0, "y": 0, "cx": 186, "cy": 95, "menu": "", "class": "", "title": "",
    "pointsize": 8, "weight": 400, "italic": 0, "charset": 1, "typeface": "MS Shell Dlg",
}
CONTROLS = [
    dict(id=2, cls="button", style=0x50010001, x=68, y=69, cx=50, cy=14, text="キャンセル"),
    dict(id=1001, cls="static", style=0x50020000, x=28, y=15, cx=161, cy=8, text=""),
    dict(id=1002, cls="static", style=0x50020000, x=28, y=31, cx=34, cy=8, text=""),
    dict(id=1003, cls="static", style=0x50020002, x=66, y=31, cx=81, cy=8, text=""),
    dict(id=1004, cls="msctls_progress32", style=0x50800000, x=18, y=50, cx=150, cy=8,
         text="Progress1"),
]
# Predefined window classes stored as ordinals.
CLASS_ATOMS = {0x80: "button", 0x81: "edit", 0x82: "static", 0x83: "listbox",
               0x84: "scrollbar", 0x85: "combobox"}
RT_DIALOG = 5


class Pe:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
        nsections = struct.unpack_from("<H", data, pe + 6)[0]
        opt_size = struct.unpack_from("<H", data, pe + 20)[0]
        opt = pe + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        dirs = opt + (96 if magic == 0x10B else 112)
        self.rsrc_rva = struct.unpack_from("<I", data, dirs + 2 * 8)[0]
        self.sections = []
        sec = opt + opt_size
        for i in range(nsections):
            vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, sec + 40 * i + 8)
            self.sections.append((va, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("RVA %#x outside every section" % rva)

    def directory(self, rel):
        base = self.offset(self.rsrc_rva)
        named, ids = struct.unpack_from("<HH", self.data, base + rel + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, base + rel + 16 + 8 * i)
            yield name, target

    def resource(self, type_id, name_id):
        base = self.offset(self.rsrc_rva)
        for t, tdir in self.directory(0):
            if t != type_id:
                continue
            for n, ndir in self.directory(tdir & 0x7FFFFFFF):
                if n != name_id:
                    continue
                for lang, entry in self.directory(ndir & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, base + entry)
                    return lang, self.data[self.offset(rva):self.offset(rva) + size]
        return None, None


class Reader:
    def __init__(self, blob):
        self.b, self.p = blob, 0

    def take(self, fmt):
        v = struct.unpack_from("<" + fmt, self.b, self.p)
        self.p += struct.calcsize("<" + fmt)
        return v if len(v) > 1 else v[0]

    def text(self):
        end = self.p
        while self.b[end:end + 2] != b"\0\0":
            end += 2
        s = self.b[self.p:end].decode("utf-16-le")
        self.p = end + 2
        return s

    def sz_or_ord(self, atoms=None):
        if struct.unpack_from("<H", self.b, self.p)[0] == 0xFFFF:
            self.p += 2
            ordinal = self.take("H")
            return (atoms or {}).get(ordinal, "#%d" % ordinal)
        return self.text()

    def align(self, n):
        self.p = (self.p + n - 1) // n * n


def main():
    data = open(sys.argv[1], "rb").read()
    lang, blob = Pe(data).resource(RT_DIALOG, 101)
    if blob is None:
        print("FAIL: no dialog 101 in %s" % sys.argv[1])
        return 1
    r = Reader(blob)
    got = {}
    got["dlgVer"], got["signature"], got["helpID"], got["exStyle"], got["style"] = r.take("HHIII")
    count = r.take("H")
    got["x"], got["y"], got["cx"], got["cy"] = r.take("hhhh")
    got["menu"] = r.sz_or_ord()
    got["class"] = r.sz_or_ord()
    got["title"] = r.text()
    got["pointsize"], got["weight"], got["italic"], got["charset"] = r.take("HHBB")
    got["typeface"] = r.text()
    errors = 0
    for field, want in DIALOG.items():
        if got[field] != want:
            errors += 1
            print("FAIL: dialog %s is %r, expected %r" % (field, got[field], want))
    if count != len(CONTROLS):
        errors += 1
        print("FAIL: %d controls, expected %d" % (count, len(CONTROLS)))
    for i, want in enumerate(CONTROLS[:count]):
        r.align(4)
        c = {}
        c["helpID"], c["exStyle"], c["style"] = r.take("III")
        c["x"], c["y"], c["cx"], c["cy"] = r.take("hhhh")
        c["id"] = r.take("I")
        c["cls"] = r.sz_or_ord(CLASS_ATOMS)
        c["text"] = r.sz_or_ord()
        extra = r.take("H")
        r.p += extra
        want = dict(want, helpID=0, exStyle=0)
        for field, value in want.items():
            # Window class names are compared without case.
            same = c[field].lower() == value if field == "cls" else c[field] == value
            if not same:
                errors += 1
                print("FAIL: control %d %s is %r, expected %r" % (i + 1, field, c[field], value))
        if extra:
            errors += 1
            print("FAIL: control %d has %d bytes of creation data" % (i + 1, extra))
    print("dialog 101 (language %#x): %d fields checked, %d wrong" % (lang, len(DIALOG) + 10 * count,
                                                                     errors))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
