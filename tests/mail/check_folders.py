#!/usr/bin/env python3
"""tegamix fetch --imap with several folders against Dovecot on loopback:
--folder given twice puts INBOX into the Maildir and Work into its
Maildir++ subfolder .Work, although both folders' messages have the same
UIDs (1 and 2), and a second run fetches nothing of either; --all-folders
takes the subscribed folders (a Japanese one among them) and leaves the
others; --every-folder takes every folder; --maildir-per-folder makes a
tree of Maildirs, hostile folder names kept inside it.

Usage: check_folders.py WORK_DIR [EMULATOR...] TEGAMIX
Exits 77 (skipped) without root or Dovecot's IMAP server."""
import imaplib
import os
import shutil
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
JAPANESE = "&U9dP4Xux-"  # 受信箱


def start_dovecot(port):
    return start_plain_dovecot(WORK, PASSWORD, imap=port)


def message(folder, n):
    return ("Subject: %s %d\r\n\r\nin %s\r\n" % (folder, n, folder)).encode()


def stored(maildir):
    new = os.path.join(maildir, "new")
    return sorted(open(os.path.join(new, n), "rb").read() for n in os.listdir(new)) \
        if os.path.isdir(new) else []


def lf(ms):
    return sorted(m.replace(b"\r\n", b"\n") for m in ms)


def tool(args):
    return subprocess.run(COMMAND + args, capture_output=True, timeout=120,
                          env=dict(os.environ, TEGAMIX_PASSWORD=PASSWORD))


def err(p):
    return "%d %s" % (p.returncode, p.stderr.decode(TERMINAL, "replace")[-500:])


def main():
    if os.geteuid() != 0 or not shutil.which("dovecot") or \
            not os.path.exists("/usr/lib/dovecot/imap"):
        print("skipped: needs root and Dovecot's IMAP server (scripts/setup)")
        return SKIP
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    port = free_port()
    proc = start_dovecot(port)
    try:
        if not check("dovecot accepts connections", wait_for_port(port, proc)):
            return 1
        user = "alice"
        c = imaplib.IMAP4("127.0.0.1", port, timeout=20)
        c.login(user, PASSWORD)
        boxes = {"INBOX": "INBOX", "Work": "Work", JAPANESE: "受信箱", "Archive": "Archive"}
        for wire in ("Work", JAPANESE, "Archive"):
            c.create('"%s"' % wire)
        for wire in ("Work", JAPANESE):
            c.subscribe('"%s"' % wire)
        c.subscribe("INBOX")
        sent = {}
        for wire, name in boxes.items():
            sent[name] = [message(name.encode("utf-8").decode("latin-1"), i) for i in (1, 2)]
            for m in sent[name]:
                c.append('"%s"' % wire, None, None, m)
        c.logout()
        base = ["fetch", "--imap", "127.0.0.1:%d" % port, "--user", user]

        top = os.path.join(WORK, "two")
        p = tool(base + ["--maildir", top, "--folder", "INBOX", "--folder", "Work"])
        check("--folder twice: exit 0", p.returncode == 0, err(p))
        check("INBOX into the Maildir", stored(top) == lf(sent["INBOX"]), repr(stored(top)))
        check("Work into .Work, the same UIDs clashing nowhere",
              stored(os.path.join(top, ".Work")) == lf(sent["Work"]),
              repr(stored(os.path.join(top, ".Work"))))
        p = tool(base + ["--maildir", top, "--folder", "INBOX", "--folder", "Work"])
        check("a second run fetches nothing of either",
              p.returncode == 0 and stored(top) == lf(sent["INBOX"]) and
              stored(os.path.join(top, ".Work")) == lf(sent["Work"]), err(p))

        top = os.path.join(WORK, "subscribed")
        p = tool(base + ["--maildir", top, "--all-folders"])
        check("--all-folders: exit 0", p.returncode == 0, err(p))
        check("the subscribed folders, each in its place",
              stored(top) == lf(sent["INBOX"]) and
              stored(os.path.join(top, ".Work")) == lf(sent["Work"]) and
              stored(os.path.join(top, ".受信箱")) == lf(sent["受信箱"]),
              repr(os.listdir(top)))
        check("a folder not subscribed is left", not os.path.exists(os.path.join(top, ".Archive")))

        p = tool(["folders", "--imap", "127.0.0.1:%d" % port, "--user", user, "--subscribed"])
        shown = sorted(p.stdout.decode(TERMINAL, "replace").split("\n"))
        check("folders --subscribed lists the subscribed ones alone",
              p.returncode == 0 and shown == sorted(["", "INBOX", "Work", "受信箱"]), repr(shown))

        top = os.path.join(WORK, "every")
        p = tool(base + ["--maildir", top, "--every-folder"])
        check("--every-folder takes Archive too",
              p.returncode == 0 and stored(os.path.join(top, ".Archive")) == lf(sent["Archive"]),
              err(p))

        # --maildir-per-folder: a tree of Maildirs, the hierarchy's "." a
        # level; hostile names kept inside the target, made names any
        # system can hold, and none taking a Maildir's own cur/new/tmp.
        user = "bert"
        c = imaplib.IMAP4("127.0.0.1", port, timeout=20)
        c.login(user, PASSWORD)
        tree = {"INBOX": [], "Work": ["Work"], "Work.Projects": ["Work", "Projects"],
                JAPANESE: ["受信箱"], "CON": ["_CON"], "a:b": ["a_b"], "new": ["_new"],
                "Work.cur": ["Work", "_cur"], "tegamix-uids": ["_tegamix-uids"],
                "..x": ["x"], "a\\b": ["a_b"]}  # a\b and a:b meet in one name
        refused = []
        for wire in tree:
            if wire != "INBOX" and c.create('"%s"' % wire.replace("\\", "\\\\"))[0] != "OK":
                refused.append(wire)
        for wire in refused:
            del tree[wire]
        for wire in tree:
            c.append('"%s"' % wire.replace("\\", "\\\\"), None, None, message(wire, 1))
        c.logout()
        base = ["fetch", "--imap", "127.0.0.1:%d" % port, "--user", user]
        top = os.path.join(WORK, "tree")
        for attempt in ("first", "second"):
            p = tool(base + ["--maildir", top, "--every-folder", "--maildir-per-folder"])
            check("--maildir-per-folder (%s run): exit 0" % attempt, p.returncode == 0, err(p))
            places = {}
            for wire, levels in tree.items():
                places.setdefault(os.path.join(top, *levels), []).append(message(wire, 1))
            for at, want in places.items():
                check("%s holds its folders' messages, each once (%s run)" % (at, attempt),
                      stored(at) == lf(want), repr(stored(at)))
            if "a\\b" in tree and "a:b" in tree:
                check("two folders meeting in one name are told of",
                      attempt == "second" or "are both stored into" in err(p), err(p))
        check("nothing outside the target", sorted(os.listdir(WORK)).count("x") == 0 and
              not os.path.exists(os.path.join(WORK, "CON")))
        check("INBOX's own new/ holds messages only",
              all(os.path.isfile(os.path.join(top, "new", n))
                  for n in os.listdir(os.path.join(top, "new"))))
        print("note: Dovecot refused the folder names %r" % refused)
        p = tool(base + ["--maildir", top, "--maildir-per-folder", "--folder", "Work"])
        check("--maildir-per-folder with one --folder: into its place, nothing twice",
              p.returncode == 0 and stored(os.path.join(top, "Work")) == lf([message("Work", 1)]),
              err(p))
        p = tool(base + ["--mbox", top + ".mbox", "--maildir-per-folder"])
        check("--maildir-per-folder goes with --maildir", p.returncode == 1, err(p))
    finally:
        stop([proc])
    print("folders: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
