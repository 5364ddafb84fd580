#!/usr/bin/env python3
"""tegamix send against Debian's aiosmtpd on loopback (started and stopped
here), with Python's email package reading back what the server stored:
display names, Cc, Bcc (in the envelope only), Reply-To, fields of the
user's own, a text that ISO-2022-JP cannot carry (髙橋, sent in UTF-8), a
5000-character line (never unwrapped), Shift_JIS body files, media types of
attachments, the options that are refused, and random texts drawn from JIS
X 0208, half-width katakana, code page 932's extensions, ASCII and beyond
(SEED=N draws another set).

Usage: check_compose.py WORK_DIR [EMULATOR...] TEGAMIX
Exits 77 (skipped) when aiosmtpd is not installed."""
import email
import email.header
import email.policy
import os
import random
import re
import shutil
import subprocess
import sys
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402
from servers import free_port, has_aiosmtpd, start_aiosmtpd, stop, wait_for_port  # noqa: E402

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
WINE = len(COMMAND) > 1  # the Windows build, under Wine
SKIP = 77


class Box:
    """aiosmtpd's Maildir: the messages stored since the last look."""

    def __init__(self, path):
        self.path = path
        self.seen = set()

    def new(self):
        names = sorted(set(os.listdir(os.path.join(self.path, "new"))) - self.seen)
        self.seen |= set(names)
        return [open(os.path.join(self.path, "new", n), "rb").read() for n in names]


def tool(args, **kw):
    return subprocess.run(COMMAND + args, capture_output=True, timeout=120, **kw)


def ours(raw):
    """The message as the tool sent it: without aiosmtpd's X- fields."""
    head, _, body = raw.partition(b"\n\n") if b"\r\n\r\n" not in raw else raw.partition(b"\r\n\r\n")
    keep = [l for l in head.splitlines() if not l.startswith((b"X-Peer:", b"X-MailFrom:", b"X-RcptTo:"))]
    return b"\n".join(keep) + b"\n\n" + body


def parse(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    check("Python: no defects", all(not p.defects for p in msg.walk()),
          str([p.defects for p in msg.walk()]))
    return msg


def text_of(part):
    return part.get_content().replace("\r\n", "\n")


def full_width(text):
    """Half-width katakana as the ISO-2022-JP encoder folds them: each into
    its full-width form, a sound mark into the kana before it when JIS X 0208
    has the two as one character, else into the spacing mark (゛, ゜)."""
    out = ""
    for i, c in enumerate(text):
        if c in "\uff9e\uff9f":
            mark = "\u3099" if c == "\uff9e" else "\u309a"
            if i and "\uff61" <= text[i - 1] <= "\uff9d":
                joined = unicodedata.normalize("NFC", out[-1] + mark)
                try:
                    if len(joined) == 1 and joined.encode("iso2022_jp"):
                        out = out[:-1] + joined
                        continue
                except UnicodeEncodeError:
                    pass
            out += "\u309b" if c == "\uff9e" else "\u309c"
        elif "\uff61" <= c <= "\uff9d":
            out += unicodedata.normalize("NFKC", c)
        else:
            out += c
    return out


def phrase(field):
    """The display name of a field of one mailbox, its encoded words decoded
    as RFC 2047 says (the blanks between two words dropped). Python's
    address parser keeps such a blank in a phrase; its decode_header does
    not."""
    raw = field.split("<")[0].strip()
    return str(email.header.make_header(email.header.decode_header(raw)))


# Characters to draw texts from: kana and kanji of JIS X 0208, half-width
# katakana, code page 932's NEC and IBM extensions, ASCII with the bytes
# that mean something in a header, and (for UTF-8 files) what code page 932
# lacks altogether.
POOLS = {
    "jis": "あいうえおカタカナ漢字表示名会議資料日本語、。「」（）・ー",
    "half": "ｱｲｳｴｵｶﾞｷﾞﾊﾟﾋﾟ",
    "ibm": "髙﨑①Ⅲ㈱",
    "ascii": "abc XYZ 012 =? ?= \"q\" (x), ; : . _ ",
    "beyond": "\U0001F600é𠮷",
}


def random_text(rng, pools, length):
    chars = "".join(POOLS[p] for p in pools)
    return "".join(rng.choice(chars) for _ in range(length)).strip() or "x"


def differential(box, smtp, files, stderr, rounds):
    """Random subjects, display names and bodies, read back by Python."""
    rng = random.Random(int(os.environ.get("SEED", "2026")))
    arg_pools = ["jis", "half", "ibm", "ascii", "beyond"]
    for n in range(rounds):
        pools = rng.sample(arg_pools, rng.randint(1, len(arg_pools)))
        subject = random_text(rng, pools, rng.randint(1, 120))
        name = random_text(rng, [p for p in pools if p != "ascii"] or ["jis"], rng.randint(1, 30))
        lines = [random_text(rng, pools + ["beyond"] * rng.randint(0, 1), rng.choice((0, 5, 70, 1200)))
                 for _ in range(rng.randint(1, 6))]
        body = "\n".join(l for l in lines if not l.startswith(".")) + "\n"
        with open(os.path.join(files, "random.txt"), "wb") as f:
            f.write(body.encode("utf-8"))
        p = tool(smtp + ["--from", "a@example.jp", "--to", "%s <to@example.jp>" % name,
                         "--subject", subject, "--body", "random.txt", "--body-charset", "utf-8"],
                 cwd=files)
        what = "random %d" % n
        check(what + ": exit 0", p.returncode == 0, stderr(p))
        got = box.new()
        check(what + ": one message stored", len(got) == 1)
        if p.returncode != 0 or len(got) != 1:
            continue
        raw = got[0]
        msg = parse(raw)
        jis = msg.get_content_charset() == "iso-2022-jp"
        fold = full_width if jis else (lambda t: t)
        check(what + ": charset", msg.get_content_charset() in ("iso-2022-jp", "utf-8"))
        check(what + ": UTF-8 is said", jis or "UTF-8" in stderr(p), stderr(p))
        check(what + ": the subject", str(msg["Subject"]) == fold(subject),
              "%r != %r" % (str(msg["Subject"]), fold(subject)))
        head = raw.split(b"\r\n\r\n" if b"\r\n\r\n" in raw else b"\n\n")[0].decode("ascii")
        to = re.search(r"^To:(.*(?:\r?\n[ \t].*)*)", head, re.M).group(1)
        shown = phrase(re.sub(r"\r?\n", "", to))
        # A name that ISO-2022-JP cannot carry goes in UTF-8 words, unfolded.
        try:
            want = full_width(name) if jis and full_width(name).encode("iso2022_jp") else name
        except UnicodeEncodeError:
            want = name
        check(what + ": the display name", shown == want, "%r != %r" % (shown, want))
        check(what + ": the body", text_of(msg) == fold(body), repr(text_of(msg)[:200]))
        check(what + ": lines within 998", max(len(l) for l in raw.split(b"\n")) <= 998)


def run(box, port, files):
    smtp = ["send", "--smtp", "127.0.0.1:%d" % port]
    stderr = lambda p: p.stderr.decode("utf-8", "replace")

    def write(name, data):
        with open(os.path.join(files, name), "wb") as f:
            f.write(data)
        return name

    def sent_one(what, p):
        check(what + ": exit 0", p.returncode == 0, stderr(p))
        got = box.new()
        check(what + ": one message stored", len(got) == 1, str(len(got)))
        return got[0] if got else None

    # Addresses with display names, Cc, Bcc, Reply-To, fields of one's own.
    write("plain.txt", "花子さん\n\n来週の打ち合わせの件です。\n".encode("utf-8"))
    p = tool(smtp + ["--from", "山田 太郎 <taro@example.jp>",
                     "--to", "佐藤 花子 <hanako@example.jp>", "--to", "bob@example.jp",
                     "--cc", '"Suzuki, Ichiro" <ichiro@example.jp>',
                     "--bcc", "secret@example.jp", "--reply-to", "Office <office@example.jp>",
                     "--header", "X-Priority: 1", "--header", "Organization: 株式会社テスト",
                     "--subject", "打ち合わせの件", "--body", "plain.txt",
                     "--body-charset", "utf-8"], cwd=files)
    raw = sent_one("addresses", p)
    if raw:
        check("no warning for an ISO-2022-JP mail", "UTF-8" not in stderr(p), stderr(p))
        rcpt = [l for l in raw.splitlines() if l.startswith(b"X-RcptTo:")]
        check("the envelope holds To, Cc and Bcc", rcpt and all(
            a in rcpt[0] for a in (b"hanako@example.jp", b"bob@example.jp", b"ichiro@example.jp",
                                   b"secret@example.jp")), str(rcpt))
        check("no header names the Bcc recipient", b"secret" not in ours(raw), ours(raw)[:400])
        msg = parse(ours(raw))
        to = msg["To"].addresses
        check("To: display names", [(a.display_name, a.addr_spec) for a in to] ==
              [("佐藤 花子", "hanako@example.jp"), ("", "bob@example.jp")], repr(to))
        check("From: display name", msg["From"].addresses[0].display_name == "山田 太郎",
              repr(str(msg["From"])))
        check("Cc: quoted display name", [(a.display_name, a.addr_spec) for a in msg["Cc"].addresses] ==
              [("Suzuki, Ichiro", "ichiro@example.jp")], repr(str(msg["Cc"])))
        check("Reply-To", [(a.display_name, a.addr_spec) for a in msg["Reply-To"].addresses] ==
              [("Office", "office@example.jp")], repr(str(msg["Reply-To"])))
        check("no Bcc field", msg["Bcc"] is None)
        check("a field of one's own", msg["X-Priority"] == "1", repr(msg["X-Priority"]))
        check("a field of one's own, encoded", str(msg["Organization"]) == "株式会社テスト",
              repr(str(msg["Organization"])))
        check("ISO-2022-JP", msg.get_content_charset() == "iso-2022-jp", msg.get_content_charset())
        check("7bit", msg["Content-Transfer-Encoding"] == "7bit")
        check("the body", text_of(msg) == "花子さん\n\n来週の打ち合わせの件です。\n", repr(text_of(msg)))

    # A character that ISO-2022-JP lacks: the mail goes in UTF-8.
    body = "髙橋様\n\nいつもお世話になっております。\n"
    write("takahashi.txt", body.encode("utf-8"))
    p = tool(smtp + ["--from", "a@example.jp", "--to", "髙橋 一郎 <ichiro@example.jp>",
                     "--subject", "髙橋様へのご連絡", "--body", "takahashi.txt",
                     "--body-charset", "utf-8"], cwd=files)
    raw = sent_one("髙橋", p)
    if raw:
        msg = parse(raw)
        check("髙橋: the subject", str(msg["Subject"]) == "髙橋様へのご連絡", repr(str(msg["Subject"])))
        check("髙橋: the display name", msg["To"].addresses[0].display_name == "髙橋 一郎",
              repr(str(msg["To"])))
        check("髙橋: UTF-8", msg.get_content_charset() == "utf-8", msg.get_content_charset())
        check("髙橋: the body", text_of(msg) == body, repr(text_of(msg)))
        cte = msg["Content-Transfer-Encoding"]
        check("髙橋: a warning names the charset, the character and the encoding",
              "UTF-8" in stderr(p) and "U+9AD9" in stderr(p) and cte in stderr(p), stderr(p))
        check("髙橋: no 8-bit byte", all(b < 0x80 for b in raw))

    # A 5000-character line: quoted-printable or base64, never unwrapped.
    body = "あ" * 5000 + "\n" + "x" * 5000 + "\n最後の行\n"
    write("long.txt", body.encode("utf-8"))
    p = tool(smtp + ["--from", "a@example.jp", "--to", "b@example.jp", "--subject", "長い行",
                     "--body", "long.txt", "--body-charset", "utf-8"], cwd=files)
    raw = sent_one("a long line", p)
    if raw:
        msg = parse(raw)
        cte = msg["Content-Transfer-Encoding"]
        check("a long line: encoded", cte in ("quoted-printable", "base64"), cte)
        check("a long line: the warning says which", "line 1" in stderr(p) and cte in stderr(p),
              stderr(p))
        check("a long line: every line within 998 octets",
              max(len(l) for l in raw.split(b"\n")) <= 998)
        check("a long line: the body", text_of(msg) == body, repr(text_of(msg)[:80]))

    # Shift_JIS body files: named, detected, and the default on Windows.
    body = "山田様\n\nｶﾞｲﾄﾞの件です。\n.点で始まる行\n"
    want = body.replace("ｶﾞｲﾄﾞ", "ガイド")
    write("sjis.txt", body.encode("cp932"))
    for what, option in (("shift_jis", ["--body-charset", "shift_jis"]),
                         ("auto", ["--body-charset", "auto"]), ("the default", [])):
        p = tool(smtp + ["--from", "a@example.jp", "--to", "b@example.jp", "--subject", "件名",
                         "--body", "sjis.txt"] + option, cwd=files)
        raw = sent_one("Shift_JIS body, " + what, p)
        if raw:
            msg = parse(raw)
            check("Shift_JIS body, %s: ISO-2022-JP" % what, msg.get_content_charset() == "iso-2022-jp")
            check("Shift_JIS body, %s: the text" % what, text_of(msg) == want, repr(text_of(msg)))
    write("sjis-ibm.txt", "髙橋様\n".encode("cp932"))
    p = tool(smtp + ["--from", "a@example.jp", "--to", "b@example.jp", "--subject", "件名",
                     "--body", "sjis-ibm.txt", "--body-charset", "auto"], cwd=files)
    raw = sent_one("Shift_JIS body with 0xFBFC", p)
    if raw:
        msg = parse(raw)
        check("0xFBFC: UTF-8", msg.get_content_charset() == "utf-8")
        check("0xFBFC: 髙橋", text_of(msg) == "髙橋様\n", repr(text_of(msg)))
    p = tool(smtp + ["--from", "a@example.jp", "--to", "b@example.jp", "--subject", "件名",
                     "--body", "sjis.txt", "--body-charset", "utf-8"], cwd=files)
    check("a Shift_JIS file named UTF-8: exit 2", p.returncode == 2, "%d %s" % (p.returncode, stderr(p)))

    # Arguments and file names beyond code page 932 (an emoji, Hangul), on
    # Windows too, where they come from the wide command line.
    subject = "Win64 絵文字🍣件名 사진"
    write("사진🍣.txt", "본문 🍣\n".encode("utf-8"))
    p = tool(smtp + ["--from", "사진 🍣 <a@example.jp>", "--to", "b@example.jp",
                     "--subject", subject, "--body", "사진🍣.txt", "--body-charset", "utf-8",
                     "--attach", "사진🍣.txt"], cwd=files)
    raw = sent_one("an emoji and Hangul", p)
    if raw:
        msg = parse(raw)
        check("an emoji and Hangul: the subject", str(msg["Subject"]) == subject,
              repr(str(msg["Subject"])))
        check("an emoji and Hangul: the display name",
              msg["From"].addresses[0].display_name == "사진 🍣", repr(str(msg["From"])))
        parts = list(msg.iter_attachments())
        check("an emoji and Hangul: the attachment's name and bytes",
              [(a.get_filename(), a.get_payload(decode=True)) for a in parts] ==
              [("사진🍣.txt", "본문 🍣\n".encode("utf-8"))], repr([a.get_filename() for a in parts]))
        check("an emoji and Hangul: the body", text_of(next(msg.iter_parts())).startswith("본문 🍣"),
              repr(text_of(next(msg.iter_parts()))))

    # Attachments: media types from the names.
    names = {"見積書.pdf": "application/pdf", "notes.txt": "text/plain",
             "転送.eml": "application/octet-stream", "data.zzqx": "application/octet-stream"}
    for n in names:
        write(n, b"%PDF-1.4\n" + bytes(range(256)) if n.endswith(".pdf") else b"From: x\n\nhello\n")
    p = tool(smtp + ["--from", "a@example.jp", "--to", "b@example.jp", "--subject", "添付"] +
             sum((["--attach", n] for n in names), []), cwd=files)
    raw = sent_one("attachments", p)
    if raw:
        msg = parse(raw)
        parts = list(msg.iter_attachments())
        got = {a.get_filename(): a.get_content_type() for a in parts}
        check("attachments: names and media types", got == names, repr(got))
        for a in parts:
            check("attachment %s: bytes" % a.get_filename(),
                  a.get_payload(decode=True) == open(os.path.join(files, a.get_filename()), "rb").read())

    # Refused, with nothing sent.
    for what, extra in (
            ("a Content-Type field", ["--header", "Content-Type: text/html"]),
            ("a Bcc field", ["--header", "Bcc: spy@example.jp"]),
            ("a field with a line end", ["--header", "X-A: a\r\nBcc: spy@example.jp"]),
            ("an address with a line end", ["--cc", "x@example.jp\r\nBcc: spy@example.jp"]),
            ("an address without a domain", ["--cc", "nobody"]),
            ("an unknown body charset", ["--body-charset", "latin1"])):
        p = tool(smtp + ["--from", "a@example.jp", "--to", "b@example.jp", "--subject", "x"] + extra,
                 cwd=files)
        check("%s is refused: exit 1" % what, p.returncode == 1, "%d %s" % (p.returncode, stderr(p)))
    check("nothing was sent by the refused ones", box.new() == [])

    differential(box, smtp, files, stderr, 12 if WINE else 60)


def main():
    if not has_aiosmtpd():
        print("skipped: needs python3-aiosmtpd (scripts/setup)")
        return SKIP
    shutil.rmtree(WORK, ignore_errors=True)
    path = os.path.join(WORK, "box")
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(path, sub))
    files = os.path.join(WORK, "files")
    os.makedirs(files)
    port = free_port()
    smtp = start_aiosmtpd(WORK, port, path)
    try:
        check("aiosmtpd accepts connections", wait_for_port(port, smtp))
        if not failures:
            run(Box(path), port, files)
    finally:
        stop([smtp])
    print("compose: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
