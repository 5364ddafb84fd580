#!/usr/bin/env python3
"""tegamix fetch --imap against scripted IMAP servers on loopback that turn
hostile when the messages are asked for: a literal of impossible length, a
body cut short, a line without end, a goodbye in the middle, a listing too
big to hold, untagged replies that never end though each comes in time.
Each run ends with exit 6 within its bounds, and leaves
nothing behind: no message in new/, no file in tmp/, no UID recorded.

Then servers that must get no password: one that logs in at once (PREAUTH)
over plain where --starttls is required, and one that disables LOGIN and
offers no AUTHENTICATE PLAIN; and one whose login reply tells no
capabilities, which are then asked for.

Usage: check_imap_hostile.py WORK_DIR [EMULATOR...] TEGAMIX"""
import os
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]


GOOD_LISTING = b"* 1 FETCH (UID 7 FLAGS ())\r\n"
WAIT_MS = 300  # each wait of the command (--wait-ms); a reply's time is five of them


def chatter(conn):
    """An untagged reply every third of a wait, for ever."""
    while True:
        conn.sendall(b"* OK still here\r\n")
        time.sleep(WAIT_MS / 3000)

# What the server sends instead of the body, and what it sends for the
# listing of the folder.
SCENARIOS = [
    ("a literal of impossible length",
     b"* 1 FETCH (UID 7 BODY[] {99999999999999999999999})\r\n", GOOD_LISTING),
    ("a body cut short", b"* 1 FETCH (UID 7 BODY[] {100000}\r\n" + b"Subject: x\r\n" * 100,
     GOOD_LISTING),
    ("a body whose response never ends", b"* 1 FETCH (UID 7 BODY[] {5}\r\nabcde" + b"x" * 3000000,
     GOOD_LISTING),
    ("a line without end", b"* 1 FETCH (UID 7 " + b"x" * 3000000, GOOD_LISTING),
    ("a goodbye instead of the body", b"* BYE going away\r\n", GOOD_LISTING),
    ("a listing literal too big to hold", None,
     b"* 1 FETCH (UID 7 X {900000000}\r\n" + b"y" * 100000),
    ("untagged replies without end", chatter, GOOD_LISTING),
]


def serve(listener, body, listing):
    conn, _ = listener.accept()
    conn.settimeout(20)
    f = conn.makefile("rb")
    try:
        conn.sendall(b"* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN UIDPLUS] ready\r\n")
        while True:
            line = f.readline()
            if not line:
                return
            tag, _, command = line.rstrip(b"\r\n").partition(b" ")
            word = command.upper()
            if word.startswith(b"AUTHENTICATE"):
                conn.sendall(tag + b" OK [CAPABILITY IMAP4rev1 UIDPLUS] in\r\n")
            elif word.startswith(b"EXAMINE"):
                conn.sendall(b"* 1 EXISTS\r\n* OK [UIDVALIDITY 5] ok\r\n" + tag + b" OK [READ-ONLY] done\r\n")
            elif word.startswith(b"UID FETCH 1:*"):
                conn.sendall(listing + (tag + b" OK done\r\n" if listing == GOOD_LISTING else b""))
                if listing != GOOD_LISTING:
                    return
            elif word.startswith(b"UID FETCH"):
                if callable(body):
                    body(conn)
                else:
                    conn.sendall(body)
                return
            elif word.startswith(b"LOGOUT"):
                conn.sendall(b"* BYE\r\n" + tag + b" OK bye\r\n")
                return
            else:
                conn.sendall(tag + b" BAD what\r\n")
    except OSError:
        pass
    finally:
        conn.close()


def scripted(greeting, replies):
    """A server that greets, then answers each command by its first word from
    `replies` (BAD when none is there), logging what it is sent; a line that
    is no command (the answer to a go-ahead) completes the command before."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    log = []

    def run():
        conn, _ = listener.accept()
        conn.settimeout(20)
        f = conn.makefile("rb")
        last = b"*"
        try:
            conn.sendall(greeting)
            while True:
                line = f.readline()
                if not line:
                    return
                log.append(line.rstrip(b"\r\n"))
                tag, _, command = line.rstrip(b"\r\n").partition(b" ")
                if not command:
                    conn.sendall(last + b" OK done\r\n")
                    continue
                last = tag
                word = command.split(b" ")[0].upper()
                conn.sendall(replies.get(word, b"").replace(b"TAG", tag) or tag + b" BAD what\r\n")
                if word == b"LOGOUT":
                    return
        except OSError:
            pass
        finally:
            conn.close()
            listener.close()

    t = threading.Thread(target=run, daemon=True)
    t.start()
    return listener.getsockname()[1], t, log


def refusals():
    env = dict(os.environ, TEGAMIX_PASSWORD="secret")
    for what, greeting, args, code in [
            ("PREAUTH where --starttls is required", b"* PREAUTH [CAPABILITY IMAP4rev1] hi\r\n",
             ["--starttls"], 3),
            ("LOGINDISABLED without AUTHENTICATE PLAIN",
             b"* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=GSSAPI] hi\r\n", [], 4)]:
        port, t, log = scripted(greeting, {b"LOGOUT": b"* BYE\r\nTAG OK bye\r\n"})
        p = subprocess.run(COMMAND + ["folders", "--imap", "127.0.0.1:%d" % port, "--user", "u"] +
                           args, capture_output=True, timeout=120, env=env)
        t.join(30)
        err = p.stderr.decode("utf-8", "replace")
        check("%s: exit %d, said" % (what, code), p.returncode == code and "tegamix folders:" in err,
              "%d %s" % (p.returncode, err))
        check("%s: no password sent" % what,
              not any(l.split(b" ")[1:2] in ([b"LOGIN"], [b"AUTHENTICATE"]) for l in log), str(log))
    port, t, log = scripted(b"* OK hi\r\n", {
        b"CAPABILITY": b"* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\nTAG OK done\r\n",
        b"AUTHENTICATE": b"+ \r\n",
        b"LIST": b'* LIST () "/" INBOX\r\nTAG OK done\r\n',
        b"LOGOUT": b"* BYE\r\nTAG OK bye\r\n"})
    p = subprocess.run(COMMAND + ["folders", "--imap", "127.0.0.1:%d" % port, "--user", "u"],
                       capture_output=True, timeout=120, env=env)
    t.join(30)
    words = [l.split(b" ")[1] for l in log if b" " in l]
    check("a login that tells no capabilities: they are asked for again",
          p.returncode == 0 and words[:2] == [b"CAPABILITY", b"AUTHENTICATE"] and
          words[2:4] == [b"CAPABILITY", b"LIST"], "%d %s %s" % (p.returncode, log, p.stderr))


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    refusals()
    for n, (what, body, listing) in enumerate(SCENARIOS):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        t = threading.Thread(target=serve, args=(listener, body, listing), daemon=True)
        t.start()
        maildir = os.path.join(WORK, "box%d" % n)
        env = dict(os.environ, TEGAMIX_PASSWORD="secret")
        try:
            p = subprocess.run(COMMAND + ["fetch", "--imap", "127.0.0.1:%d" % port, "--user", "u",
                                          "--maildir", maildir, "--wait-ms", str(WAIT_MS)],
                               capture_output=True, timeout=120, env=env)
            code, err = p.returncode, p.stderr.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            code, err = None, "no end within 120 s"
        t.join(30)
        listener.close()
        check("%s: exit 6" % what, code == 6, "%s %s" % (code, err[-300:]))
        check("%s: a reason given" % what, "tegamix fetch:" in err, err[-300:])
        left = [os.path.join(d, n) for d in ("new", "tmp", "cur")
                for n in os.listdir(os.path.join(maildir, d))] \
            if os.path.isdir(os.path.join(maildir, "new")) else []
        check("%s: no message left in the Maildir" % what, not left, str(left))
        record = os.path.join(maildir, "tegamix-uids")
        check("%s: no UID recorded" % what,
              not os.path.exists(record) or b"5:7" not in open(record, "rb").read())
    print("imap hostile: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
