#!/usr/bin/env python3
"""tegamix fetch --imap against scripted IMAP servers on loopback that turn
hostile when the messages are asked for: a literal of impossible length, a
body cut short, a line without end, a goodbye in the middle, a listing too
big to hold, untagged replies that never end though each comes in time.
Each run ends with exit 6 within its bounds, and leaves
nothing behind: no message in new/, no file in tmp/, no UID recorded.

Usage: check_imap_hostile.py WORK_DIR [EMULATOR...] TEGAMIX"""
import os
import shutil
import socket
import subprocess
import sys
import threading
import time

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
failures = 0


def check(what, ok, detail=""):
    global failures
    if not ok:
        failures += 1
        print("FAIL: %s %s" % (what, detail))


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


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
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
    print("imap hostile: %d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
