#!/usr/bin/env python3
"""tegamix send and fetch against scripted servers on loopback that answer
nonsense, refuse, fail for now or close mid-reply: each ends with a clear
message on standard error and its exit status, never a crash or a hang.
Also what the servers receive: dot-stuffing, multi-line replies, the
password never echoed, and a warning naming the body's line that holds a
character Shift_JIS cannot represent.

Usage: check_bad_servers.py WORK_DIR [EMULATOR...] TEGAMIX"""
import os
import shutil
import socket
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
WINE = len(COMMAND) > 1


class Server:
    """Runs `script(reader, writer, log)` for one connection."""

    def __init__(self, script):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]
        self.log = []
        self.thread = threading.Thread(target=self.serve, args=(script,), daemon=True)
        self.thread.start()

    def serve(self, script):
        self.sock.settimeout(60)
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        conn.settimeout(60)
        f = conn.makefile("rwb", buffering=0)
        try:
            script(f, self.log)
        except (OSError, ValueError):
            pass
        finally:
            conn.close()
            self.sock.close()


def reader(f, log):
    line = f.readline()
    log.append(line)
    return line


def smtp_ok(f, log, data_reply=b"250 ok\r\n", rcpt_reply=b"250 ok\r\n"):
    f.write(b"220 scripted ESMTP\r\n")
    while True:
        line = reader(f, log)
        if not line:
            return
        cmd = line[:4].upper()
        if cmd == b"EHLO":
            f.write(b"250-scripted\r\n250-8BITMIME\r\n250 SIZE 1000000\r\n")
        elif cmd == b"RCPT":
            f.write(rcpt_reply)
        elif cmd == b"DATA":
            f.write(b"354 go on\r\n")
            while True:
                l = reader(f, log)
                if l in (b".\r\n", b""):
                    break
            f.write(data_reply)
        elif cmd == b"QUIT":
            f.write(b"221 bye\r\n")
            return
        else:
            f.write(b"250 ok\r\n")


def run(args, data=None):
    try:
        return subprocess.run(COMMAND + args, input=data, capture_output=True, timeout=120, cwd=WORK)
    except subprocess.TimeoutExpired:
        return None


def send(port, body=None, to="bob@example.jp"):
    args = ["send", "--smtp", "127.0.0.1:%d" % port, "--from", "a@example.jp", "--to", to,
            "--subject", "件名"]
    if body is not None:
        with open(os.path.join(WORK, "body.txt"), "wb") as f:
            f.write(body)
        args += ["--body", "body.txt"]
    return run(args)


def expect(what, p, status, words):
    if p is None:
        check(what + ": no hang", False)
        return
    err = p.stderr.decode("utf-8", "replace")
    check(what + ": exit %d" % status, p.returncode == status, "got %d: %s" % (p.returncode, err))
    check(what + ": says so", words in err, repr(err))


# What a conversation makes of a server's words (a greeting of -ERR, bytes
# after the go-ahead to STARTTLS, a message cut off) is checked in process by
# the mail layer's tests; these check what the command makes of them.
def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    enc = "cp932" if WINE else "utf-8"

    # SMTP.
    s = Server(lambda f, log: f.write(b"hello there\r\n"))
    expect("a greeting that is no reply", send(s.port), 6, "no SMTP reply")
    s = Server(lambda f, log: f.write(b"554 go away\r\n"))
    expect("a refusing greeting", send(s.port), 4, "554 go away")
    s = Server(lambda f, log: smtp_ok(f, log, rcpt_reply=b"550 5.1.1 no such user\r\n"))
    expect("a refused recipient", send(s.port), 4, "bob@example.jp")
    s = Server(lambda f, log: smtp_ok(f, log, data_reply=b"451 try later\r\n"))
    expect("a message failed for now", send(s.port, b"x\n"), 5, "451 try later")

    def closes_mid_reply(f, log):
        f.write(b"220 hi\r\n")
        reader(f, log)
        f.write(b"250-first line of many\r\n")
    s = Server(closes_mid_reply)
    expect("a server that closes mid-reply", send(s.port), 6, "broke off")

    def no_ehlo(f, log):
        f.write(b"220 old\r\n")
        reader(f, log)
        f.write(b"500 what?\r\n")
        smtp_ok_after_greeting(f, log)

    def smtp_ok_after_greeting(f, log):
        while True:
            line = reader(f, log)
            if not line:
                return
            if line.startswith(b"DATA"):
                f.write(b"354 go on\r\n")
                while reader(f, log) not in (b".\r\n", b""):
                    pass
                f.write(b"250 queued\r\n")
            elif line.startswith(b"QUIT"):
                f.write(b"221 bye\r\n")
                return
            else:
                f.write(b"250 ok\r\n")
    s = Server(no_ehlo)
    body = "一行目\n.二行目は点で始まる\n三行目\n".encode(enc)
    p = send(s.port, body)
    check("HELO after a refused EHLO: exit 0", p is not None and p.returncode == 0,
          p.stderr if p else "hang")
    s.thread.join(10)
    lines = s.log
    check("HELO was tried", any(l.startswith(b"HELO ") for l in lines))
    check("a body line that starts with a dot is stuffed",
          any(l.startswith(b"..") for l in lines), str(lines))
    if not WINE:
        # A character that ISO-2022-JP lacks: the message goes in UTF-8, and
        # standard error names the line.
        s = Server(no_ehlo)
        p = send(s.port, "一行目\n.二行目は点で始まる\n三行目に😀\n".encode(enc))
        s.thread.join(10)
        check("the line that ISO-2022-JP cannot carry is named",
              p is not None and b"line 3" in p.stderr and b"UTF-8" in p.stderr,
              p.stderr if p else "")

    # A user to log in, and a server that offers no AUTH.
    s = Server(smtp_ok)
    os.environ["TEGAMIX_PASSWORD"] = "hunter2"
    p = run(["send", "--smtp", "127.0.0.1:%d" % s.port, "--from", "a@example.jp", "--to",
             "b@example.jp", "--user", "u"])
    del os.environ["TEGAMIX_PASSWORD"]
    expect("--user and a server without AUTH", p, 4, "offers no AUTH")
    check("no password went to a server without AUTH",
          p is not None and not any(b"hunter2" in l or l.startswith(b"MAIL") for l in s.log), str(s.log))

    # POP3.
    def pop(pass_reply=b"+OK in\r\n", messages=()):
        def script(f, log):
            f.write(b"+OK ready\r\n")
            while True:
                line = reader(f, log)
                if not line:
                    return
                cmd = line[:4].upper()
                if cmd == b"PASS":
                    f.write(pass_reply)
                elif cmd == b"STAT":
                    f.write(b"+OK %d %d\r\n" % (len(messages), sum(len(m) for m in messages)))
                elif cmd == b"UIDL":
                    f.write(b"-ERR not kept here\r\n")
                elif cmd == b"LIST":
                    f.write(b"+OK\r\n" + b"".join(b"%d %d\r\n" % (i + 1, len(m))
                                                  for i, m in enumerate(messages)) + b".\r\n")
                elif cmd == b"RETR":
                    n = int(line.split()[1])
                    f.write(b"+OK\r\n" + messages[n - 1] + b".\r\n")
                elif cmd == b"QUIT":
                    f.write(b"+OK bye\r\n")
                    return
                elif cmd == b"CAPA":
                    # A server older than CAPA: the login is USER and PASS.
                    f.write(b"-ERR unknown command\r\n")
                else:
                    f.write(b"+OK\r\n")
        return Server(script)

    env = dict(os.environ, TEGAMIX_PASSWORD="hunter2")

    def fetch(server, *more):
        try:
            return subprocess.run(COMMAND + ["fetch", "--pop3", "127.0.0.1:%d" % server.port,
                                             "--user", "u"] + list(more),
                                  capture_output=True, timeout=120, env=env, cwd=WORK)
        except subprocess.TimeoutExpired:
            return None

    p = fetch(pop(pass_reply=b"-ERR [AUTH] bad password\r\n"))
    expect("a refused login", p, 4, "bad password")
    check("the password is never shown", p is not None and b"hunter2" not in p.stdout + p.stderr)
    message = b"Subject: x\r\n\r\nline\r\n..dot\r\n"
    expect("a line longer than 4000 bytes is fetched whole",
           fetch(pop(messages=[b"Subject: x\r\n\r\n" + b"a" * 5000 + b"\r\n"])), 0, "")
    box = os.path.join(WORK, "box")
    shutil.rmtree(box, ignore_errors=True)  # a run before this one left its message there
    p = fetch(pop(messages=[message]), "--maildir", box)
    check("fetch of a dotted line: exit 0", p is not None and p.returncode == 0, p.stderr if p else "")
    stored = os.listdir(os.path.join(box, "new")) if os.path.isdir(os.path.join(box, "new")) else []
    check("one message stored", len(stored) == 1)
    if stored:
        got = open(os.path.join(box, "new", stored[0]), "rb").read()
        check("dot-unstuffed, stored whole with LF line ends", got == b"Subject: x\n\nline\n.dot\n",
              repr(got))
    print("bad servers: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
