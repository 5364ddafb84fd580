#!/usr/bin/env python3
"""tegamix fetch --maildir --delete against Dovecot's POP3 and IMAP servers
on loopback, killed (SIGKILL) at a random moment of its run, then run again to
the end: every message of the mailbox is then exactly once in the Maildir's
new/, byte for byte the server's copy, none lost, none twice, nothing left
on the server and no half-written file in new/.

The trials take turns with --mbox (read back by Python's mailbox.mbox, the
"From " quoting undone: the same, and no part of a message left) and with
--deliver (a command that stores its standard input: none lost or cut
short; a kill after the command exited and before the record's line hands
that message over again, which is counted, not failed), with IMAP into a
Maildir (its stores synced in batches, its deletions an expunge at the end),
and with --watch, over two IMAP folders (INBOX and Work, each waiting with
IDLE) or over POP3 (polling every second), while the trial appends messages
from a second connection at random moments (into both folders, or INBOX);
the run after the kill is a plain one, and the messages that came are among
those that must be there once.

Each trial has a mailbox of its own (a Dovecot user of its own), so that no
trial waits for the server to finish the session of the one before.

Usage: check_fetch_kill.py WORK_DIR [EMULATOR...] TEGAMIX
TEGAMIX_KILL_TRIALS=N sets the number of trials (default 40).
Exits 77 (skipped) without root or Dovecot, and for the Windows build (a
killed Wine process does not end the way a native one does)."""
import imaplib
import mailbox
import os
import pwd
import re
import random
import shutil
import signal
import subprocess
import sys
import time

from servers import free_port, run_dovecot, stop, wait_for_port

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
TRIALS = int(os.environ.get("TEGAMIX_KILL_TRIALS", "40"))
SKIP = 77
REALMAIL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared",
                        "realmail")


def start_dovecot(port, imap_port):
    return run_dovecot(WORK, """protocols = pop3 imap
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
passdb {{
  driver = static
  args = password=secret
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home={work}/users/%u
}}
mail_location = maildir:~/box
pop3_uidl_format = %08Xu%08Xv
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    port = {port}
  }}
}}
service imap-login {{
  chroot =
  inet_listener imap {{
    port = {imap_port}
  }}
  inet_listener imaps {{
    port = 0
  }}
}}
""".format(work=WORK, port=port, imap_port=imap_port))


def messages():
    """The mailbox of every trial: real messages (LF line ends, as a Maildir
    holds them) and made ones with long lines, dotted lines and one of 2 MB,
    so that kills land inside a retrieval as well as between commands."""
    found = []
    if os.path.isdir(REALMAIL):
        for root, _, names in sorted(os.walk(REALMAIL)):
            for n in sorted(names):
                if n.endswith(".md"):
                    continue
                data = open(os.path.join(root, n), "rb").read()
                if b"\0" in data or b"\n\n" not in data.replace(b"\r\n", b"\n"):
                    continue  # the server rewrites NUL; no header section: no message
                found.append(data)
    else:
        print("note: %s is absent; the trials use made messages only" % REALMAIL)
    rnd = random.Random(17)
    rnd.shuffle(found)
    box = []
    for data in found[:12]:
        data = data.replace(b"\r\n", b"\n").replace(b"\r", b"")
        if not data.endswith(b"\n"):
            data += b"\n"  # POP3 cannot carry a last line without its end
        box.append(data)
    box.append(b"Subject: dots\n\n.\n..\n.x\n. \nend\n")
    box.append(b"Subject: long line\n\n" + b"<td>" * 1906 + b"x\n")  # 7,625 bytes and LF
    body = b"".join(b"%07d " % i + b"y" * 70 + b"\n" for i in range(26000))
    box.append(b"Subject: two megabytes\n\n" + body)
    box.append(b"Subject: last\n\n\xe6\x97\xa5\xe6\x9c\xac\n")
    return box


def fill(user, box):
    folder = os.path.join(WORK, "users", user, "box")
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(folder, sub))
    for i, data in enumerate(box):
        with open(os.path.join(folder, "new", "%d.%d.server" % (1700000000 + i, i)), "wb") as f:
            f.write(data)
    nobody = pwd.getpwnam("nobody")
    for root, dirs, files in os.walk(os.path.join(WORK, "users", user)):
        for n in dirs + files + ["."]:
            os.chown(os.path.join(root, n), nobody.pw_uid, nobody.pw_gid)
    return folder


def server_left(folder):
    return sum(len(os.listdir(os.path.join(f, s))) for f in (folder, os.path.join(folder, ".Work"))
               if os.path.isdir(f) for s in ("new", "cur"))


KINDS = ("maildir", "mbox", "deliver", "imap", "watch", "pop3-watch")
WATCHES = ("watch", "pop3-watch")
ARRIVING = 3  # messages appended while a watch runs


def arriving(i):
    return b"Subject: arrived %d\r\n\r\nwhile the watch ran\r\n" % i


def fetch_args(port, user, out, kind="maildir"):
    """`port`: the POP3 port, and the IMAP port for kinds "imap" and "watch"."""
    where = {"maildir": ["--maildir", out], "imap": ["--maildir", out],
             "mbox": ["--mbox", out + ".mbox"],
             "deliver": ["--deliver", "cat > '{0}'/$$.part && mv '{0}'/$$.part '{0}'/$$.msg"
                         .format(out)],
             "watch": ["--maildir", out, "--folder", "INBOX", "--folder", "Work"],
             "pop3-watch": ["--maildir", out]}[kind]
    protocol = "--imap" if kind in ("imap", "watch") else "--pop3"
    return COMMAND + ["fetch", protocol, "127.0.0.1:%d" % port, "--user", user, "--delete"] + where


def stored(out, kind):
    """What the run delivered, each message as the server had it."""
    if kind in ("maildir", "imap") + WATCHES:
        got = []
        for new in (os.path.join(out, "new"), os.path.join(out, ".Work", "new")):
            if os.path.isdir(new):
                got += [open(os.path.join(new, n), "rb").read() for n in os.listdir(new)]
        return got
    if kind == "mbox":
        if not os.path.exists(out + ".mbox"):
            return []
        box = mailbox.mbox(out + ".mbox", create=False)
        got = [re.sub(rb"(?m)^>(>*From )", rb"\1", box.get_bytes(k)) for k in box.keys()]
        box.close()
        return got
    return [open(os.path.join(out, n), "rb").read() for n in os.listdir(out)
            if n.endswith(".msg")] if os.path.isdir(out) else []


def prepare(out, kind):
    if kind == "deliver":
        os.makedirs(out)


def imap_session(port, user):
    c = imaplib.IMAP4("127.0.0.1", port, timeout=20)
    c.login(user, "secret")
    return c


def watched(command, port, user, span, rnd, env, folders=("INBOX", "Work")):
    """A watch, messages appended into its folders in turn at random
    moments, killed at another: the moments drawn over the first run, the
    wait after it and the rounds the appends bring."""
    c = imap_session(port, user)
    c.create("Work")
    most = span * 1.1 + 1.0
    events = sorted([(rnd.uniform(0, most), i) for i in range(ARRIVING)] +
                    [(rnd.uniform(0, most), None)], key=lambda e: e[0])
    p = subprocess.Popen(command + ["--watch", "--interval", "1"], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start = time.monotonic()
    for at, i in events:
        time.sleep(max(0.0, at - (time.monotonic() - start)))
        if i is None:
            p.send_signal(signal.SIGKILL)
            p.wait()
        else:
            c.append(folders[i % len(folders)], None, None, arriving(i))
    c.logout()


def main():
    if os.geteuid() != 0 or not shutil.which("dovecot"):
        print("skipped: needs root and dovecot-pop3d (scripts/setup)")
        return SKIP
    if len(COMMAND) > 1:
        print("skipped: the kill test runs the native build")
        return SKIP
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    box = messages()
    everything = sorted(box)
    os.makedirs(os.path.join(WORK, "out"))
    env = dict(os.environ, TEGAMIX_PASSWORD="secret")
    port = free_port()
    imap_port = free_port()
    server = start_dovecot(port, imap_port)
    failures = 0
    figures = {"trials": 0, "lost": 0, "duplicated": 0, "altered": 0, "left on server": 0,
               "killed with some stored": 0, "handed to the command again": 0,
               "watches killed after fetching what came": 0}
    try:
        if not wait_for_port(port, server):
            print("FAIL: dovecot accepts no connections")
            return 1
        if not wait_for_port(imap_port, server):
            print("FAIL: dovecot accepts no IMAP connections")
            return 1
        # One whole run first: how long a run takes, so that the kills spread
        # over all of it.
        folder = fill("whole", box)
        out = os.path.join(WORK, "out", "whole")
        start = time.monotonic()
        p = subprocess.run(fetch_args(port, "whole", out), env=env, capture_output=True, timeout=300)
        span = time.monotonic() - start
        if p.returncode != 0:
            print("FAIL: a whole run: exit %d: %r" % (p.returncode, p.stderr[-400:]))
            return 1
        rnd = random.Random(int(os.environ.get("TEGAMIX_KILL_SEED", "2026")))
        for trial in range(TRIALS):
            kind = KINDS[trial % len(KINDS)]
            user = "t%d" % trial
            folder = fill(user, box)
            out = os.path.join(WORK, "out", user)
            prepare(out, kind)
            env["XDG_STATE_HOME"] = out + "-state"
            at = imap_port if kind in ("imap", "watch") else port
            if kind == "watch":
                watched(fetch_args(at, user, out, kind), at, user, span, rnd, env)
            elif kind == "pop3-watch":
                watched(fetch_args(at, user, out, kind), imap_port, user, span, rnd, env, ["INBOX"])
            else:
                p = subprocess.Popen(fetch_args(at, user, out, kind), env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(rnd.uniform(0, span * 1.1))
                p.send_signal(signal.SIGKILL)
                p.wait()
            if stored(out, kind):
                figures["killed with some stored"] += 1
            if kind in WATCHES and any(b"arrived" in m for m in stored(out, kind)):
                figures["watches killed after fetching what came"] += 1
            p = subprocess.run(fetch_args(at, user, out, kind), env=env, capture_output=True,
                               timeout=300)
            figures["trials"] += 1
            if p.returncode != 0:
                failures += 1
                print("FAIL: trial %d: the second run: exit %d: %r" %
                      (trial, p.returncode, p.stderr[-400:]))
            got = sorted(stored(out, kind))
            want = everything + ([arriving(i).replace(b"\r\n", b"\n") for i in range(ARRIVING)]
                                 if kind in WATCHES else [])
            lost = sum(1 for m in want if m not in got)
            twice = len(got) - len(set(got))
            if kind == "deliver":
                figures["handed to the command again"] += twice
                twice = 0
            altered = sum(1 for m in set(got) if m not in want)
            left = server_left(folder)
            figures["lost"] += lost
            figures["duplicated"] += twice
            figures["altered"] += altered
            figures["left on server"] += left
            if lost or twice or altered or left:
                failures += 1
                print("FAIL: trial %d (%s): %d lost, %d twice, %d altered, %d left on the server" %
                      (trial, kind, lost, twice, altered, left))
            shutil.rmtree(os.path.join(WORK, "users", user), ignore_errors=True)
    finally:
        stop([server])
    print("kill test: %d messages a trial, one run %.2f s; %s" %
          (len(box), span, ", ".join("%s %d" % kv for kv in figures.items())))
    print("kill test: %d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
