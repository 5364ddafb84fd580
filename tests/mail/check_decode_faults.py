#!/usr/bin/env python3
"""tegamix decode on small messages that real mail software sends and that
are easy to get wrong: base64 wrapped at any width, zero bytes, control
characters, half-width katakana, charsets beyond the Japanese three, UTF-8
kept whole, quoted-printable edge cases, RFC 2231 values in quotes,
uuencode and mislabelled Japanese; ISO-2022-JP cut at line ends or
holding 8-bit bytes, broken parameter quoting, raw 8-bit headers, charset
labels spelt every way, byte-order marks, EUC-JP with code page 932's rows,
folded encoded words, deep nesting and phone pictograms. Each case states the text the user must
see, the bytes that must be saved and whether a warning must name it.

Usage: check_decode_faults.py WORK_DIR [EMULATOR...] TEGAMIX"""
import base64
import os
import pty
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402

BROKEN = 8  # the exit status of a message broken or not decodable, shown as far as it goes

WORK = sys.argv[1]
COMMAND = sys.argv[2:]


def multipart(*parts, boundary=b"B"):
    out = b"Subject: x\r\nContent-Type: multipart/mixed; boundary=\"" + boundary + b"\"\r\n\r\n"
    for p in parts:
        out += b"--" + boundary + b"\r\n" + p + b"\r\n"
    return out + b"--" + boundary + b"--\r\n"


def part(ctype, cte, body, disposition=b""):
    head = b"Content-Type: " + ctype + b"\r\n"
    if cte:
        head += b"Content-Transfer-Encoding: " + cte + b"\r\n"
    if disposition:
        head += b"Content-Disposition: " + disposition + b"\r\n"
    return head + b"\r\n" + body


def wrapped(data, widths):
    s = base64.b64encode(data)
    lines, at, k = [], 0, 0
    while at < len(s):
        w = widths[k % len(widths)]
        lines.append(s[at:at + w])
        at += w
        k += 1
    return b"\r\n".join(lines)


BINARY = bytes(range(256)) * 3
UTF8 = "“引用”—…©®™é ü€ 한국어 中文简体 Ünïcödé 😀"

# label: (message, options, text that must be shown, {saved name: bytes}, warning wanted)
CASES = {
    "base64 in lines of 63 and 21 symbols": (
        multipart(part(b"application/octet-stream", b"base64", wrapped(BINARY, [63, 21]),
                       b'attachment; filename="a.bin"')), [], None, {"a.bin": BINARY}, False),
    "base64 in lines of 1 to 7 symbols": (
        multipart(part(b"application/octet-stream", b"base64", wrapped(BINARY, [1, 2, 3, 5, 7]),
                       b'attachment; filename="a.bin"')), [], None, {"a.bin": BINARY}, False),
    "base64 text in lines of 10": (
        part(b"text/plain; charset=UTF-8", b"base64", wrapped("本文です".encode(), [10])),
        [], "本文です", {}, False),
    "base64 data after the final pad": (
        multipart(part(b"application/octet-stream", b"base64",
                       base64.b64encode(b"abcd") + b"\r\n\r\nThis is the epilogue.\r\n",
                       b'attachment; filename="a.bin"')), [], None, {"a.bin": b"abcd"}, True),
    "a zero byte in a base64 text": (
        part(b"text/plain; charset=UTF-8", b"base64", base64.b64encode(b"we have\x00binary stuff")),
        [], "we have^@binary stuff", {}, True),
    "an escape sequence in the subject": (
        b"Subject: =?UTF-8?B?" + base64.b64encode(b"a\x1b]0;title\x07\x1b[2Jb") +
        b"?=\r\n\r\nx\r\n", [], "Subject: a^[]0;title^G^[[2Jb", {}, False),
    "a line end in an encoded word": (
        b"Subject: =?UTF-8?Q?one=0D=0AFrom:_forged?=\r\n\r\nx\r\n", [],
        "Subject: one From: forged", {}, False),
    "C1 controls and a carriage return in a text": (
        part(b"text/plain; charset=UTF-8", b"8bit", "a\u009bb\rc".encode()), [],
        "a<9B>b\nc", {}, False),
    "half-width katakana in ESC ( I": (
        part(b"text/plain; charset=ISO-2022-JP", b"7bit",
             b"(=\x1b(I_\x1b$B&X\x1b(I_\x1b(B)\x1b(IIY\x1b(B"), [], "(=ﾟωﾟ)ﾉﾙ", {}, False),
    "ISO-8859-1 text and words": (
        b"Subject: =?ISO-8859-1?Q?Andr=E9?=\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
        b"Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=E9\r\n", [], "Subject: André", {},
        False),
    "windows-1251 text": (part(b"text/plain; charset=windows-1251", b"8bit", "Привет".encode("cp1251")),
                          [], "Привет", {}, False),
    "EUC-KR and ks_c_5601-1987": (
        b"Subject: =?EUC-KR?B?" + base64.b64encode("한국말".encode("euc-kr")) +
        b"?=\r\nContent-Type: text/plain; charset=ks_c_5601-1987\r\n\r\n" + "하나님".encode("cp949"),
        [], "한국말", {}, False),
    # Windows's converter may lack their code pages (Wine does): the next
    # that holds the same characters serves.
    "ISO-8859-8-I text": (part(b"text/plain; charset=iso-8859-8-i", b"8bit", "שלום".encode("iso8859_8")),
                          [], "שלום", {}, False),
    "GB18030 words": (b"Subject: =?GB18030?B?" + base64.b64encode("中文".encode("gb18030")) +
                      b"?=\r\n\r\nx\r\n", [], "Subject: 中文", {}, False),
    "Big5 text": (part(b"text/plain; charset=big5", b"8bit", "中文".encode("big5")), [], "中文", {}, False),
    "UTF-16LE text": (part(b"text/plain; charset=UTF-16LE", b"base64",
                           base64.b64encode("Grüße".encode("utf-16-le"))), [], "Grüße", {}, False),
    "UTF-7 text": (part(b"text/plain; charset=UTF-7", b"7bit", "Hi Mom -☺-!".encode("utf-7")), [],
                   "Hi Mom -☺-!", {}, False),
    "EUC-JP text": (part(b"text/plain; charset=EUC-JP", b"8bit", "日本語".encode("euc-jp")), [],
                    "日本語", {}, False),
    "an unknown charset is not shown": (
        part(b"text/plain; charset=x-no-such-charset", b"8bit", b"\xc1\xc2"), [], "not shown", {}, True),
    "UTF-8 kept whole": (
        b"Subject: =?UTF-8?B?" + base64.b64encode(UTF8.encode()) + "?=\r\nFrom: jdöe@mächine.example\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\n\r\n".encode() + UTF8.encode(), [],
        "From: jdöe@mächine.example", {}, False),
    "UTF-8 text kept whole": (part(b"text/plain; charset=UTF-8", b"8bit", UTF8.encode()), [], UTF8, {},
                              False),
    # Every platform's file names hold every character (Windows's wide ones
    # too); each saved file is opened by its exact name from this side.
    "UTF-8 attachment names kept whole": (
        multipart(part(b"application/octet-stream", b"base64", base64.b64encode(b"1"),
                       b"attachment; filename*=UTF-8''%ED%95%9C%EA%B5%AD%EC%96%B4.txt"),
                  part(b"application/pdf", b"base64", base64.b64encode(b"2"),
                       b'attachment; filename="=?UTF-8?Q?caf=C3=A9=5Fr=C3=A9sum=C3=A9.pdf?="'),
                  part(b"image/jpeg", b"base64", base64.b64encode(b"3"),
                       b"attachment; filename*=UTF-8''%EC%82%AC%EC%A7%84.JPG"),
                  part(b"application/pdf", b"base64", base64.b64encode(b"4"),
                       b'attachment; filename="=?UTF-8?B?' + base64.b64encode("café.pdf".encode()) +
                       b'?="'),
                  part(b"text/plain", b"base64", base64.b64encode(b"5"),
                       b"attachment; filename*=UTF-8''%F0%9F%8D%A3.txt")),
        [], None, {"한국어.txt": b"1", "café_résumé.pdf": b"2", "사진.JPG": b"3", "café.pdf": b"4",
                   "🍣.txt": b"5"}, False),
    "control characters in an attachment name": (
        multipart(part(b"application/octet-stream", b"base64", base64.b64encode(b"1"),
                       b'attachment; filename="=?UTF-8?Q?a=1Bb=0Dc.txt?="')),
        [], "a^[b c.txt", {"a_b_c.txt": b"1"}, False),
    "what code page 932 cannot hold, with --sjis": (
        part(b"text/plain; charset=UTF-8", b"8bit", "日本 😀".encode()), ["--sjis"], "日本 ?", {}, True),
    "a soft break before the boundary": (
        multipart(part(b"application/octet-stream", b"quoted-printable", b"ab=41w=",
                       b'attachment; filename="q.bin"'),
                  part(b"text/plain; charset=UTF-8", b"quoted-printable",
                       b"=E3=83=86=E3=82=B9=E3=83=88 ok=")),
        [], "テスト ok\n", {"q.bin": b"abAw"}, False),
    "a stray = in quoted-printable": (
        part(b"text/html; charset=UTF-8", b"quoted-printable",
             b'<meta http-equiv="content-type" content="text/html">'), [],
        '<meta http-equiv="content-type" content="text/html">', {}, False),
    "a quoted RFC 2231 value": (
        multipart(part(b"application/octet-stream", b"base64", base64.b64encode(b"1"),
                       b"attachment; filename*=\"UTF-8''%E3%83%86%E3%82%B9%E3%83%88.txt\""),
                  part(b"application/octet-stream", b"base64", base64.b64encode(b"2"),
                       b"attachment; filename*=\"Shift_JIS'ja'%83%65%83%58%83%67.bin\""),
                  part(b"application/octet-stream", b"base64", base64.b64encode(b"3"),
                       b'attachment; filename*="abc.txt"'),
                  part(b"application/octet-stream", b"base64", base64.b64encode(b"4"),
                       b"attachment; filename*0*=\"UTF-8''%E3%81%82\"; filename*1=\"b.txt\"")),
        [], None, {"テスト.txt": b"1", "テスト.bin": b"2", "abc.txt": b"3", "あb.txt": b"4"}, False),
    "an x-uuencode part": (
        multipart(part(b"application/octet-stream", b"x-uuencode",
                       b"begin 644 u.bin\r\n" + b"\r\n".join(
                           __import__("binascii").b2a_uu(BINARY[i:i + 45]).rstrip(b"\n")
                           for i in range(0, len(BINARY), 45)) + b"\r\n`\r\nend\r\n",
                       b'attachment; filename="u.bin"')), [], None, {"u.bin": BINARY}, False),
    "a uuencoded block in plain text": (
        b"Subject: x\r\n\r\nSee the file.\r\n\r\nbegin 644 old.bin\r\n" + b"\r\n".join(
            __import__("binascii").b2a_uu(BINARY[i:i + 45]).rstrip(b"\n")
            for i in range(0, len(BINARY), 45)) + b"\r\n`\r\nend\r\nBye.\r\n",
        [], "See the file.", {"old.bin": BINARY}, False),
    "EUC-JP labelled ISO-2022-JP": (
        part(b"text/plain; charset=ISO-2022-JP", b"8bit", "日本語のメール".encode("euc-jp")), [],
        "日本語のメール", {}, True),
    "Shift_JIS labelled ISO-2022-JP": (
        part(b"text/plain; charset=ISO-2022-JP", b"8bit", "日本語のメール".encode("cp932")), [],
        "日本語のメール", {}, True),
    "UTF-8 in text labelled US-ASCII": (
        part(b"text/plain; charset=us-ascii", b"8bit", "Müller".encode()), [], "Müller", {}, False),
    # ISO-2022-JP lines end in ASCII: a line end in two-byte mode returns to it.
    "an ISO-2022-JP line ending in two-byte mode (CR LF)": (
        part(b"text/plain; charset=ISO-2022-JP", b"7bit", b"\x1b$B$3$s\r\n\x1b$B$K$A$O\x1b(B\r\n"),
        [], "こん\nにちは\n", {}, True),
    "an ISO-2022-JP line ending in two-byte mode (LF)": (
        part(b"text/plain; charset=ISO-2022-JP", b"7bit", b"\x1b$B$3$s\nabc\n"), [], "こん\nabc\n", {},
        True),
    "an ISO-2022-JP word ending its line in two-byte mode": (
        b"Subject: =?ISO-2022-JP?B?" + base64.b64encode(b"\x1b$B$3$s\r\nabc") + b"?=\r\n\r\nx\r\n",
        [], "Subject: こん abc", {}, True),
    "8-bit bytes inside ISO-2022-JP": (
        part(b"text/plain; charset=ISO-2022-JP", b"8bit", b"\x1b$B;3\x94\x33\x1b(Babc"), [],
        "山\ufffd\ufffdabc", {}, True),
    "a name quoted, then a folded line of junk": (
        multipart(b'Content-Type: text/plain; name="=?UTF-8?B?44OG44K544OILnR4dA==?="\r\n'
                  b" Content-Transfer-Encoding: 8bit\r\n\r\nx"), [], None, {"テスト.txt": b"x"}, True),
    "broken quotes in names": (
        multipart(part(b"application/octet-stream", b"base64", base64.b64encode(b"1"),
                       b'attachment; filename="open.txt'),
                  part(b"application/octet-stream", b"base64", base64.b64encode(b"2"),
                       b'attachment; filename="twice.txt""'),
                  part(b"application/octet-stream", b"base64", base64.b64encode(b"3"),
                       b'attachment; filename*0="con; filename*1="tinued.txt"'),
                  part(b"application/octet-stream", b"base64", base64.b64encode(b"4"),
                       b'attachment; filename=stray.txt"')),
        [], None, {"open.txt": b"1", "twice.txt": b"2", "continued.txt": b"3", "stray.txt": b"4"},
        True),
    "a name without a media type": (
        multipart(b'Content-Type: name="=?ISO-2022-JP?B?' +
                  base64.b64encode(b"\x1b$B%F%9%H\x1b(B.txt") + b'?="\r\n\r\nx'), [], None,
        {"テスト.txt": b"x"}, True),
    "a percent-encoded RFC 2231 boundary": (
        b"Subject: x\r\nContent-Type: multipart/mixed; boundary*=us-ascii''X%59Z\r\n\r\n"
        b"--XYZ\r\nContent-Type: text/plain\r\n\r\ninside\r\n--XYZ--\r\n", [], "inside", {}, False),
    "a continued percent-encoded boundary": (
        b"Subject: x\r\nContent-Type: multipart/mixed; boundary*0*=us-ascii''%3D_88;"
        b" boundary*1*=24f3\r\n\r\n--=_8824f3\r\nContent-Type: text/plain\r\n\r\nalso inside\r\n"
        b"--=_8824f3--\r\n", [], "also inside", {}, False),
    "Latin-1 in a raw header, the text labelled ISO-8859-1": (
        b"From: H\xe5vard <h@example.com>\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n\r\n"
        b"caf\xe9\r\n", [], "From: Håvard <h@example.com>", {}, True),
    "Latin-1 in a raw header of no charset": (
        b"Subject: L\xfctkebohle\r\n\r\nx\r\n", [], "Subject: L<FC>tkebohle", {}, True),
    "Shift_JIS in a raw header": (
        "Subject: テストです\r\n\r\nx\r\n".encode("cp932"), [], "Subject: テストです", {}, True),
    "labels spelt every way": (
        multipart(part(b"text/plain; charset=koi8_r", b"8bit", "При".encode("koi8-r")),
                  part(b"text/plain; charset=x-gbk", b"8bit", "中文".encode("gbk")),
                  part(b'text/plain; charset="\\"us-ascii\\""', b"7bit", b"quoted twice"),
                  part(b'text/plain; charset="charset=us-ascii"', b"7bit", b"named twice")),
        [], "При\n中文\nquoted twice\nnamed twice", {}, False),
    "7-bit text under a label nobody knows": (
        part(b"text/plain; charset=UNKNOWN", b"7bit", b"plain words"), [], "plain words", {}, True),
    "unlabelled 7-bit ISO-2022-JP": (
        b"Subject: x\r\n\r\n\x1b$B$3$s$K$A$O\x1b(B\r\n", [], "こんにちは", {}, True),
    "a byte-order mark before the header": (
        # Read as a header, the fields come out in the order shown, not as written.
        b"\xef\xbb\xbfSubject: marked\r\nDate: today\r\n\r\nbody\r\n", [],
        "Date: today\nSubject: marked", {}, True),
    "EUC-JP with NEC row 13": (
        part(b"text/plain; charset=EUC-JP", b"8bit", b"\xad\xa1" + "あいう".encode("euc-jp")), [],
        "①あいう", {}, False),
    "EUC-JP with an unmappable code": (
        part(b"text/plain; charset=EUC-JP", b"8bit",
             "あ".encode("euc-jp") + b"\xa9\xa1" + "いう".encode("euc-jp")), [], "あ\ufffd\ufffdいう", {}, True),
    "an encoded word split by a fold": (
        b"Subject: =?UTF-8?B?44OG44K5\r\n 44OI?=\r\n\r\nx\r\n", [], "Subject: テスト", {}, False),
    "multiparts nested 105 deep": (
        b"".join(b"Content-Type: multipart/mixed; boundary=b%d\r\n\r\n--b%d\r\n" % (i, i)
                 for i in range(105)) + b"Content-Type: text/plain\r\n\r\nthe deepest text\r\n",
        [], "the deepest text", {}, True),
    "DoCoMo pictograms in Shift_JIS": (
        b"From: a@docomo.ne.jp\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\nsun \xf8\x9f\r\n",
        [], "sun ☀", {}, False),
    "SoftBank pictograms in row 0xFB": (
        b"From: a@softbank.ne.jp\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n"
        b"tm \xfb\xd7\r\n", [], "tm ™", {}, False),
    "au pictograms in ISO-2022-JP": (
        b"From: a@ezweb.ne.jp\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n"
        b"sun \x1b$BuA\x1b(B beer \x1b$ByL\x1b(B\r\n", [], "sun ☀ beer 🍻", {}, False),
    "pictograms keep their codes with --sjis": (
        b"From: a@docomo.ne.jp\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\nsun \xf8\x9f\r\n",
        ["--sjis"], "sun \ue63e", {}, False),
    "private-use characters of UTF-8 mail are left alone": (
        b"From: a@softbank.ne.jp\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nkey "
        + "\ue21c \ue63e".encode() + b"\r\n", [], "key \ue21c \ue63e", {}, False),
    "a UTF-7 run ends at a comma": (
        part(b"text/plain; charset=UTF-7", b"7bit", b"A+ZeVnLA, b+ZeVnLA-c"), [], "A日本, b日本c", {},
        False),
}


def run(args, data=None):
    return subprocess.run(COMMAND + args, input=data, capture_output=True, timeout=300)


def on_terminal(args):
    """Runs the command on a terminal of its own: its exit status and what
    the terminal showed."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(COMMAND[0], COMMAND + args)
    seen = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    status = os.waitpid(pid, 0)[1]
    os.close(fd)
    return (os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1), seen


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    # One run for the cases of each output encoding (Wine starts slowly):
    # each case a file of its own, its output, warnings and saved files
    # told apart by its name.
    groups = {}
    for n, (label, (raw, options, shown, files, warned)) in enumerate(CASES.items()):
        path = os.path.join(WORK, "case-%02d.eml" % n)
        with open(path, "wb") as f:
            f.write(raw)
        groups.setdefault(tuple(options or ["--utf8"]), []).append((path, label))
    for options, cases in groups.items():
        encoding = "cp932" if "--sjis" in options else "utf-8"
        save = os.path.join(WORK, "save" + options[0])
        os.makedirs(save)
        p = run(["decode"] + list(options) + ["--save-dir", save] + [c[0] for c in cases])
        check("%s: status" % " ".join(options), p.returncode in (0, BROKEN),
              "%d: %s" % (p.returncode, p.stderr[-300:]))
        check("%s: no escape reaches the terminal" % " ".join(options), b"\x1b" not in p.stdout)
        out = p.stdout.decode(encoding, "replace")
        err = p.stderr.decode(encoding, "replace").splitlines()
        shown_by = {}
        for block in out.split("=== ")[1:]:
            head, _, rest = block.partition("\n")
            shown_by[head.strip()] = rest
        for path, label in cases:
            raw, _, shown, files, warned = CASES[label]
            text = shown_by.get(path, "")
            if shown is not None:
                check(label + ": shown", shown in text, "%r not in %r" % (shown, text[-400:]))
            said = [line for line in err if path in line]
            check(label + (": a warning names the message" if warned else ": no warning"),
                  bool(said) == warned, repr(said))
            got = {}
            for line in text.splitlines():
                if line.startswith("[attachment ") and " saved as " in line:
                    where = line.rsplit(" saved as ", 1)[1].rstrip("]")
                    name = where.replace("\\", "/").split("/")[-1]
                    # Cases share the folder: a name taken before gets a number.
                    got[re.sub(r" \(\d+\)(?=\.[^.]*$|$)", "", name)] = \
                        open(os.path.join(save, name), "rb").read()
            want = dict(files)
            check(label + ": saved", got == want, "%r, wanted %r" % (
                [(n, len(b), b[:16]) for n, b in got.items()],
                [(n, len(b), b[:16]) for n, b in want.items()]))
            for name in want:
                check(label + ": %s is in the folder" % name, name in os.listdir(save))

    # On a terminal (a console on Windows, where Wine makes one for a pty)
    # every character shows, whatever the console's code page, with no
    # warning; the same to a file in code page 932 warns.
    path = os.path.join(WORK, "terminal.eml")
    text = "사진 漢字 Ελληνικά"
    with open(path, "wb") as f:
        f.write(b"Subject: =?UTF-8?B?" + base64.b64encode(text.encode()) +
                b"?=\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" + "본문\r\n".encode())
    status, seen = on_terminal(["decode", path])
    shown = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", seen.decode("utf-8", "replace")).replace("\r", "")
    check("on a terminal: exit 0", status == 0, "%r %r" % (status, shown))
    check("on a terminal: every character shows", "Subject: " + text in shown and "본문" in shown,
          repr(shown))
    check("on a terminal: no warning", "cannot show" not in shown, repr(shown))
    p = run(["decode", "--sjis", path])
    check("to a file in code page 932: a warning", b"cannot show" in p.stderr, repr(p.stderr))

    # A binary file given as a message: no control byte reaches the terminal.
    path = os.path.join(WORK, "binary.eml")
    with open(path, "wb") as f:
        f.write(bytes(range(256)) * 16)
    p = run(["decode", "--utf8", path])
    bad = [c for c in p.stdout if c < 0x20 and c not in (0x09, 0x0A)]
    check("a binary file: no control bytes on the terminal", not bad, "%d of them" % len(bad))
    print("decode faults: %d cases, %d failed" % (len(CASES) + 1, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
