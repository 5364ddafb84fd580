#!/usr/bin/env python3
"""tegamix decode against Python's email package (policy.default) on real
mail written by other people's software: every message of a folder of
messages, compared field by field, text by text and saved byte by saved
byte. The differences that remain are listed, each with its reason, in a
file; any other difference, and an exit status other than 0 or 3, fails.

Usage: check_realmail.py [--sjis] [--japanese] [--per-message] [--list]
                         [--also=DIFFERENCES] CORPUS WORK DIFFERENCES [EMULATOR...] TEGAMIX

--sjis        run the command with --sjis and read its output as code page
              932 (the Windows default)
--japanese    only the messages that carry Japanese
--per-message one run of the command per message (else one run for all)
--list        print the differences in the form of the DIFFERENCES file
--also=FILE   more differences, those of one platform (Windows's code pages)

Exits 77 (skipped) when CORPUS is absent."""
import concurrent.futures
import email
import email.header
import email.policy
import os
import re
import shutil
import subprocess
import sys

BROKEN = 8  # the exit status of a message broken or not decodable, shown as far as it goes

SHOWN = ["Date", "From", "To", "Cc", "Subject"]
JAPANESE = re.compile(rb"iso-2022-jp|shift[_-]jis|x-sjis|sjis|cp932|windows-31j|ms932|euc-jp|"
                      rb"\x1b\$[@B]", re.I)
# A message that carries Japanese: a Japanese charset, or kana in UTF-8.
JAPANESE_MESSAGE = re.compile(JAPANESE.pattern + rb"|\xe3[\x81-\x83][\x80-\xbf]", re.I)
# The Japanese charsets whose text goes through code page 932 on its way
# to the terminal.
CP932_ROUTE = re.compile(r"iso-2022-jp|csiso2022jp|shift[_-]jis|x-sjis|^sjis|cp932|windows-31j|"
                         r"ms932|ms_kanji|csshiftjis", re.I)
FORMS = str.maketrans({"\u301c": "\uff5e", "\u2212": "\uff0d", "\u2016": "\u2225",
                       "\u2014": "\u2015", "\u00a2": "\uffe0", "\u00a3": "\uffe1",
                       "\u00ac": "\uffe2", "\u00a0": " ", "\u200b": None})
# Python reads a delivery status as a list of header blocks, the command as
# one text; neither is the other's: only that it is there is compared.
STATUS = "message/delivery-status"
# Where Python's codec for a Japanese label lacks characters that the
# label's senders use (JIS X 0201 katakana in ISO-2022-JP, the code page 932
# rows of Shift_JIS), a text that Python's own reading breaks is read with
# Python's codec of the larger charset.
LARGER = {"iso-2022-jp": "iso2022_jp_ext", "shift_jis": "cp932", "shift-jis": "cp932",
          "sjis": "cp932", "x-sjis": "cp932"}
REASONS = ("python:", "charset:", "malformed:", "platform:")

# The Japanese phone carriers' pictograms: Unicode's table of their
# Shift_JIS codes (Debian's unicode-data), read here on its own so that the
# command's generated table is checked against the file. Python's codecs
# give them as private-use characters (code page 932) or not at all.
EMOJI_SOURCES = "/usr/share/unicode/EmojiSources.txt"
CARRIERS = ("docomo", "kddi", "softbank")
CARRIER_DOMAINS = {"docomo.ne.jp": "docomo", "ezweb.ne.jp": "kddi", "au.com": "kddi",
                   "softbank.ne.jp": "softbank", "i.softbank.jp": "softbank",
                   "vodafone.ne.jp": "softbank", "disney.ne.jp": "softbank"}


def read_emoji_sources():
    tables = {c: {} for c in CARRIERS}
    if not os.path.exists(EMOJI_SOURCES):
        return None
    for line in open(EMOJI_SOURCES, encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        f = line.split(";")
        text = "".join(chr(int(x, 16)) for x in f[0].split())
        for carrier, code in zip(CARRIERS, f[1:4]):
            if code.strip():
                tables[carrier][int(code, 16)] = text
    return tables


EMOJI = read_emoji_sources()
# With --sjis the command keeps the pictograms' codes: code page 932 has no
# emoji.
KEEP_CODES = False


def carrier_of(raw_from):
    address = raw_from.rsplit("<", 1)[-1].split(">")[0].strip().lower()
    for domain, carrier in CARRIER_DOMAINS.items():
        if address == domain or address.endswith("@" + domain) or address.endswith("." + domain):
            return carrier
    return None


def with_emoji(text, carrier):
    """Code page 932's private-use characters (text read through it) as the
    carrier's pictograms: the sender's carrier's when it has the code, else
    the only carrier's that has it."""
    if not EMOJI or KEEP_CODES:
        return text
    out = []
    for ch in text:
        c = ord(ch)
        if 0xE000 <= c <= 0xE757:
            n = c - 0xE000
            trail = n % 188
            code = (0xF0 + n // 188) << 8 | (trail + 0x40 if trail < 0x3F else trail + 0x41)
            owners = [EMOJI[k][code] for k in CARRIERS if code in EMOJI[k]]
            if carrier and code in EMOJI[carrier]:
                ch = EMOJI[carrier][code]
            elif len(owners) == 1:
                ch = owners[0]
        elif carrier == "softbank":
            try:
                b = ch.encode("cp932")
            except UnicodeEncodeError:
                b = b""
            if len(b) == 2 and b[0] == 0xFB and (0xFB00 | b[1]) in EMOJI["softbank"]:
                ch = EMOJI["softbank"][0xFB00 | b[1]]
        out.append(ch)
    return "".join(out)


def au_jis(data):
    """ISO-2022-JP from an au phone: two-byte codes to Shift_JIS by the
    standard arithmetic, rows 0x75 to 0x7C to au's pictogram codes (leads
    0xF6, 0xF7, 0xF3, 0xF4), then code page 932 and the pictogram table."""
    out, two, i = bytearray(), False, 0
    while i < len(data):
        if data[i:i + 3] in (b"\x1b$B", b"\x1b$@"):
            two, i = True, i + 3
            continue
        if data[i:i + 3] in (b"\x1b(B", b"\x1b(J"):
            two, i = False, i + 3
            continue
        c = data[i]
        if not two or c < 0x21 or i + 1 >= len(data):
            out.append(c)
            i += 1
            continue
        j1, j2 = c, data[i + 1]
        s1 = ((j1 - 0x21) >> 1) + 0x81
        if s1 > 0x9F:
            s1 += 0x40
        s2 = j2 + (0x1F if j1 & 1 else 0x7E)
        if j1 & 1 and s2 >= 0x7F:
            s2 += 1
        if 0x75 <= j1 <= (0x78 if KEEP_CODES else 0x7C):
            # Code page 932 has rows 0x79 to 0x7C itself (NEC-selected):
            # with --sjis those stay its characters.
            s1 = (0xF6, 0xF7, 0xF3, 0xF4)[(j1 - 0x75) // 2]
        out += bytes((s1, s2))
        i += 2
    return with_emoji(out.decode("cp932", "replace"), "kddi")


def normal_label(label):
    """A charset label as the command reads it: quotes, blanks and a
    "charset=" written into the value gone, "_" as "-", an "x-" dropped."""
    n = re.sub(r"[\"'\\\s]", "", label).lower().replace("_", "-")
    while n.startswith("charset="):
        n = n[8:]
    return n[2:] if n.startswith("x-") else n


def through_cp932(text):
    """Text as a Shift_JIS route gives it: the forms respelt, the rest as
    code page 932 holds it, "?" for what it cannot."""
    return text.translate(FORMS).encode("cp932", "replace").decode("cp932")


def visible(text, line_ends):
    """Control characters as the command shows them: ^X for C0 and DEL,
    <XX> for C1; tab kept, and the line end in texts."""
    out = []
    for ch in text:
        c = ord(ch)
        if ch == "\t" or (line_ends and ch == "\n"):
            out.append(ch)
        elif c < 0x20 or c == 0x7F:
            out.append("^" + chr(c ^ 0x40))
        elif 0x80 <= c <= 0x9F:
            out.append("<%02X>" % c)
        else:
            out.append(ch)
    return "".join(out)


def header_text(value):
    """A field as text: unfolded, its encoded words decoded as policy.default
    decodes unstructured text, line ends within it a space."""
    value = "".join(re.split(r"\r|\n", value))
    text = str(email.policy.default.header_factory("x-text", value))
    return visible(re.sub(r"\r\n|\r|\n", " ", text), False)


def python_view(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    rows = []
    carriers = []  # the carrier of each message's sender, innermost last

    def visit(part, depth, is_message):
        if is_message:
            senders = [v for k, v in part.raw_items() if k.lower() == "from"]
            carriers.append(carrier_of(senders[0]) if senders else (carriers or [None])[-1])
            for name in SHOWN:
                values = [v for k, v in part.raw_items() if k.lower() == name.lower()]
                if not values:
                    continue
                raw_value = values[0]
                text = header_text(raw_value)
                if JAPANESE.search(raw_value.encode("ascii", "surrogateescape")):
                    text = with_emoji(text, carriers[-1])
                au = carriers[-1] == "kddi" and re.search(r"=\?iso-2022-jp\?", raw_value, re.I)
                if au or ("\ufffd" in text and re.search(r"=\?(shift[_-]jis|sjis)\?", raw_value,
                                                          re.I)):
                    # Python's codecs have no pictograms: the words' bytes read
                    # here, Shift_JIS as code page 932.
                    words = email.header.decode_header("".join(re.split(r"\r|\n", raw_value)))

                    def word(b, cs):
                        if not isinstance(b, bytes):
                            return b
                        cs = (cs or "ascii").lower()
                        if cs == "iso-2022-jp" and au:
                            return au_jis(b)
                        return with_emoji(b.decode(LARGER.get(cs, cs), "replace"), carriers[-1])
                    text = visible("".join(word(b, cs) for b, cs in words), False)
                rows.append(("header", depth, name, text,
                             bool(JAPANESE.search(raw_value.encode("ascii", "surrogateescape")))))
        if part.get_content_type() == STATUS:
            rows.append(("part", depth, STATUS, "status", None))
            return
        container = part.is_multipart()
        raw_payload = part._payload
        payload = raw_payload.encode("ascii", "surrogateescape") \
            if not container and isinstance(raw_payload, str) else None
        rows.append(("part", depth, part.get_content_type(), container, payload))
        if container:
            inner_is_message = part.get_content_maintype() == "message"
            for p in part.get_payload():
                visit(p, depth + 1, inner_is_message)
            return
        charset = part.get_content_charset() or ""
        if part.get_content_maintype() == "text" and not part.get_filename() and \
                part.get_content_disposition() != "attachment":
            try:
                data = part.get_payload(decode=True)
                try:
                    text = part.get_content()
                except LookupError:
                    # A label Python does not know as written: as the command
                    # spells it, else 7-bit text as it stands.
                    try:
                        text = data.decode(normal_label(charset), "replace")
                    except LookupError:
                        if any(b >= 0x80 for b in data):
                            raise
                        text = data.decode("ascii")
                if "\ufffd" in text and charset in LARGER:
                    text = data.decode(LARGER[charset], "replace")
                if carriers[-1] == "kddi" and charset == "iso-2022-jp":
                    text = au_jis(data)
                if CP932_ROUTE.search(charset) or "euc" in charset:
                    # UTF-8 mail's private-use characters are each carrier's
                    # own: only code page 932's are the pictogram codes.
                    text = with_emoji(text, carriers[-1])
                text = visible(text.replace("\r\n", "\n").replace("\r", "\n"), True)
            except (LookupError, UnicodeError) as e:
                text = "<Python cannot decode: %s>" % e
            rows.append(("text", depth, text, bool(CP932_ROUTE.search(charset))))
        else:
            name = part.get_filename() or ""
            raw_name = " ".join(str(v) for k, v in part.raw_items()
                                if k.lower() in ("content-type", "content-disposition"))
            rows.append(("file", depth, visible(name, False), part.get_payload(decode=True) or b"",
                         bool(JAPANESE.search(raw_name.encode("ascii", "surrogateescape")))))

    visit(msg, 0, True)
    return rows


def parse_rows(lines, encoding):
    rows = []
    for line in lines:
        f = line.split(b" ")
        text = lambda h: bytes.fromhex(h.decode()).decode(encoding, "replace")  # noqa: E731
        if f[0] == b"header":
            rows.append(("header", int(f[1]), f[2].decode(), text(f[3])))
        elif f[0] == b"part":
            # The type is as written and may hold blanks.
            container = f[-2] == b"container"
            rows.append(("part", int(f[1]), b" ".join(f[2:-2]).decode("utf-8", "replace"),
                         container, None if container else bytes.fromhex(f[-1].decode())))
        elif f[0] == b"text":
            rows.append(("text", int(f[1]), text(f[2])))
        elif f[0] == b"file":
            path = bytes.fromhex(f[4].decode()) if len(f) > 4 and f[4] != b"-" else None
            rows.append(("file", int(f[1]), text(f[2]), int(f[3]), path))
    return rows


class Tool:
    def __init__(self, command, sjis, work):
        self.command, self.sjis, self.work = command, sjis, work
        self.encoding = "cp932" if sjis else "utf-8"

    def run(self, paths, save):
        os.makedirs(save, exist_ok=True)
        p = subprocess.run(self.command + ["decode", "--structure",
                                           "--sjis" if self.sjis else "--utf8",
                                           "--save-dir", save] + paths,
                           capture_output=True, timeout=600)
        views = []
        for line in p.stdout.split(b"\n"):
            if line.startswith(b"message "):
                views.append([])
            elif views:
                views[-1].append(line)
        return [parse_rows(v, self.encoding) for v in views], p.returncode, p.stderr

    def views(self, paths, per_message):
        """Rows per message; a file row ends with the bytes saved (None when
        not found), or with all the message's saved files when which is
        which is not known."""
        if not per_message:
            save = os.path.join(self.work, "save")
            views, code, err = self.run(paths, save)
            out = []
            for v in views:
                rows = []
                for r in v:
                    if r[0] == "file":
                        path = r[4]
                        if path is not None:
                            # A Windows path under Wine: the name in the folder.
                            name = path.decode(self.encoding).replace("\\", "/").split("/")[-1]
                            path = os.path.join(save, name)
                        r = r + (open(path, "rb").read() if path and os.path.exists(path)
                                 else None,)
                    rows.append(r)
                out.append(rows)
            return out, [code], err

        def one(i):
            save = os.path.join(self.work, "save-%04d" % i)
            views, code, err = self.run([paths[i]], save)
            # Which file came from which part is not known here: any of them.
            files = [open(os.path.join(save, n), "rb").read() for n in os.listdir(save)]
            rows = [r + (files,) if r[0] == "file" else r for r in (views[0] if views else [])]
            return rows, code, err

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(one, range(len(paths))))
        return [r[0] for r in results], [r[1] for r in results], b"".join(r[2] for r in results)


def differences(want, got, sjis):
    """The keys of the rows that differ, with a detail for each."""
    found = []
    kept = []
    for r in got:
        if r[0] == "part" and r[2] == STATUS:
            kept.append(("part", r[1], STATUS, "status", None))
        elif not (kept and kept[-1][2:4] == (STATUS, "status") and r[0] in ("text", "file")):
            kept.append(r)
    got = kept
    shape = lambda rows: [(r[0], r[1]) + ((r[2],) if r[0] == "header" else ()) for r in rows]  # noqa
    parts_w = [r[1:] for r in want if r[0] == "part"]
    parts_g = [r[1:] for r in got if r[0] == "part"]
    if shape(want) != shape(got) or parts_w != parts_g:
        detail = "%d rows, Python %d" % (len(got), len(want))
        for w, g in zip(want, got):
            if w[0] != g[0] or (w[0] == "part" and w[1:] != g[1:]):
                detail = "at %r: tegamix %r" % (w[:3], g[:3])
                break
        return [("structure", detail)]
    texts = files_seen = 0
    for w, g in zip(want, got):
        if w[0] == "header":
            key = "header:" + w[2]
        elif w[0] == "text":
            texts += 1
            key = "text:%d" % texts
        elif w[0] == "file":
            files_seen += 1
            key = "file:%d" % files_seen
        else:
            continue
        if w[0] in ("header", "text"):
            value = w[3] if w[0] == "header" else w[2]
            japanese = w[4] if w[0] == "header" else w[3]
            shown = g[3] if w[0] == "header" else g[2]
            if w[0] == "text":
                shown = shown.rstrip("\n")
                value = value.rstrip("\n")
            allowed = {value}
            if japanese or sjis:
                allowed.add(through_cp932(value))
            if shown not in allowed:
                found.append((key, "tegamix %r, Python %r" % (shown[:120], value[:120])))
        else:
            name, data = w[2], w[3]
            allowed = {name} | ({through_cp932(name)} if w[4] or sjis else set())
            problems = []
            if g[2] not in allowed:
                problems.append("name %r, Python %r" % (g[2], name))
            if g[3] != len(data):
                problems.append("%d bytes, Python %d" % (g[3], len(data)))
            saved = g[5]
            if isinstance(saved, list):
                saved = data if data in saved else saved[0] if saved else None
            if saved is None:
                problems.append("not saved")
            elif saved != data:
                problems.append("saved bytes differ")
            if problems:
                found.append((key, "; ".join(problems)))
    return found


def read_known(path):
    known = {}
    if not os.path.exists(path):
        return known
    for n, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        f = line.split(None, 2)
        if len(f) < 3 or not f[2].startswith(REASONS):
            raise SystemExit("%s:%d: want PATH KEY REASON, the reason starting with one of %s"
                             % (path, n, ", ".join(REASONS)))
        known[(f[0], f[1])] = f[2]
    return known


def main():
    args = sys.argv[1:]
    flags = set()
    while args and args[0].startswith("--"):
        flags.add(args.pop(0))
    corpus, work, known_path = args[:3]
    command = args[3:]
    if not os.path.isdir(corpus):
        print("SKIP: no real-mail corpus at %s" % corpus)
        return 77
    sjis = "--sjis" in flags
    global KEEP_CODES
    KEEP_CODES = sjis
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    messages = []
    for root, _, names in os.walk(corpus):
        for name in names:
            if name.endswith((".eml", ".raw")):
                path = os.path.join(root, name)
                raw = open(path, "rb").read()
                if "--japanese" in flags and not JAPANESE_MESSAGE.search(raw):
                    continue
                messages.append((os.path.relpath(path, corpus).replace(os.sep, "/"), path, raw))
    messages.sort()

    tool = Tool(command, sjis, work)
    views, codes, err = tool.views([m[1] for m in messages], "--per-message" in flags)
    known = read_known(known_path)
    for flag in flags:
        if flag.startswith("--also="):
            known.update(read_known(flag[len("--also="):]))
    failures = []
    if any(c not in (0, BROKEN) for c in codes):
        failures.append("status")
        print("FAIL: exit status %s: %s" % (sorted(set(codes)), err.decode("utf-8", "replace")[-2000:]))
    if len(views) != len(messages):
        failures.append("count")
        print("FAIL: %d messages printed, %d given" % (len(views), len(messages)))
    agree = 0
    seen = set()
    for (label, path, raw), got in zip(messages, views):
        found = differences(python_view(raw), got, sjis)
        if not found:
            agree += 1
        for key, detail in found:
            reason = known.get((label, key)) or known.get((label, "*"))
            if reason:
                seen.add((label, key) if (label, key) in known else (label, "*"))
                continue
            failures.append(label)
            if "--list" in flags:
                print("%s %s ?: %s" % (label, key, detail))
            else:
                print("FAIL %s %s: %s" % (label, key, detail))
    for entry in sorted(set(known) - seen):
        if any(entry[0] == m[0] for m in messages):
            print("note: listed difference no longer seen: %s %s" % entry)
    print("real mail against Python email: %d messages, %d agree, %d listed differences, "
          "%d unlisted" % (len(messages), agree, len(seen), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
