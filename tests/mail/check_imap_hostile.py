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
WINE = len(COMMAND) > 1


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
    ("a literal of 2^63 bytes", b"* 1 FETCH (UID 7 BODY[] {9223372036854775808}\r\nSubject: x\r\n",
     GOOD_LISTING),
    ("a literal of 2^64-1 bytes",
     b"* 1 FETCH (UID 7 BODY[] {18446744073709551615}\r\nSubject: x\r\n", GOOD_LISTING),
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


class Mailbox:
    """An IMAP server over a folder of messages (UIDs 1 to n, one
    UIDVALIDITY), for one connection after another, that honours SELECT,
    the listing (with RFC822.SIZE when asked), bodies, UID STORE and UID
    EXPUNGE, and logs each command. Hooks turn it hostile:
    on_select(conn) sends before SELECT's reply, listing(conn, tag) answers
    the listing itself, after_bodies(conn) sends after the bodies instead of
    the tagged reply, body(uid, message) gives the literal's bytes."""

    def __init__(self, messages, uidvalidity=5, connections=1, on_select=None, listing=None,
                 after_bodies=None, body=None, named=True, listed_size=None):
        self.named = named  # each body with its UID
        self.listed_size = listed_size or (lambda uid, m: len(m))  # RFC822.SIZE as listed
        self.messages = {i + 1: m for i, m in enumerate(messages)}
        self.uidvalidity = uidvalidity
        self.on_select, self.listing, self.after_bodies, self.body = (
            on_select, listing, after_bodies, body)
        self.log = []
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self.serve, args=(connections,), daemon=True)
        self.thread.start()

    def serve(self, connections):
        self.listener.settimeout(60)
        try:
            for _ in range(connections):
                try:
                    conn, _ = self.listener.accept()
                except OSError:
                    return
                conn.settimeout(20)
                try:
                    self.session(conn)
                except (OSError, ValueError):
                    pass
                finally:
                    conn.close()
        finally:
            self.listener.close()

    def uids(self, text):
        out = set()
        for part in text.split(b","):
            first, _, last = part.partition(b":")
            hi = max(self.messages) if last == b"*" else int(last or first)
            out.update(u for u in range(int(first), hi + 1) if u in self.messages)
        return sorted(out)

    def session(self, conn):
        f = conn.makefile("rb")
        conn.sendall(b"* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN UIDPLUS] ready\r\n")
        marked = set()
        while True:
            line = f.readline()
            if not line:
                return
            line = line.rstrip(b"\r\n")
            self.log.append(line)
            tag, _, command = line.partition(b" ")
            word = command.upper()
            if word.startswith(b"AUTHENTICATE"):
                conn.sendall(tag + b" OK [CAPABILITY IMAP4rev1 UIDPLUS] in\r\n")
            elif word.startswith(b"EXAMINE") or word.startswith(b"SELECT"):
                if self.on_select:
                    self.on_select(conn)
                    return
                conn.sendall(b"* %d EXISTS\r\n* OK [UIDVALIDITY %d] ok\r\n%s OK done\r\n" %
                             (len(self.messages), self.uidvalidity, tag))
            elif word.startswith(b"UID FETCH 1:* "):
                if self.listing:
                    self.listing(conn, tag)
                    continue
                sized = b"RFC822.SIZE" in word
                conn.sendall(b"".join(
                    b"* %d FETCH (UID %d FLAGS (%s)%s)\r\n" % (
                        n + 1, u, b"\\Deleted" if u in marked else b"",
                        b" RFC822.SIZE %d" % self.listed_size(u, self.messages[u]) if sized else b"")
                    for n, u in enumerate(sorted(self.messages))) + tag + b" OK done\r\n")
            elif word.startswith(b"UID FETCH "):
                for u in self.uids(command.split(b" ")[2]):
                    m = self.messages[u]
                    literal = self.body(u, m) if self.body else b"{%d}\r\n%s" % (len(m), m)
                    size = b"RFC822.SIZE %d " % self.listed_size(u, m) \
                        if b"RFC822.SIZE" in word else b""
                    conn.sendall(b"* %d FETCH (%s%sBODY[] %s)\r\n" % (
                        u, b"UID %d " % u if self.named else b"", size, literal))
                if self.after_bodies:
                    self.after_bodies(conn)
                    return
                conn.sendall(tag + b" OK done\r\n")
            elif word.startswith(b"UID STORE "):
                marked.update(self.uids(command.split(b" ")[2]))
                conn.sendall(tag + b" OK done\r\n")
            elif word.startswith(b"UID EXPUNGE "):
                for u in self.uids(command.split(b" ")[2]):
                    if u in marked:
                        del self.messages[u]
                        marked.discard(u)
                conn.sendall(tag + b" OK done\r\n")
            elif word.startswith(b"LOGOUT"):
                conn.sendall(b"* BYE\r\n" + tag + b" OK bye\r\n")
                return
            else:
                conn.sendall(tag + b" BAD what\r\n")

    def commands(self, word):
        return [l.partition(b" ")[2] for l in self.log if l.partition(b" ")[2].upper().startswith(word)]


def fetch(server, maildir, *more):
    """tegamix fetch --imap against `server`: the process, with its seconds."""
    env = dict(os.environ, TEGAMIX_PASSWORD="secret")
    args = COMMAND + ["fetch", "--imap", "127.0.0.1:%d" % server.port, "--user", "u",
                      "--wait-ms", str(WAIT_MS)] + (["--maildir", maildir] if maildir else []) + \
        list(more)
    start = time.monotonic()
    try:
        p = subprocess.run(args, capture_output=True, timeout=120, env=env)
    except subprocess.TimeoutExpired:
        return None
    p.seconds = time.monotonic() - start
    p.err = p.stderr.decode("utf-8", "replace")
    return p


def stored(box):
    """The messages in new/, as the server sent them (they are kept with LF
    line ends)."""
    new = os.path.join(box, "new")
    return sorted(open(os.path.join(new, n), "rb").read().replace(b"\n", b"\r\n")
                  for n in os.listdir(new)) if os.path.isdir(new) else []


def five(name):
    return [b"Subject: %s %d\r\n\r\nbody\r\n" % (name, i) for i in range(1, 6)]


def flood(conn):
    """Untagged lines of 60 KB as fast as they go, for ever."""
    line = b"* OK " + b"x" * 60000 + b"\r\n"
    while True:
        conn.sendall(line)


def drip(conn):
    """About 128 KB a second in short untagged lines, for ever."""
    line = b"* OK " + b"x" * 2000 + b"\r\n"
    while True:
        conn.sendall(line)
        time.sleep(0.015)


def endless_replies():
    """Bytes that keep coming, each wait satisfied: one reply's time ends
    them (five waits), however fast they come, before or after the bodies."""
    for what, kw, stored_after in [
            ("a flood during SELECT", dict(on_select=flood), 0),
            ("a flood after the bodies", dict(after_bodies=flood), 5),
            ("a drip after the bodies", dict(after_bodies=drip), 5)]:
        box = os.path.join(WORK, "endless")
        shutil.rmtree(box, ignore_errors=True)
        s = Mailbox(five(b"m"), **kw)
        p = fetch(s, box)
        if not check("%s: ends" % what, p is not None):
            continue
        check("%s: exit 6" % what, p.returncode == 6, "%d %s" % (p.returncode, p.err[-300:]))
        # Five waits of WAIT_MS make a reply's time; the bound leaves room
        # for a slow machine.
        print("note: %s: %.1f s" % (what, p.seconds))
        check("%s: within its deadline" % what, p.seconds < 30, "%.1f s" % p.seconds)
        check("%s: what came whole is stored, once" % what, len(stored(box)) == stored_after,
              len(stored(box)))


def sizes():
    """What one message may take: what --max-size (or 256 MiB unless it is
    given) leaves on the server, named; a literal longer than that, or than
    twice the size listed, ends the fetch before it fills a disk."""
    def huge(uid, m):
        # Announced as 10^14 bytes, then sent as fast as it goes.
        return b"{100000000000000}\r\n" + b"x" * (1 << 20) * 8

    def listed(uid, m):
        return 300_000_000 if uid == 2 else len(m)

    for what, kw, more, code, count, words in [
            ("a literal of 10^14 bytes", dict(body=huge), [], 6, 0,
             "message UID 1 comes with a body of 100000000000000 bytes"),
            ("a message listed as 300 MB", dict(listed_size=listed), [], 0, 4,
             "message UID 2 in INBOX is 300000000 bytes, more than the 256 MiB"),
            ("a message listed as 300 MB, --max-size 1G", dict(listed_size=listed),
             ["--max-size", "1G"], 0, 5, ""),
            ("--max-size 10", {}, ["--max-size", "10"], 0, 0,
             "message UID 5 in INBOX is 22 bytes, more than --max-size"),
            ("a body longer than twice its listed size", dict(
                listed_size=lambda uid, m: 3,
                body=lambda uid, m: b"{70000}\r\n" + b"y" * 70000), [], 6, 0,
             "message UID 1 comes with a body of 70000 bytes, more than the 65542")]:
        box = os.path.join(WORK, "sizes")
        shutil.rmtree(box, ignore_errors=True)
        s = Mailbox(five(b"m"), **kw)
        p = fetch(s, box, *more)
        if not check("%s: ends" % what, p is not None):
            continue
        check("%s: exit %d" % (what, code), p.returncode == code, "%d %s" % (p.returncode, p.err))
        check("%s: %d stored" % (what, count), len(stored(box)) == count, len(stored(box)))
        check("%s: said %r" % (what, words), words in p.err, p.err)
        check("%s: within seconds" % what, p.seconds < 30, p.seconds)
        tmp = os.path.join(box, "tmp")
        check("%s: nothing left in tmp/" % what, not os.path.isdir(tmp) or not os.listdir(tmp))


def empty_listing():
    """A listing that says nothing once forgets nothing: three runs, the
    second against an empty listing, store each message once."""
    def nothing(conn, tag):
        conn.sendall(tag + b" OK done\r\n")
    box = os.path.join(WORK, "empty")
    shutil.rmtree(box, ignore_errors=True)
    counts = []
    s = Mailbox(five(b"m"), connections=3)
    for listing in (None, nothing, None):
        s.listing = listing
        p = fetch(s, box)
        check("an empty listing: each run exits 0", p is not None and p.returncode == 0,
              p.err if p else "hang")
        counts.append(len(stored(box)))
    check("an empty listing: 5, 5, 5 messages stored", counts == [5, 5, 5], counts)


def two_servers():
    """Two servers on one host, the same UIDVALIDITY and UIDs: what is stored
    from the first proves nothing for the second, whose --delete expunges
    only what this run stored from it. A record from before the port was
    part of its key is no proof either."""
    box = os.path.join(WORK, "two")
    shutil.rmtree(box, ignore_errors=True)
    a = Mailbox(five(b"from a"))
    p = fetch(a, box)
    check("two servers: the first fetched", p is not None and p.returncode == 0,
          p.err if p else "hang")
    b = Mailbox(five(b"from b"))
    p = fetch(b, box, "--delete")
    check("two servers: the second fetched with --delete", p is not None and p.returncode == 0,
          p.err if p else "hang")
    check("two servers: all ten messages stored", stored(box) == sorted(five(b"from a") +
                                                                        five(b"from b")),
          len(stored(box)))
    words = [l.partition(b" ")[2] for l in b.log]
    fetched = [i for i, w in enumerate(words) if w.startswith(b"UID FETCH 1:5 ")]
    expunged = [i for i, w in enumerate(words) if w.startswith(b"UID EXPUNGE")]
    check("two servers: the second's five expunged, after their bodies came",
          fetched and len(expunged) == 1 and fetched[0] < expunged[0] and
          words[expunged[0]] == b"UID EXPUNGE 1:5" and not b.messages, "%s" % b.log)
    # A record without the port: the messages are fetched again, not taken
    # for stored, before any is expunged.
    old = os.path.join(WORK, "old")
    shutil.rmtree(old, ignore_errors=True)
    for d in ("new", "cur", "tmp"):
        os.makedirs(os.path.join(old, d))
    with open(os.path.join(old, "tegamix-uids"), "wb") as f:
        f.write(b"".join(b"imap%%20u@127.0.0.1%%20INBOX 5:%d\n" % i for i in range(1, 6)))
    c = Mailbox(five(b"from c"))
    p = fetch(c, old, "--delete")
    check("an old record: exit 0", p is not None and p.returncode == 0, p.err if p else "hang")
    check("an old record: each message stored before it is expunged",
          stored(old) == sorted(five(b"from c")) and not c.messages, len(stored(old)))


def folders(greeting, replies, *more, env=None):
    """tegamix folders against a scripted server: the process and the log."""
    port, t, log = scripted(greeting, {b"LOGOUT": b"* BYE\r\nTAG OK bye\r\n", **replies})
    env = env or dict(os.environ, TEGAMIX_PASSWORD="secret")
    start = time.monotonic()
    try:
        p = subprocess.run(COMMAND + ["folders", "--imap", "127.0.0.1:%d" % port, "--user", "u"] +
                           list(more), capture_output=True, timeout=60, env=env)
    except subprocess.TimeoutExpired:
        p = None
    t.join(5)
    if p:
        p.seconds = time.monotonic() - start
        p.err = p.stderr.decode("utf-8", "replace")
    return p, log


def small_faults():
    hello = b"* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] hi\r\n"
    in_ok = {b"AUTHENTICATE": b"TAG OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] in\r\n"}
    # A folder name that is no modified UTF-7, with the byte that some
    # terminals take for the start of a control sequence.
    p, _ = folders(hello, {**in_ok, b"LIST": b'* LIST () "/" {6}\r\na\x9b31mb\r\nTAG OK done\r\n'})
    check("a folder name with a raw 0x9B: listed, exit 0", p is not None and p.returncode == 0,
          p and p.err)
    check("a folder name with a raw 0x9B: the byte is not shown",
          p is not None and b"\x9b" not in p.stdout + p.stderr and b"a?31mb" in p.stdout,
          p and p.stdout)
    # Bytes after the go-ahead to STARTTLS: no connection secure enough (3),
    # as over POP3 and SMTP.
    p, log = folders(b"* OK [CAPABILITY IMAP4rev1 STARTTLS AUTH=PLAIN] hi\r\n",
                     {b"STARTTLS": b"TAG OK go ahead\r\n* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] x\r\n"})
    check("bytes after the go-ahead to STARTTLS: exit 3", p is not None and p.returncode == 3,
          p and "%d %s" % (p.returncode, p.err))
    check("bytes after the go-ahead to STARTTLS: no password sent",
          not any(b"AUTHENTICATE" in l or b"LOGIN" in l for l in log), log)
    # A body without its UID: which message it is cannot be told, so it is
    # not stored, and the run does not pass for complete.
    box = os.path.join(WORK, "nameless")
    shutil.rmtree(box, ignore_errors=True)
    s = Mailbox(five(b"m"), named=False)
    p = fetch(s, box)
    check("bodies without their UIDs: exit 6", p is not None and p.returncode == 6,
          p and "%d %s" % (p.returncode, p.err))
    check("bodies without their UIDs: said, each line ended",
          p is not None and "without its UID" in p.err and "?)done" not in p.err and
          p.err.endswith("\n"), p and p.err)
    check("bodies without their UIDs: nothing stored", stored(box) == [], len(stored(box)))
    if WINE:
        return
    # The password command does not see the password of the environment.
    seen = os.path.join(WORK, "environment")
    p, _ = folders(hello, {**in_ok, b"LIST": b'* LIST () "/" INBOX\r\nTAG OK done\r\n'},
                   "--password-command", "env > '%s'; echo pw" % seen)
    check("the password command: run, exit 0", p is not None and p.returncode == 0, p and p.err)
    check("the password command: no TEGAMIX_PASSWORD in its environment",
          os.path.exists(seen) and b"TEGAMIX_PASSWORD" not in open(seen, "rb").read())
    # A FIFO for a password file would wait for a writer for ever.
    fifo = os.path.join(WORK, "fifo")
    os.mkfifo(fifo, 0o600)
    p, log = folders(hello, in_ok, "--password-file", fifo)
    check("a FIFO as the password file: refused at once (exit 1)",
          p is not None and p.returncode == 1 and "not a regular file" in p.err and
          p.seconds < 20, p and "%d %s" % (p.returncode, p.err))


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    refusals()
    small_faults()
    endless_replies()
    sizes()
    empty_listing()
    two_servers()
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
