#!/usr/bin/env python3
"""tegamix fetch --watch against Dovecot on loopback: a message that comes
while it waits is fetched at the next round (--interval 1) and told in one
summary line; a server that goes away and comes back is reconnected to; two
folders watched at once, each on an IDLE connection of its own, a message
in either fetched within seconds, a dropped connection made again; a
SIGTERM while a message is being delivered lets that delivery end, records
it, and ends the run with exit 0: nothing partial, and a later run delivers
nothing twice.

Under Wine (the Windows build) each watch is ended by Ctrl-C instead, pressed
on a console of its own by the helper TEGAMIX_CTRL_C names (console_ctrl_c.exe;
without it the watch is killed), and the SIGTERM during a delivery is left
out.

Usage: check_watch.py WORK_DIR [EMULATOR...] TEGAMIX
Exits 77 (skipped) without root or Dovecot."""
import imaplib
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402
from servers import free_port, start_plain_dovecot, stop, wait_for_port  # noqa: E402

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
WINE = len(COMMAND) > 1
CTRL_C = os.environ.get("TEGAMIX_CTRL_C") if WINE else None
SKIP = 77
PASSWORD = "secret"


def start_dovecot(imap, pop3):
    # The process titles tell which connection of a user is idle.
    return start_plain_dovecot(WORK, PASSWORD, imap=imap, pop3=pop3,
                               extra="verbose_proctitle = yes\n")


def append(port, user, message, folder="INBOX"):
    c = imaplib.IMAP4("127.0.0.1", port, timeout=20)
    c.login(user, PASSWORD)
    if folder != "INBOX":
        c.create(folder)
    c.append(folder, None, None, message)
    c.logout()


def idle_connections(user):
    """The pids of Dovecot's imap processes serving `user` in IDLE."""
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                title = open("/proc/%s/cmdline" % pid, "rb").read().replace(b"\0", b" ")
            except OSError:
                continue
            if title.startswith(b"dovecot/imap [") and b"[%s " % user.encode() in title and \
                    b"IDLE" in title:
                found.append(int(pid))
    return found


def stored(maildir):
    new = os.path.join(maildir, "new")
    return sorted(open(os.path.join(new, n), "rb").read() for n in os.listdir(new)) \
        if os.path.isdir(new) else []


def until(condition, seconds=20):
    """Waits for the condition (not for a time): true once it holds."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def launch(args, env, err):
    """The watch, under Wine through the helper that presses Ctrl-C once
    the process's flag file exists."""
    command = COMMAND + args
    flag = None
    if CTRL_C:
        flag = os.path.join(WORK, "ctrl-c-%d" % time.monotonic_ns())
        command = COMMAND[:-1] + [CTRL_C, flag, COMMAND[-1]] + args
    p = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=err)
    p.flag = flag
    return p


def watch(args, **kw):
    env = dict(os.environ, TEGAMIX_PASSWORD=PASSWORD, **kw.pop("env_extra", {}))
    err = open(os.path.join(WORK, "watch-%d.err" % time.monotonic_ns()), "w+b")
    return launch(["fetch", "--watch", "--interval", "1"] + args, env, err), err


def said(err):
    err.seek(0)
    return err.read().decode("utf-8", "replace")


def end(p, err, what):
    if WINE and not CTRL_C:  # nothing to signal it with: the watch is killed
        p.kill()
        p.wait()
        return
    if CTRL_C:
        open(p.flag, "w").close()
        what += " under Wine: Ctrl-C"
    else:
        p.send_signal(signal.SIGTERM)
        what += ": SIGTERM"
    try:
        code = p.wait(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()
        code = None
    check(what + " ends it, exit 0", code == 0, "%s %s" % (code, said(err)))


def main():
    if os.geteuid() != 0 or not shutil.which("dovecot") or \
            not os.path.exists("/usr/lib/dovecot/imap") or \
            not os.path.exists("/usr/lib/dovecot/pop3"):
        print("skipped: needs root and Dovecot's IMAP and POP3 servers (scripts/setup)")
        return SKIP
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    imap, pop3 = free_port(), free_port()
    procs = [start_dovecot(imap, pop3)]
    try:
        if not check("dovecot accepts connections",
                     wait_for_port(imap, procs[0]) and wait_for_port(pop3, procs[0])):
            return 1
        one = b"Subject: one\r\n\r\nthe first\r\n"
        two = b"Subject: two\r\n\r\nthe second\r\n"
        for proto, port, user in (("--pop3", pop3, "alice"), ("--imap", imap, "bob")):
            maildir = os.path.join(WORK, user)
            p, err = watch([proto, "127.0.0.1:%d" % port, "--user", user, "--maildir", maildir])
            append(imap, user, one)
            check(proto + " --watch: a message that came while it waited is stored",
                  until(lambda: stored(maildir) == [one.replace(b"\r\n", b"\n")]), said(err))
            check(proto + " --watch: one summary line for the round",
                  until(lambda: "1 new message" in said(err)), said(err))
            append(imap, user, two)
            check(proto + " --watch: and the next one",
                  until(lambda: len(stored(maildir)) == 2), said(err))
            check("one summary line for each round that brought mail",
                  until(lambda: said(err).count("new message") == 2), said(err))
            if proto == "--pop3":
                # The server goes away and comes back on the same ports.
                stop(procs)
                check("a server gone: the watch says it tries again",
                      until(lambda: "trying again" in said(err)), said(err))
                check("... and keeps running", p.poll() is None)
                procs = [start_dovecot(imap, pop3)]
                check("dovecot is back", wait_for_port(pop3, procs[0]) and
                      wait_for_port(imap, procs[0]))
                three = b"Subject: three\r\n\r\nafter the outage\r\n"
                append(imap, user, three)
                check("the watch reconnects and stores what came meanwhile",
                      until(lambda: len(stored(maildir)) == 3, 30), said(err))
            end(p, err, proto + " --watch")
            if not WINE or CTRL_C:
                check(proto + ": nothing left half-written in tmp/",
                      os.listdir(os.path.join(maildir, "tmp")) == [])

        # IMAP IDLE: with a long interval, a message appended from a second
        # connection is fetched within seconds; a server that goes away while
        # the watch idles is connected to again once it is back.
        user, maildir = "erin", os.path.join(WORK, "erin")
        env = dict(os.environ, TEGAMIX_PASSWORD=PASSWORD)
        err = open(os.path.join(WORK, "idle.err"), "w+b")
        p = launch(["fetch", "--watch", "--interval", "600", "--imap", "127.0.0.1:%d" % imap,
                    "--user", user, "--maildir", maildir], env, err)
        check("IDLE: the first round ends", until(lambda: os.path.isdir(os.path.join(maildir, "new"))),
              said(err))
        time.sleep(0.5)  # into its IDLE; were it polling, 600 s would pass first
        append(imap, user, one)
        check("IDLE: a message appended meanwhile is fetched within seconds",
              until(lambda: len(stored(maildir)) == 1, 15), said(err))
        stop(procs)
        procs = [start_dovecot(imap, pop3)]
        check("dovecot is back", wait_for_port(imap, procs[0]))
        append(imap, user, two)
        check("IDLE: after the server went away mid-IDLE, the watch reconnects and fetches",
              until(lambda: len(stored(maildir)) == 2, 30), said(err))
        end(p, err, "--imap --watch with IDLE")

        # Two folders watched: each waits on an IDLE connection of its own,
        # and a message appended into either is fetched within seconds into
        # its own subfolder; a connection the server drops is made again.
        user, maildir = "frank", os.path.join(WORK, "frank")
        work = os.path.join(maildir, ".Work")
        append(imap, user, one, "Work")
        err = open(os.path.join(WORK, "idle-folders.err"), "w+b")
        p = launch(["fetch", "--watch", "--interval", "600", "--imap", "127.0.0.1:%d" % imap,
                    "--user", user, "--maildir", maildir, "--folder", "INBOX", "--folder",
                    "Work"], env, err)
        check("folders: the first round stores what was there",
              until(lambda: len(stored(work)) == 1), said(err))
        check("folders: each folder waits on an IDLE connection of its own",
              until(lambda: len(idle_connections(user)) == 2), said(err))
        append(imap, user, two, "INBOX")
        append(imap, user, two, "Work")
        check("folders: a message appended into each is fetched within seconds",
              until(lambda: len(stored(maildir)) == 1 and len(stored(work)) == 2, 15), said(err))
        check("folders: into its own subfolder",
              stored(maildir) == [two.replace(b"\r\n", b"\n")], repr(stored(maildir)))
        dropped = idle_connections(user)[0]
        os.kill(dropped, signal.SIGKILL)
        check("folders: a dropped IDLE connection is told of and made again",
              until(lambda: "waiting on" in said(err) and len(idle_connections(user)) == 2, 30),
              said(err))
        three = b"Subject: three\r\n\r\nafter the drop\r\n"
        append(imap, user, three, "INBOX")
        append(imap, user, three, "Work")
        check("folders: after the drop both folders are fetched again within seconds",
              until(lambda: len(stored(maildir)) == 2 and len(stored(work)) == 3, 15), said(err))
        check("folders: the watch went on", p.poll() is None, said(err))
        end(p, err, "--imap --watch with two folders")
        check("folders: none stored twice",
              sorted(stored(maildir)) == sorted(m.replace(b"\r\n", b"\n") for m in (two, three))
              and len(set(stored(work))) == 3, repr(stored(maildir)))

        if WINE:
            print("the SIGTERM during a delivery is checked on the native build")
            return 1 if failures else 0
        # SIGTERM while the command delivers a message: that delivery ends,
        # is recorded, and the run ends.
        user, out = "carol", os.path.join(WORK, "delivered")
        os.makedirs(out)
        started = os.path.join(WORK, "started")
        append(imap, user, one)
        append(imap, user, two)
        env = {"XDG_STATE_HOME": os.path.join(WORK, "state")}
        command = "touch '%s'; sleep 1; cat > '%s'/$$.msg" % (started, out)
        args = ["--pop3", "127.0.0.1:%d" % pop3, "--user", user, "--deliver", command]
        p, err = watch(args, env_extra=env)
        check("the command has begun", until(lambda: os.path.exists(started)), said(err))
        end(p, err, "--deliver during a delivery")
        got = sorted(open(os.path.join(out, n), "rb").read() for n in os.listdir(out))
        check("the message being delivered was delivered whole, and no other begun",
              got == [one.replace(b"\r\n", b"\n")], repr(got))
        p = subprocess.run(COMMAND + ["fetch"] + args, capture_output=True, timeout=60,
                           env=dict(os.environ, TEGAMIX_PASSWORD=PASSWORD, **env))
        got = sorted(open(os.path.join(out, n), "rb").read() for n in os.listdir(out))
        check("a later run delivers the rest, none twice",
              p.returncode == 0 and got == sorted(m.replace(b"\r\n", b"\n") for m in (one, two)),
              "%d %r %r" % (p.returncode, got, p.stderr[-300:]))
    finally:
        stop(procs)
    print("watch: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
