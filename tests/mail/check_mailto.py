#!/usr/bin/env python3
"""tegamix send with a mailto: URL against Debian's aiosmtpd on loopback,
read back by Python's email package: recipients before "?" and in cc= and
bcc= (the envelope alone for bcc), a subject and a body in percent-encoded
UTF-8 (件名, こんにちは), a field of the URL's own, and the URLs refused:
a smuggled line end, a field the tool writes itself, a subject given twice.

Usage: check_mailto.py WORK_DIR [EMULATOR...] TEGAMIX
Exits 77 (skipped) when aiosmtpd is not installed."""
import email
import email.policy
import os
import re
import shutil
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402
from servers import free_port, has_aiosmtpd, start_aiosmtpd, stop, wait_for_port  # noqa: E402

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
WINE = len(COMMAND) > 1
TERMINAL = "cp932" if WINE else "utf-8"
SKIP = 77


def tool(args):
    return subprocess.run(COMMAND + args, capture_output=True, timeout=60)


def arrival(name):
    """A Maildir name's time in seconds and microseconds: in the same second
    M999 comes before M1000, which sorting the names as text would turn."""
    m = re.match(r"(\d+)\.M(\d+)P", name)
    return (int(m.group(1)), int(m.group(2)), name) if m else (0, 0, name)


def stored(box):
    new = os.path.join(box, "new")
    return [open(os.path.join(new, n), "rb").read() for n in sorted(os.listdir(new), key=arrival)] \
        if os.path.isdir(new) else []


def main():
    if not has_aiosmtpd():
        print("skipped: needs aiosmtpd (scripts/setup)")
        return SKIP
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    port, box = free_port(), os.path.join(WORK, "box")
    server = start_aiosmtpd(WORK, port, box)
    try:
        if not check("aiosmtpd is up", wait_for_port(port, server)):
            return 1
        send = ["send", "--smtp", "127.0.0.1:%d" % port, "--from", "taro@example.jp"]
        body = "こんにちは。\n来週の件です。\n"
        url = ("mailto:bob@example.jp,carol@example.jp?subject=" + urllib.parse.quote("件名") +
               "&cc=dan@example.jp&bcc=eve@example.jp&keywords=" + urllib.parse.quote("会議") +
               "&body=" + urllib.parse.quote(body))
        p = tool(send + [url])
        check("send mailto: exit 0", p.returncode == 0, p.stderr.decode(TERMINAL, "replace"))
        got = stored(box)
        check("one message stored", len(got) == 1, str(len(got)))
        if got:
            msg = email.message_from_bytes(got[0], policy=email.policy.default)
            check("the subject is 件名", str(msg["Subject"]) == "件名", repr(str(msg["Subject"])))
            check("To holds both addresses",
                  [a.addr_spec for a in msg["To"].addresses] == ["bob@example.jp",
                                                                 "carol@example.jp"],
                  str(msg["To"]))
            check("Cc holds dan", str(msg["Cc"]) == "dan@example.jp", str(msg["Cc"]))
            named = [l for l in got[0].split(b"\n\n")[0].split(b"\n")
                     if not l.startswith((b"X-RcptTo:", b"X-MailFrom:", b"X-Peer:"))]
            check("no header names the bcc", not any(b"eve@" in l for l in named), str(named))
            rcpt = msg["X-RcptTo"] or ""
            check("the envelope holds all four", all(a in rcpt for a in (
                "bob@example.jp", "carol@example.jp", "dan@example.jp", "eve@example.jp")), rcpt)
            check("the URL's own field", str(msg["Keywords"]) == "会議", repr(str(msg["Keywords"])))
            text = msg.get_content().replace("\r\n", "\n")
            check("the body is the URL's", text == body, repr(text))
        if not WINE:
            p = tool(send + ["mailto:bob@example.jp?subject=生の件名&body=raw"])
            got = stored(box)
            check("raw UTF-8 in the URL: exit 0, the subject read", p.returncode == 0 and
                  len(got) == 2 and
                  str(email.message_from_bytes(got[1], policy=email.policy.default)["Subject"])
                  == "生の件名", p.stderr.decode(TERMINAL, "replace"))
        before = len(stored(box))
        for what, args in (
                ("a line end smuggled into the subject",
                 ["mailto:bob@example.jp?subject=a%0D%0ABcc:%20mallory@example.jp"]),
                ("a field the tool writes", ["mailto:bob@example.jp?from=mallory@example.jp"]),
                ("subject= beside --subject", ["--subject", "x", "mailto:bob@example.jp?subject=y"]),
                ("escapes that are not UTF-8", ["mailto:bob@example.jp?subject=%FF"]),
                ("an argument that is no URL", ["bob@example.jp"])):
            p = tool(send + args)
            check(what + ": refused (exit 1), nothing sent",
                  p.returncode == 1 and len(stored(box)) == before,
                  "%d %s" % (p.returncode, p.stderr.decode(TERMINAL, "replace")))
    finally:
        stop([server])
    print("mailto: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
