#!/usr/bin/env python3
"""tegamix fetch against scripted POP3 servers on loopback, one for each way
a fetch could lose, alter or duplicate mail: an output that fails, zero
bytes, a stall inside a line, lines of any length, repeated and interrupted
runs, the order of syncing and deleting, endless and trickling replies, a
QUIT that keeps the deletions, and the permissions of what is stored. And
tegamix connect against a line too long for the library and a server that
trickles.

Each server runs in a thread, logs the commands it gets, and gives up after
its own time limit; every run of the tool is bounded too. Short waits come
from the command's test option --wait-ms.

Usage: check_fetch_faults.py WORK_DIR [EMULATOR...] TEGAMIX"""
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import threading
import time

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
WINE = len(COMMAND) > 1
failures = 0

EXIT_LOCAL, EXIT_BROKEN, EXIT_NOT_DELETED = 2, 6, 7
WAIT_MS = 400          # each wait of the tool in these tests
RSS_BOUND_KB = 64 * 1024
# ThreadSanitizer keeps several shadow bytes for each byte: no bound holds.
# AddressSanitizer adds its shadow and quarantine: the bound is doubled.
with open(COMMAND[-1], "rb") as tool:
    binary = tool.read()
    THREAD_SANITIZED = b"__tsan_init" in binary
    if b"__asan_init" in binary:
        RSS_BOUND_KB *= 2


def check(what, ok, detail=""):
    global failures
    if not ok:
        failures += 1
        print("FAIL: %s %s" % (what, str(detail)[:600]))


class Pop3:
    """A POP3 server for one or more connections (one after the other).

    messages: the messages as stored (LF line ends); the server sends them
    with CR LF and dot-stuffed unless `retr` replaces the sending.
    retr(n, conn) sends the reply to RETR n itself (status line included)."""

    def __init__(self, messages=(), uidl=True, quit_reply=b"+OK bye\r\n", greeting=None,
                 retr=None, listing=None, stat=None, connections=1, limit=60):
        self.messages = list(messages)
        self.uidl = uidl
        self.quit_reply = quit_reply
        self.greeting = greeting
        self.retr = retr
        self.listing = listing
        self.stat = stat
        self.log = []
        self.deleted = set()
        self.uid = lambda i: b"uid-%d" % i
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.limit = limit
        self.thread = threading.Thread(target=self.serve, args=(connections,), daemon=True)
        self.thread.start()

    def serve(self, connections):
        self.sock.settimeout(self.limit)
        try:
            for _ in range(connections):
                try:
                    conn, _ = self.sock.accept()
                except OSError:
                    return
                conn.settimeout(self.limit)
                try:
                    self.session(conn)
                except (OSError, ValueError):
                    pass
                finally:
                    conn.close()
        finally:
            self.sock.close()

    @staticmethod
    def wire(message):
        lines = message.split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()
        return b"".join((b"." + l if l.startswith(b".") else l) + b"\r\n" for l in lines)

    def session(self, conn):
        f = conn.makefile("rb")
        if self.greeting is not None:
            self.greeting(conn)
            return
        conn.sendall(b"+OK ready\r\n")
        marked = set()
        while True:
            line = f.readline()
            if not line:
                return
            self.log.append(line.rstrip(b"\r\n"))
            words = line.split()
            cmd = words[0].upper() if words else b""
            live = [i for i in range(1, len(self.messages) + 1) if i not in self.deleted]
            if cmd == b"STAT":
                conn.sendall(self.stat or b"+OK %d %d\r\n" % (len(live), sum(
                    len(self.messages[i - 1]) for i in live)))
            elif cmd == b"LIST":
                if self.listing:
                    self.listing(conn)
                    continue
                conn.sendall(b"+OK\r\n" + b"".join(b"%d %d\r\n" % (i, len(self.wire(
                    self.messages[i - 1]))) for i in live) + b".\r\n")
            elif cmd == b"UIDL":
                if not self.uidl:
                    conn.sendall(b"-ERR no such command\r\n")
                    continue
                conn.sendall(b"+OK\r\n" + b"".join(b"%d %s\r\n" % (i, self.uid(i)) for i in live) +
                             b".\r\n")
            elif cmd == b"RETR":
                n = int(words[1])
                if self.retr:
                    self.retr(n, conn)
                    continue
                conn.sendall(b"+OK\r\n" + self.wire(self.messages[n - 1]) + b".\r\n")
            elif cmd == b"CAPA":
                conn.sendall(b"-ERR no such command\r\n")  # a server from before CAPA
            elif cmd == b"DELE":
                marked.add(int(words[1]))
                conn.sendall(b"+OK marked\r\n")
            elif cmd == b"QUIT":
                conn.sendall(self.quit_reply)
                if self.quit_reply.startswith(b"+OK"):
                    self.deleted |= marked
                return
            else:
                conn.sendall(b"+OK\r\n")

    def commands(self, word):
        return [l for l in self.log if l.upper().startswith(word)]


def fetch(server, *more, stdout=subprocess.PIPE, strace=None):
    args = COMMAND + ["fetch", "--pop3", "127.0.0.1:%d" % server.port, "--user", "u",
                      "--wait-ms", str(WAIT_MS)] + list(more)
    if strace:
        args = ["strace", "-f", "-qq", "-o", strace, "-e",
                "trace=fsync,fdatasync,link,linkat,rename,renameat,renameat2,sendto,write"] + args
    env = dict(os.environ, TEGAMIX_PASSWORD="hunter2")
    if strace:
        # The leak check of a sanitized build cannot run under a tracer.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    start = time.monotonic()
    p = subprocess.Popen(args, stdout=stdout, stderr=subprocess.PIPE, env=env, cwd=WORK)
    try:
        out, err = p.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        return None
    p.seconds = time.monotonic() - start
    p.out, p.err = out or b"", err.decode("utf-8", "replace")
    return p


def fetch_rss(server, *more):
    """As fetch, but also returns the peak RSS in KiB: the kernel's high-water
    mark of the process (VmHWM), read until it ends."""
    args = COMMAND + ["fetch", "--pop3", "127.0.0.1:%d" % server.port, "--user", "u",
                      "--wait-ms", str(WAIT_MS)] + list(more)
    env = dict(os.environ, TEGAMIX_PASSWORD="hunter2")
    err_path = os.path.join(WORK, "rss.err")
    start = time.monotonic()
    peak = 0
    with open(err_path, "wb") as err:
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=err, env=env, cwd=WORK)
        deadline = time.monotonic() + 120
        while p.poll() is None:
            if time.monotonic() > deadline:
                p.kill()
                p.wait()
                return None, 0
            try:
                with open("/proc/%d/status" % p.pid) as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            peak = max(peak, int(line.split()[1]))
            except OSError:
                pass
            time.sleep(0.005)
    p.seconds = time.monotonic() - start
    p.err = open(err_path, "rb").read().decode("utf-8", "replace")
    return p, peak


def expect(what, p, status, words=None):
    if p is None:
        check(what + ": no hang", False)
        return False
    ok = p.returncode == status
    check(what + ": exit %d" % status, ok, "got %d: %s" % (p.returncode, p.err))
    if words:
        check(what + ": says %r" % words, words in p.err, p.err)
    return ok


def stored(box):
    new = os.path.join(box, "new")
    return sorted(open(os.path.join(new, n), "rb").read() for n in os.listdir(new)) \
        if os.path.isdir(new) else []


def fresh(name):
    box = os.path.join(WORK, name)
    shutil.rmtree(box, ignore_errors=True)
    return box


MESSAGES = [b"Subject: one\n\nfirst\n", b"Subject: two\n\n.dotted\n..twice\n",
            b"Subject: three\n\nthird\n"]


def output_failure():
    # 1. Standard output that cannot be written: nothing is deleted.
    if not os.path.exists("/dev/full"):
        return
    s = Pop3(MESSAGES)
    with open("/dev/full", "wb") as full:
        p = fetch(s, "--delete", stdout=full)
    expect("--delete to a full output", p, EXIT_LOCAL, "writing standard output failed")
    s.thread.join(20)
    check("--delete to a full output: no DELE", not s.commands(b"DELE"), s.log)


def exact_bytes():
    # 2 and 12. Zero bytes, CR inside a line, lines of any length: stored
    # as sent, with LF line ends, and then deleted.
    long_line = b"<p>" + b"x" * 7623 + b"</p>"
    sent_line = "長".encode() * 1602
    big_line = b"y" * (3 << 20)
    box = fresh("exact")
    messages = [b"Subject: z\n\nbefore\0after\n\0\nbare\rcr\n",
                b"Subject: html\n\n" + long_line + b"\n" + sent_line + b"\n",
                b"Subject: big line\n\n" + big_line + b"\n", b"Subject: later\n\nstill fetched\n"]
    s = Pop3(messages)
    p = fetch(s, "--maildir", box, "--delete")
    expect("zero bytes and long lines", p, 0)
    check("zero bytes and long lines: stored as sent, LF line ends", stored(box) == sorted(messages),
          [m[:60] for m in stored(box)])
    s.thread.join(20)
    check("zero bytes and long lines: each deleted once stored", len(s.commands(b"DELE")) == 4, s.log)
    if not WINE:
        for root, dirs, files in os.walk(box):
            for d in dirs:
                mode = stat.S_IMODE(os.stat(os.path.join(root, d)).st_mode)
                check("Maildir folder %s is 0700" % d, mode == 0o700, oct(mode))
            for n in files:
                mode = stat.S_IMODE(os.stat(os.path.join(root, n)).st_mode)
                check("stored file %s is 0600" % n, mode == 0o600, oct(mode))


def stalls():
    # 3. A stall longer than the wait inside a line: that message fails,
    # nothing half is stored, nothing is deleted.
    def stall_after(prefix, rest):
        def retr(n, conn):
            conn.sendall(b"+OK\r\n" + prefix)
            time.sleep(WAIT_MS * 3 / 1000)
            conn.sendall(rest)
        return retr
    cases = [("a stall inside a header line", b"Subject: hel", b"lo world\r\n\r\nbody\r\n.\r\n"),
             ("a stall after a leading dot", b"Subject: x\r\n\r\n.", b".more\r\n.\r\n"),
             ("a stall after CR", b"Subject: x\r\n\r\nline\r", b"\nend\r\n.\r\n")]
    for what, prefix, rest in cases:
        box = fresh("stall")
        s = Pop3([b"Subject: x\n\nx\n"], retr=stall_after(prefix, rest))
        p = fetch(s, "--maildir", box, "--delete")
        expect(what, p, EXIT_BROKEN, "RETR 1")
        check(what + ": nothing stored", stored(box) == [], stored(box))
        tmp = os.path.join(box, "tmp")
        check(what + ": nothing left in tmp/", not os.path.isdir(tmp) or not os.listdir(tmp))
        s.thread.join(20)
        check(what + ": no DELE", not s.commands(b"DELE"), s.log)


def no_duplicates():
    # 5. Runs repeated: each message stored once; --all fetches again; a
    # server without UIDL is said to be one.
    box = fresh("again")
    five = [b"Subject: %d\n\nbody %d\n" % (i, i) for i in range(5)]
    s = Pop3(five, connections=3)
    for run in range(2):
        expect("run %d without --delete" % (run + 1), fetch(s, "--maildir", box), 0)
    check("two runs store each message once", stored(box) == sorted(five), len(stored(box)))
    expect("--all", fetch(s, "--maildir", box, "--all"), 0)
    check("--all fetches every message again", stored(box) == sorted(five + five), len(stored(box)))
    box = fresh("no_uidl")
    s = Pop3(five, uidl=False)
    p = fetch(s, "--maildir", box)
    expect("a server without UIDL", p, 0, "UIDL")
    check("a server without UIDL: every message stored", stored(box) == sorted(five))
    # Two messages under one UID: neither passes for the other.
    box = fresh("same_uid")
    s = Pop3(five)
    s.uid = lambda i: b"same" if i in (2, 3) else b"uid-%d" % i
    expect("two messages with one UID", fetch(s, "--maildir", box, "--delete"), 0, "same UID")
    s.thread.join(20)
    check("two messages with one UID: both stored, each once", stored(box) == sorted(five),
          len(stored(box)))
    # A message stored but not yet deleted when the run ended is deleted on
    # the next run with --delete, not stored again.
    box = fresh("later_delete")
    s = Pop3(five, connections=2)
    expect("a run without --delete", fetch(s, "--maildir", box), 0)
    p = fetch(s, "--maildir", box, "--delete")
    expect("then one with --delete", p, 0)
    s.thread.join(20)
    check("then one with --delete: no second copy", stored(box) == sorted(five), len(stored(box)))
    check("then one with --delete: all deleted, none retrieved again",
          len(s.commands(b"DELE")) == 5 and len(s.commands(b"RETR")) == 5, s.log)


def empty_listing():
    # A mailbox that lists nothing once (a glitch, another client in the
    # middle of deleting) forgets nothing: 3, then 0, then 3 listed store
    # the three once.
    box = fresh("empty")
    s = Pop3(MESSAGES, connections=3)
    for messages in (MESSAGES, [], MESSAGES):
        s.messages = list(messages)
        expect("a listing of %d" % len(messages), fetch(s, "--maildir", box), 0)
    check("3, 0, then 3 listed: each stored once", stored(box) == sorted(MESSAGES),
          len(stored(box)))


def stls_injection():
    # Bytes after the go-ahead to STLS would pass for having come through
    # TLS: no connection secure enough (exit 3), as over IMAP and SMTP.
    def injects(conn):
        f = conn.makefile("rb")
        conn.sendall(b"+OK ready\r\n")
        for line in f:
            word = line.split()[0].upper() if line.split() else b""
            if word == b"CAPA":
                conn.sendall(b"+OK\r\nSTLS\r\nUSER\r\n.\r\n")
            elif word == b"STLS":
                conn.sendall(b"+OK go ahead\r\n+OK injected\r\n")
            else:
                conn.sendall(b"-ERR no\r\n")
    s = Pop3(greeting=injects)
    expect("bytes after the go-ahead to STLS", fetch(s), 3, "more than its go-ahead")


def sync_before_delete():
    # 6. Each message's file is synced and linked into new/, and new/
    # synced, before its DELE goes out (the marks of a batch go out together,
    # after the batch is durable).
    if WINE or not shutil.which("strace") or \
            subprocess.run(["strace", "-o", os.devnull, "true"], capture_output=True).returncode:
        print("note: the order of syncing and deleting is checked natively with strace "
              "(here it cannot run)")
        return
    box = fresh("synced")
    s = Pop3(MESSAGES)
    trace = os.path.join(WORK, "strace.log")
    p = fetch(s, "--maildir", box, "--delete", strace=trace)
    expect("synced before DELE", p, 0)
    calls = open(trace, encoding="utf-8", errors="replace").read().splitlines()
    dele = [i for i, c in enumerate(calls) if '"DELE ' in c]
    check("synced before DELE: three DELE", len(dele) == 3, len(dele))
    if not dele:
        return
    window = calls[:dele[0]]
    link = [i for i, c in enumerate(window) if re.search(r"\b(link|linkat|rename\w*)\(", c)
            and "/new" not in c and ".part" not in c and "tegamix-uids" not in c]
    syncs = [i for i, c in enumerate(window) if "fsync(" in c or "fdatasync(" in c]
    later = [c for c in calls[dele[0]:] if re.search(r"\b(linkat|link)\(", c)]
    ok = len(link) >= 3 and any(i < link[0] for i in syncs) and any(i > link[-1] for i in syncs) \
        and not later
    check("synced before DELE: every message synced and in new/, and new/ synced, before the "
          "first DELE", ok, window[-12:])


def endless():
    # 7 and 8. Endless or trickling replies end within the deadline, with
    # the memory bound; nothing is stored or deleted.
    def endless_lines(conn):
        conn.sendall(b"+OK\r\n")
        n = 1
        while True:
            conn.sendall(b"".join(b"%d 100\r\n" % (n + i) for i in range(1000)))
            n += 1000

    def endless_line(conn):
        conn.sendall(b"+OK\r\n")
        chunk = b"1" * 65536
        while True:
            conn.sendall(chunk)

    def endless_message(n, conn):
        conn.sendall(b"+OK\r\nSubject: endless\r\n\r\n")
        chunk = b"z" * 1000 + b"\r\n"
        while True:
            conn.sendall(chunk * 64)

    def endless_message_line(n, conn):
        conn.sendall(b"+OK\r\nSubject: endless\r\n\r\n")
        chunk = b"z" * 65536
        while True:
            conn.sendall(chunk)

    def trickle(conn):
        conn.sendall(b"+OK\r\n")
        for _ in range(600):
            conn.sendall(b"1")
            time.sleep(WAIT_MS / 4000)

    def trickle_greeting(conn):
        for _ in range(600):
            conn.sendall(b"+")
            time.sleep(WAIT_MS / 4000)

    def trickle_message(n, conn):
        conn.sendall(b"+OK\r\nSubject: slow\r\n\r\n")
        for _ in range(600):
            conn.sendall(b"x")
            time.sleep(WAIT_MS / 4000)

    def listed_large(conn):
        conn.sendall(b"+OK\r\n1 268435456\r\n.\r\n")

    one = [b"Subject: x\n\nx\n"]
    cases = [
        ("an endless LIST", dict(listing=endless_lines), "LIST"),
        ("an endless LIST after a STAT of 100000",
         dict(listing=endless_lines, stat=b"+OK 100000 100000000\r\n", uidl=False), "LIST"),
        ("an endless message listed as 256 MB, printed",
         dict(messages=one, listing=listed_large, stat=b"+OK 1 268435456\r\n",
              retr=endless_message), "RETR 1"),
        ("an endless LIST line", dict(listing=endless_line), "LIST"),
        ("an endless message", dict(messages=one, retr=endless_message), "RETR 1"),
        ("an endless message line", dict(messages=one, retr=endless_message_line), "RETR 1"),
        ("a LIST line that trickles", dict(listing=trickle), "LIST"),
        ("a greeting that trickles", dict(greeting=trickle_greeting), "greeting"),
        ("a message that trickles", dict(messages=one, retr=trickle_message), "RETR 1"),
    ]
    for what, kw, words in cases:
        box = fresh("endless")
        s = Pop3(**kw)
        args = ["--delete"] if "printed" in what else ["--maildir", box, "--delete"]
        if WINE:
            p = fetch(s, *args)
            rss = 0
        else:
            p, rss = fetch_rss(s, *args)
        if not expect(what, p, EXIT_BROKEN, words):
            continue
        # The deadline of a reply is five waits (plus time for the bytes
        # announced); the bound here leaves room for a slow machine.
        check(what + ": ends within its deadline", p.seconds < 30, "%.1f s" % p.seconds)
        if not WINE:
            print("note: %s: peak RSS %d KiB, %.1f s" % (what, rss, p.seconds))
            check(what + ": peak RSS under %d KiB" % RSS_BOUND_KB,
                  rss < RSS_BOUND_KB or THREAD_SANITIZED, rss)
        check(what + ": nothing stored", stored(box) == [])
        check(what + ": no DELE", not s.commands(b"DELE"), s.log[-3:])


def default_bound():
    # Unless --max-size says more, a message may take 256 MiB: one listed
    # as larger (2^62 bytes, or 10^19 - 1) is left on the server, named, in
    # no time and with no arithmetic that overflows; --max-size raises it.
    def endless_message(n, conn):
        conn.sendall(b"+OK\r\nSubject: endless\r\n\r\n")
        while True:
            conn.sendall(b"z" * 1000 + b"\r\n")

    for size in (268435457, 1 << 62, 10 ** 19 - 1):
        listing = b"+OK\r\n1 %d\r\n.\r\n" % size
        s = Pop3([b"Subject: x\n\nx\n"], listing=lambda conn: conn.sendall(listing),
                 stat=b"+OK 1 %d\r\n" % size, retr=endless_message)
        box = fresh("bound")
        p = fetch(s, "--maildir", box, "--delete")
        what = "a message listed as %d bytes" % size
        if expect(what, p, 0, "message 1 is %d bytes, more than the 256 MiB" % size):
            check(what + ": left on the server, not retrieved",
                  not s.commands(b"RETR") and not s.commands(b"DELE"), s.log)
            check(what + ": at once", p.seconds < 20, p.seconds)
    # Raised: the message is retrieved, and its endless body ends the run
    # within a reply's time and that of the size allowed, not the listed one.
    s = Pop3([b"Subject: x\n\nx\n"], listing=lambda conn: conn.sendall(
        b"+OK\r\n1 4611686018427387904\r\n.\r\n"), retr=endless_message)
    box = fresh("bound")
    p = fetch(s, "--maildir", box, "--max-size", "1M")
    if expect("a message listed as 2^62 bytes, --max-size 1M", p, 0, "more than --max-size"):
        check("--max-size 1M: not retrieved", not s.commands(b"RETR"), s.log)
    s = Pop3([b"Subject: x\n\nx\n"], listing=lambda conn: conn.sendall(
        b"+OK\r\n1 100\r\n.\r\n"), retr=endless_message)
    p = fetch(s, "--maildir", box, "--max-size", "16M")
    if expect("an endless message under --max-size 16M", p, EXIT_BROKEN, "RETR 1"):
        check("an endless message under --max-size 16M: within its deadline", p.seconds < 30,
              p.seconds)
        check("an endless message under --max-size 16M: nothing stored", stored(box) == [])


def quit_and_greeting():
    # 10. A QUIT that does not commit the deletions is an error of its own;
    # an over-long greeting line is named as one.
    box = fresh("quit")
    s = Pop3(MESSAGES, quit_reply=b"-ERR some deleted messages not removed\r\n")
    expect("a QUIT that keeps the deletions", fetch(s, "--maildir", box, "--delete"),
           EXIT_NOT_DELETED, "some deleted messages not removed")
    check("a QUIT that keeps the deletions: the messages are stored", stored(box) == sorted(MESSAGES))
    s = Pop3(greeting=lambda conn: conn.sendall(b"+OK " + b"g" * (2 << 20) + b"\r\n"))
    expect("an over-long greeting", fetch(s), EXIT_BROKEN, "longer than")


def max_size():
    box = fresh("max_size")
    big = b"Subject: big\n\n" + b"b" * 5000 + b"\n"
    s = Pop3([MESSAGES[0], big])
    p = fetch(s, "--maildir", box, "--delete", "--max-size", "4000")
    expect("--max-size", p, 0, "message 2")
    check("--max-size: the small one stored", stored(box) == [MESSAGES[0]], len(stored(box)))
    s.thread.join(20)
    check("--max-size: the big one kept on the server",
          [l for l in s.commands(b"DELE")] == [b"DELE 1"], s.log)


def connect_faults():
    def one_connection(script):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(60)

        def run():
            try:
                conn, _ = listener.accept()
                conn.settimeout(60)
                script(conn)
            except OSError:
                pass
            finally:
                listener.close()
        threading.Thread(target=run, daemon=True).start()
        return listener.getsockname()[1]

    def long_greeting(conn):
        conn.sendall(b"+OK " + b"g" * 5000 + b"\r\n")
        while conn.recv(4096):
            pass

    def trickle(conn):
        for _ in range(600):
            conn.sendall(b"x")
            time.sleep(0.1)

    for what, script, more, status, words in [
            ("connect: a greeting longer than the library takes", long_greeting, [],
             EXIT_BROKEN, "longer than the 4000 bytes"),
            ("connect: a server that trickles", trickle, ["--deadline-ms", "1000"], EXIT_BROKEN,
             "no whole line within")]:
        port = one_connection(script)
        start = time.monotonic()
        try:
            p = subprocess.run(COMMAND + ["connect", "127.0.0.1:%d" % port] + more, input=b"",
                               capture_output=True, timeout=120)
            p.err = p.stderr.decode("utf-8", "replace")
            p.seconds = time.monotonic() - start
        except subprocess.TimeoutExpired:
            p = None
        if expect(what, p, status, words):
            check(what + ": ends at once or within its deadline", p.seconds < 20, p.seconds)


def one_at_a_time():
    # A second fetch into a Maildir that a fetch is storing into stops
    # before it touches the record.
    box = fresh("busy")
    reached, release = threading.Event(), threading.Event()

    def held_retr(n, conn):
        conn.sendall(b"+OK\r\nSubject: held\r\n\r\n")
        reached.set()
        while not release.wait(WAIT_MS / 4000):
            conn.sendall(b"x")
        conn.sendall(b"\r\n.\r\n")

    first = Pop3([b"Subject: held\n\nx\n"], retr=held_retr)
    runner = threading.Thread(target=lambda: fetch(first, "--maildir", box), daemon=True)
    runner.start()
    if not reached.wait(60):
        check("a fetch holding a Maildir: reaches its message", False)
        return
    second = Pop3(MESSAGES)
    p = fetch(second, "--maildir", box)
    release.set()
    runner.join(60)
    expect("a second fetch into a Maildir in use", p, EXIT_LOCAL, "held by another tegamix")
    check("a second fetch into a Maildir in use: retrieves nothing", not second.commands(b"RETR"),
          second.log)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    os.umask(0o022)
    for test in (output_failure, exact_bytes, stalls, no_duplicates, empty_listing,
                 stls_injection, sync_before_delete, endless, default_bound,
                 quit_and_greeting, max_size, one_at_a_time, connect_faults):
        test()
    print("fetch faults: %d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
