"""Japanese text from the manpages-ja package, made safe for every form.

The pages are taken in sorted path order and whole lines are kept until the
Shift_JIS form reaches the size asked for, so the same package version gives
the same bytes every time.
"""

import glob
import gzip
import os

MAN_DIR = "/usr/share/man/ja"

_sjis_to_jis_cache = {}


def sjis_pair_to_jis(s1, s2):
    """The arithmetic from a Shift_JIS pair to its JIS X 0208 pair."""
    t = (s1 - 0x71) if s1 <= 0x9F else (s1 - 0xB1)
    j1 = (2 * t + 1) & 0xFF
    u = s2 - 1 if s2 >= 0x7F else s2
    if u >= 0x9E:
        return bytes([(j1 + 1) & 0xFF, (u - 0x7D) & 0xFF])
    return bytes([j1, (u - 0x1F) & 0xFF])


def travels_everywhere(c):
    """Whether c has one form in code page 932 and in ISO-2022-JP, and the two
    agree by arithmetic: then every converter under test, and every anchor,
    sees the same characters and none of them meets an error."""
    if c in _sjis_to_jis_cache:
        return _sjis_to_jis_cache[c]
    ok = False
    if c != "\0":
        try:
            s = c.encode("cp932")
            j = c.encode("iso2022_jp")
        except UnicodeEncodeError:
            s = j = None
        if s is not None:
            if len(s) == 1:
                ok = s == j and s[0] < 0x80
            elif len(s) == 2:
                bare = j.replace(b"\x1b$B", b"").replace(b"\x1b(B", b"")
                ok = bare == sjis_pair_to_jis(s[0], s[1])
    _sjis_to_jis_cache[c] = ok
    return ok


def page_paths(man_dir=MAN_DIR):
    return sorted(glob.glob(os.path.join(man_dir, "**", "*.gz"), recursive=True))


def page_lines(path):
    """The lines of one page, roff comments dropped (they are mostly English
    licence text). Pages that are not UTF-8, and .so links, give nothing."""
    try:
        text = gzip.open(path).read().decode("utf-8")
    except (OSError, UnicodeDecodeError):
        return []
    if text.startswith(".so "):
        return []
    return [l for l in text.splitlines() if not (l.startswith('.\\"') or l.startswith("'\\\""))]


def collect(sjis_limit, man_dir=MAN_DIR):
    """Lines (without line ends) whose Shift_JIS form, LF after each line,
    stays within sjis_limit bytes. Returns (lines, stats)."""
    lines = []
    size = 0
    replaced = 0
    pages = 0
    for path in page_paths(man_dir):
        pages += 1
        for raw in page_lines(path):
            clean = []
            for c in raw:
                if travels_everywhere(c):
                    clean.append(c)
                else:
                    clean.append("?")
                    replaced += 1
            line = "".join(clean)
            n = len(line.encode("cp932")) + 1
            if size + n > sjis_limit:
                return lines, {"pages": pages, "replaced": replaced, "full": True}
            lines.append(line)
            size += n
    return lines, {"pages": pages, "replaced": replaced, "full": False}
