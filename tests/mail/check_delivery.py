#!/usr/bin/env python3
"""tegamix fetch delivering elsewhere than a Maildir, against Dovecot's IMAP
and POP3 servers on loopback:

- --mbox FILE: every message read back by Python's mailbox.mbox as the
  server has it (LF line ends, "From " lines quoted the mboxrd way), the
  file the user's alone, no FILE.lock left, a second run appending nothing
  and a third only what came since; with POP3 --delete the server emptied;
- --deliver CMD: each message on CMD's standard input once, a second run
  handing over nothing; a CMD that fails keeps every message on the server
  (--delete deletes none) and is said, and a later run with a working CMD
  delivers them all.

Usage: check_delivery.py WORK_DIR [EMULATOR...] TEGAMIX
Exits 77 (skipped) without root or Dovecot's IMAP and POP3 servers."""
import imaplib
import mailbox
import os
import re
import shutil
import stat
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402
from servers import free_port, start_plain_dovecot, stop, wait_for_port  # noqa: E402

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
WINE = len(COMMAND) > 1
TERMINAL = "cp932" if WINE else "utf-8"
SKIP = 77
PASSWORD = "secret"

MESSAGES = [
    b"From: a@example.jp\r\nSubject: from lines\r\n\r\nFrom the start of a line\r\n"
    b">From quoted once\r\n>>From twice\r\nFromage is no From line\r\n",
    b"From: b@example.jp\r\nSubject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n\r\n"
    b"\x1b$B$3$s$K$A$O\x1b(B\r\n",
    b"From: c@example.jp\r\nSubject: no line end at the end\r\n\r\nlast line",
]


def start_dovecot(imap, pop3):
    return start_plain_dovecot(WORK, PASSWORD, imap=imap, pop3=pop3)


def append(port, user, messages):
    c = imaplib.IMAP4("127.0.0.1", port, timeout=20)
    c.login(user, PASSWORD)
    for m in messages:
        c.append("INBOX", None, None, m)
    c.logout()


def on_server(port, user):
    c = imaplib.IMAP4("127.0.0.1", port, timeout=20)
    c.login(user, PASSWORD)
    typ, data = c.select("INBOX")
    c.logout()
    return int(data[0])


def mboxrd(message):
    """The message as the mbox holds it, less its separator line and the
    blank line after it, which mailbox.mbox leaves out."""
    text = message.replace(b"\r\n", b"\n")
    if not text.endswith(b"\n"):
        text += b"\n"
    return re.sub(rb"(?m)^(>*From )", rb">\1", text)


def tool(args, env_extra=None):
    env = dict(os.environ, TEGAMIX_PASSWORD=PASSWORD, **(env_extra or {}))
    return subprocess.run(COMMAND + args, capture_output=True, timeout=120, env=env)


def err(p):
    return "%d %s" % (p.returncode, p.stderr.decode(TERMINAL, "replace")[-600:])


def read_mbox(path):
    box = mailbox.mbox(path, create=False)
    got = [box.get_bytes(k) for k in box.keys()]
    box.close()
    return got


def check_mbox(ports):
    user, path = "alice", os.path.join(WORK, "alice.mbox")
    append(ports["imap"], user, MESSAGES)
    imap = ["fetch", "--imap", "127.0.0.1:%d" % ports["imap"], "--user", user, "--mbox", path]
    p = tool(imap)
    check("fetch --imap --mbox: exit 0", p.returncode == 0, err(p))
    got = read_mbox(path)
    check("mailbox.mbox reads every message as the server has it, From lines quoted",
          got == [mboxrd(m) for m in MESSAGES], repr(got))
    raw = open(path, "rb").read()
    check("one separator line a message", len(re.findall(rb"(?m)^From ", raw)) == 3, repr(raw))
    if not WINE:
        check("the mbox is the user's alone (0600)",
              stat.S_IMODE(os.stat(path).st_mode) == 0o600, oct(os.stat(path).st_mode))
    check("no .lock left", not os.path.exists(path + ".lock"))
    p = tool(imap)
    check("a second run: exit 0, nothing appended",
          p.returncode == 0 and open(path, "rb").read() == raw, err(p))
    fourth = b"Subject: fourth\r\n\r\nFrom here on\r\n"
    append(ports["imap"], user, [fourth])
    p = tool(imap)
    check("a third run appends the new message alone",
          p.returncode == 0 and read_mbox(path) == [mboxrd(m) for m in MESSAGES + [fourth]], err(p))

    user, path = "bob", os.path.join(WORK, "bob.mbox")
    append(ports["imap"], user, MESSAGES)
    p = tool(["fetch", "--pop3", "127.0.0.1:%d" % ports["pop3"], "--user", user, "--mbox", path,
              "--delete"])
    check("fetch --pop3 --mbox --delete: exit 0, every message in the mbox",
          p.returncode == 0 and sorted(read_mbox(path)) == sorted(mboxrd(m) for m in MESSAGES),
          err(p))
    check("... and deleted from the server", on_server(ports["imap"], user) == 0)


def check_deliver(ports):
    state = os.path.join(WORK, "state")
    env = {"XDG_STATE_HOME": state, "LOCALAPPDATA": state}
    out = os.path.join(WORK, "delivered")
    os.makedirs(out)
    user = "carol"
    append(ports["imap"], user, MESSAGES)
    # One file a message with sh; with cmd, one file they all go to in turn.
    if WINE:
        command = "more >> \"%s\\all.msg\"" % out
    else:
        command = "cat > '%s'/$$.msg" % out

    def delivered():
        if not os.path.isdir(out):
            return []
        if not WINE:
            return sorted(open(os.path.join(out, n), "rb").read() for n in os.listdir(out))
        path = os.path.join(out, "all.msg")
        text = open(path, "rb").read().replace(b"\r\n", b"\n") if os.path.exists(path) else b""
        return sorted(b"From: " + t for t in text.split(b"From: ")[1:])
    imap = ["fetch", "--imap", "127.0.0.1:%d" % ports["imap"], "--user", user,
            "--deliver", command]
    p = tool(imap, env)
    check("fetch --imap --deliver: exit 0", p.returncode == 0, err(p))
    got = delivered()
    want = sorted(m.replace(b"\r\n", b"\n") for m in MESSAGES)
    check("each message on the command's standard input once", got == want, repr(got))
    p = tool(imap, env)
    check("a second run hands nothing over", p.returncode == 0 and delivered() == want, err(p))

    user = "dave"
    append(ports["imap"], user, MESSAGES)
    pop3 = ["fetch", "--pop3", "127.0.0.1:%d" % ports["pop3"], "--user", user, "--delete"]
    p = tool(pop3 + ["--deliver", "exit 75"], env)
    e = p.stderr.decode(TERMINAL, "replace")
    check("a command that fails: a failing exit, the status said",
          p.returncode != 0 and "75" in e, err(p))
    check("... every message kept on the server", on_server(ports["imap"], user) == 3)
    shutil.rmtree(out)
    os.makedirs(out)
    p = tool(pop3 + ["--deliver", command], env)
    # POP3 cannot carry a last line without its end: the server adds one.
    want = sorted(w if w.endswith(b"\n") else w + b"\n" for w in want)
    check("then a working command: exit 0, all delivered, the server emptied",
          p.returncode == 0 and delivered() == want and on_server(ports["imap"], user) == 0,
          err(p))
    if not WINE:  # Wine gives the program a %LOCALAPPDATA% of its own
        spool = [n for n in os.listdir(os.path.join(state, "tegamix")) if n.startswith("deliver.")]
        check("no spooled message left", spool == [], str(spool))


def main():
    if os.geteuid() != 0 or not shutil.which("dovecot") or \
            not os.path.exists("/usr/lib/dovecot/imap") or \
            not os.path.exists("/usr/lib/dovecot/pop3"):
        print("skipped: needs root and Dovecot's IMAP and POP3 servers (scripts/setup)")
        return SKIP
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    ports = {"imap": free_port(), "pop3": free_port()}
    proc = start_dovecot(ports["imap"], ports["pop3"])
    try:
        if not check("dovecot accepts connections", wait_for_port(ports["imap"], proc) and
                     wait_for_port(ports["pop3"], proc),
                     open(os.path.join(WORK, "dovecot.err"), "rb").read()[-500:]):
            return 1
        check_mbox(ports)
        check_deliver(ports)
    finally:
        stop([proc])
    print("delivery: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
