#!/usr/bin/env python3
"""The tegamix command as a user runs it: filters byte for byte, whole
streams of any size, and its help, errors and exit codes."""
import base64
import binascii
import subprocess
import sys

VERSION = sys.argv[1]  # the project's version
COMMAND = sys.argv[2:]  # the program, behind its emulator when cross-built
failures = 0


def run(args, data=b""):
    p = subprocess.run(COMMAND + args, input=data, capture_output=True)
    return p.returncode, p.stdout, p.stderr


def check(what, ok):
    global failures
    if not ok:
        failures += 1
        print("FAIL: " + what)


# A letter in Shift_JIS: kanji, kana, half-width katakana, CR LF and LF lines.
letter = ("件名: 打ち合わせ\r\n\r\n山田様\nｶﾞｲﾄﾞﾌﾞｯｸをお持ちください。\r\n" * 500).encode("cp932")

code, jis, _ = run(["shift2jis"], letter)
check("shift2jis exits 0", code == 0)
check("shift2jis output is 7-bit", all(b < 0x80 for b in jis))
check("half-width katakana folded", "ガイドブック".encode("iso2022_jp")[3:-3] in jis)
code, back, _ = run(["jis2shift"], jis)
folded = letter.decode("cp932").replace("ｶﾞｲﾄﾞﾌﾞｯｸ", "ガイドブック").encode("cp932")
check("jis2shift gives the letter back, katakana folded", code == 0 and back == folded)

code, utf8, _ = run(["shift2utf"], letter)
check("shift2utf", code == 0 and utf8 == letter.decode("cp932").encode("utf-8"))
code, shift, _ = run(["utf2shift"], utf8)
check("utf2shift", code == 0 and shift == letter)

# Base64 over many blocks: one unbroken stream of 76-column lines.
blob = bytes(range(1, 256)) * 1000
code, b64, _ = run(["bencode"], blob)
expected = b"\r\n".join(base64.encodebytes(blob).split(b"\n")).rstrip(b"\r\n")
check("bencode is one stream of CR LF lines", code == 0 and b64.rstrip(b"\r\n") == expected)
code, raw, _ = run(["bdecode"], b64)
check("bdecode round trip", code == 0 and raw == blob)

code, qp, _ = run(["qencode"], letter)
check("qencode lines within 76 columns", code == 0 and max(len(l) for l in qp.split(b"\r\n")) <= 76)
check("qencode decodes back", binascii.a2b_qp(qp.replace(b"=\r\n", b"")) == letter)
code, plain, _ = run(["qdecode"], qp)
check("qdecode round trip", code == 0 and plain == letter)

header = b"Subject: =?ISO-2022-JP?B?" + base64.b64encode("打ち合わせ".encode("iso2022_jp")) + b"?=\r\n"
code, out, _ = run(["subheader"], header * 3)
check("subheader keeps each line end", code == 0 and out == ("Subject: 打ち合わせ\r\n" * 3).encode("cp932"))

# The careful header decoding of decode, beside the library's own: words as
# Python's email writes them (lower-case charset and letter).
python_made = b"Subject: =?utf-8?b?" + base64.b64encode("打ち合わせ".encode()) + b"?=\n"
code, out, _ = run(["header"], python_made * 2)
check("header decodes Python-made words", code == 0 and out == ("Subject: 打ち合わせ\n" * 2).encode("cp932"))
check("bencode ends its last line", b64.endswith(b"\r\n") and run(["bencode"], b"abc")[1] == b"YWJj\r\n")
for name in ("shift2jis", "bdecode", "subheader", "header"):
    code, out, err = run([name, "--help"])
    check("%s --help exits 0 and shows its usage" % name,
          code == 0 and out.startswith(b"usage: tegamix " + name.encode()) and not err)

code, out, _ = run(["--help"])
check("--help exits 0 and lists the functions", code == 0 and b"shift2jis" in out and b"subheader" in out)
code, out, _ = run(["--version"])
check("--version prints the version and exits 0",
      code == 0 and out.replace(b"\r\n", b"\n") == b"tegamix " + VERSION.encode() + b"\n")
code, _, err = run(["nosuchfunction"])
check("an unknown function exits 1 and says so", code == 1 and b"unknown function" in err)
code, _, _ = run([])
check("no function exits 1", code == 1)
code, _, err = run(["jis2shift"], b"ab\0cd")
check("a NUL byte in the input exits 2 and says so", code == 2 and b"NUL" in err)
code, out, err = run(["bdecode"], base64.b64encode(b"ab\0cd"))
check("a zero byte that ends the result is warned of", code == 0 and out == b"ab" and b"zero byte" in err)
code, out, _ = run(["jis2shift"], b"")
check("empty input gives empty output", code == 0 and out == b"")

# One call on the whole text, whatever the lines: an escape that runs across
# a line end decodes as the library decodes it in one piece.
import os  # noqa: E402
import tempfile  # noqa: E402

code, out, _ = run(["qdecode"], b"ab=41=\n=42cd\n")
check("qdecode of escapes across lines is one call's result", code == 0 and out == b"abAM42cd\n")
# ESC $ B stays in force across the line end: the LF and the next byte form a pair.
code, out, _ = run(["jis2shift"], b"\x1b$B$\"\n$\x1b(B")
check("jis2shift keeps two-byte mode across a line end", code == 0 and out == b"\x82\xa0\x75\xa2")
b64 = base64.b64encode(b"abcdefgh")
code, out, _ = run(["bdecode"], b64[:5] + b"\n" + b64[5:] + b"\n")
check("bdecode of groups cut by a line end", code == 0 and out == b"abcdefgh")

# File arguments, one after the other, and "-" for standard input.
with tempfile.TemporaryDirectory() as d:
    a, b = os.path.join(d, "a"), os.path.join(d, "b")
    open(a, "wb").write("あ".encode("cp932"))
    open(b, "wb").write("い".encode("cp932"))
    code, out, _ = run(["shift2utf", a, "-", b], "と".encode("cp932"))
    check("files and standard input in order", code == 0 and out == "あとい".encode())
    code, _, err = run(["shift2utf", os.path.join(d, "missing")])
    check("a missing file exits 2 and says so", code == 2 and b"cannot read" in err)

# A write error says so, small or large.
if os.path.exists("/dev/full") and len(COMMAND) == 1:
    for size in (10, 1 << 20):
        with open("/dev/full", "wb") as full:
            p = subprocess.run(COMMAND + ["jis2shift"], input=b"a" * size, stdout=full,
                               stderr=subprocess.PIPE)
        check("a write error of %d bytes exits 2 and says so" % size,
              p.returncode == 2 and b"writing standard output failed" in p.stderr)

# tegamix connect against a loopback server that this check runs.
import socket
import threading


def serve_once(script):
    """Listens on 127.0.0.1; for its one connection, sends the greeting,
    reads one line and answers with what came (prefixed), then closes."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    got = {}

    def run_server():
        conn, _ = listener.accept()
        conn.sendall(script["greeting"])
        data = b""
        while not data.endswith(b"\r\n"):
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
        got["line"] = data
        conn.sendall(script["prefix"] + data)
        # A close with bytes still unread would reset the connection, and a
        # reset may overtake the reply: end the sending side, and close only
        # once the client has gone.
        conn.shutdown(socket.SHUT_WR)
        conn.settimeout(30)
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass
        conn.close()
        listener.close()

    t = threading.Thread(target=run_server, daemon=True)
    t.start()
    return listener.getsockname()[1], t, got


port, t, got = serve_once({"greeting": b"+OK hello\r\n", "prefix": b"got: "})
p = subprocess.run(COMMAND + ["connect", "127.0.0.1:%d" % port, "--member", "recvjisoneline"],
                   input="HELO あ\n".encode("cp932"), capture_output=True, timeout=60)
t.join(10)
check("connect sends the line as ISO-2022-JP with CR LF",
      got.get("line") == "HELO あ\r\n".encode("iso2022_jp"))
check("connect prints the lines through the member and exits 0 when the server closes",
      p.returncode == 0 and p.stdout == "+OK hello\ngot: HELO あ\n".encode("cp932"))

port, t, got = serve_once({"greeting": b"+OK\r\n", "prefix": b""})
p = subprocess.run(COMMAND + ["connect", "localhost:%d" % port, "--base64"],
                   input="あ\r\n".encode("cp932"), capture_output=True, timeout=60)
t.join(10)
check("connect --base64 sends the base64 of the ISO-2022-JP line, then CR LF",
      got.get("line") == base64.b64encode("あ".encode("iso2022_jp")) + b"\r\n")

closed = socket.socket()
closed.bind(("127.0.0.1", 0))
closed_port = closed.getsockname()[1]
closed.close()
code, _, err = run(["connect", "127.0.0.1:%d" % closed_port])
check("a refused connection exits 3 and says so", code == 3 and b"refused" in err)
code, _, err = run(["connect", "x" * 70 + ".invalid:110"])
check("an unknown host exits 3 and says so", code == 3 and b"unknown host" in err)
code, _, _ = run(["connect", "127.0.0.1"])
check("connect without a port exits 1", code == 1)
code, _, _ = run(["connect", "127.0.0.1:110", "--member", "nosuch"])
check("connect with an unknown member exits 1", code == 1)

# Every command reads its options the same way: a repeat, a conflict, a
# number out of its range and a malformed server are usage errors, told
# before anything is done.
for args, why in [
    (["send", "--smtp", "127.0.0.1:1", "--from", "a@x", "--from", "b@x", "--to", "c@x"], b"twice"),
    (["decode", "--utf8", "--sjis"], b"exclude each other"),
    (["fetch", "--pop3", "127.0.0.1:1", "--user", "u", "--timeout", "10"], b"30 to 300"),
    (["send", "--smtp", "127.0.0.1:1", "--from", "a@x", "--to", "c@x", "--timeout", "30x"], b"30 to 300"),
    (["connect", "127.0.0.1:1", "--timeout", "301"], b"30 to 300"),
    (["send", "--smtp", "[::1:25", "--from", "a@x", "--to", "c@x"], b"bracket"),
    (["send", "--smtp", "127.0.0.1:99999", "--from", "a@x", "--to", "c@x"], b"65535"),
    (["upload", "127.0.0.1:1"], b"FILE"),
    (["save", "a", "b"], b"one more argument"),
]:
    code, _, err = run(args)
    check("%s: exit 1, saying %r" % (" ".join(args), why), code == 1 and why in err)
for name in ["decode", "send", "fetch", "connect", "upload", "save"]:
    code, out, err = run([name, "--help"])
    check("%s --help exits 0 with its usage (exit %d, %r, %r)" % (name, code, out[:40], err[-200:]),
          code == 0 and out.startswith(b"usage: tegamix " + name.encode()))
if os.path.exists("/dev/full") and len(COMMAND) == 1:
    for args in (["--help"], ["--version"], ["send", "--help"]):
        with open("/dev/full", "wb") as full:
            p = subprocess.run(COMMAND + args, stdout=full, stderr=subprocess.PIPE)
        check("%s into a full disk exits 2" % " ".join(args), p.returncode == 2)

print("cli: %d failed" % failures)
sys.exit(1 if failures else 0)
