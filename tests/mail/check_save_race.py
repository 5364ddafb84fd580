#!/usr/bin/env python3
"""tegamix decode --save-dir saving thousands of attachments while another
process plants symbolic links in the folder: links under the names the
attachments will get, under names of the old temporary form, and in place
of every new entry it sees appear. Nothing outside the folder may change:
no file written through a link, no file created beside the target. Every
attachment the tool says it saved is a regular file in the folder with the
attachment's bytes.

As root, the planting process runs as nobody in a folder everyone may
write to, as another local user would.

Usage: check_save_race.py WORK_DIR [EMULATOR...] TEGAMIX"""
import base64
import os
import pwd
import shutil
import signal
import subprocess
import sys
import time

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
COUNT = 3000
SKIP = 77


def message(count):
    parts = [b"From: a@example.jp\r\nSubject: many\r\nMIME-Version: 1.0\r\n"
             b"Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"]
    contents = {}
    for i in range(count):
        name = "a%04d.bin" % i
        data = (b"attachment %d\0" % i) * 20
        contents[name] = data
        if i % 2:
            body = b"Content-Transfer-Encoding: base64\r\n\r\n" + base64.encodebytes(data).replace(
                b"\n", b"\r\n")
        else:
            text = (b"plain attachment %d\r\n" % i) * 10
            contents[name] = text
            body = b"Content-Transfer-Encoding: 7bit\r\n\r\n" + text
        parts.append(b"--b\r\nContent-Type: application/octet-stream\r\n"
                     b"Content-Disposition: attachment; filename=\"" + name.encode() + b"\"\r\n" +
                     body + b"\r\n")
    parts.append(b"--b--\r\n")
    return b"".join(parts), contents


def planter(folder, victim, stop_file, pid_guess):
    """Plants links until stop_file appears; runs in a child process."""
    seen = set(os.listdir(folder))
    base = 1
    rounds = 0
    while not os.path.exists(stop_file):
        # Names of a predictable form, planted again and again just ahead of
        # the tool's progress (the count of attachments saved so far), so
        # that one lands between its look at a name and its opening of it.
        while os.path.lexists(os.path.join(folder, "a%04d (3).bin" % (base - 1))):
            base += 1
        for n in range(base, base + 4):
            for pid in pid_guess:
                try:
                    os.symlink(victim, os.path.join(folder, ".tegamix-%d-%d.part" % (pid, n)))
                except OSError:
                    pass
        rounds += 1
        if rounds % 500:
            continue
        # Every entry that is neither planted nor saved yet: replaced by a
        # link.
        try:
            entries = os.listdir(folder)
        except OSError:
            continue
        for n in entries:
            if n in seen or n.startswith("a"):
                continue
            seen.add(n)
            path = os.path.join(folder, n)
            try:
                if not os.path.islink(path):
                    os.unlink(path)
                    os.symlink(victim, path)
            except OSError:
                pass
    os._exit(0)


def snapshot(folder):
    out = {}
    for root, dirs, files in os.walk(folder):
        for n in files:
            p = os.path.join(root, n)
            out[p] = open(p, "rb").read()
    return out


def main():
    if len(COMMAND) > 1:
        print("skipped: symbolic links are a POSIX matter; the Windows build creates with CREATE_NEW")
        return SKIP
    shutil.rmtree(WORK, ignore_errors=True)
    outside = os.path.join(WORK, "outside")
    folder = os.path.join(WORK, "saved")
    os.makedirs(outside)
    os.makedirs(folder)
    os.chmod(WORK, 0o755)
    os.chmod(folder, 0o777)  # another user may write here (not sticky)
    victim = os.path.join(outside, "victim")
    with open(victim, "wb") as f:
        f.write(b"must not change\n")
    os.chmod(outside, 0o777)
    os.chmod(victim, 0o666)
    raw, contents = message(COUNT)
    mail = os.path.join(WORK, "many.eml")
    with open(mail, "wb") as f:
        f.write(raw)
    before = snapshot(outside)
    stop_file = os.path.join(WORK, "stop")
    failures = 0
    tries = 3
    for attempt in range(tries):
        shutil.rmtree(folder)
        os.makedirs(folder)
        os.chmod(folder, 0o777)
        if os.path.exists(stop_file):
            os.unlink(stop_file)
        # Links under the names the attachments will take, and the next ones.
        for i in range(COUNT):
            for n in ("a%04d.bin" % i, "a%04d (2).bin" % i):
                os.symlink(victim, os.path.join(folder, n))
        proc = subprocess.Popen(COMMAND + ["decode", "--save-dir", folder, mail],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        pid = os.fork()
        if pid == 0:
            if os.geteuid() == 0:
                nobody = pwd.getpwnam("nobody")
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)
            planter(folder, victim, stop_file, [proc.pid])
        try:
            _, err = proc.communicate(timeout=300)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            print("FAIL: decode did not end")
            failures += 1
            err = b""
        open(stop_file, "w").close()
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass
        after = snapshot(outside)
        if after != before:
            failures += 1
            print("FAIL: attempt %d: outside the folder changed: %s" %
                  (attempt, sorted(set(after) ^ set(before)) or "the victim's bytes"))
            with open(victim, "wb") as f:
                f.write(b"must not change\n")
            before = snapshot(outside)
        if proc.returncode not in (0, 2):
            failures += 1
            print("FAIL: attempt %d: exit %d: %r" % (attempt, proc.returncode, err[-300:]))
        regular = 0
        for n in os.listdir(folder):
            path = os.path.join(folder, n)
            if os.path.islink(path) or not n.startswith("a"):
                continue
            regular += 1
            stem = n.replace(" (2)", "").replace(" (3)", "")
            if open(path, "rb").read() != contents.get(stem):
                failures += 1
                print("FAIL: attempt %d: %s holds other bytes" % (attempt, n))
                break
        print("note: attempt %d: exit %d, %d attachments saved as regular files" %
              (attempt, proc.returncode, regular))
    print("save race: %d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
