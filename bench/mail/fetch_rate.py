#!/usr/bin/env python3
"""`tegamix fetch --imap` of a folder of --count real messages (the
messages of ../shared/realmail, taken in turn) into a new Maildir, Dovecot
on loopback: the median of --runs runs, with a system-call count of one run
when strace is installed. --json FILE also writes the figures there
(bench/mail/tool_rates.py reads them).

  fetch_rate.py TEGAMIX [--count 2000] [--runs 5] [--realmail DIR] [--work DIR] [--json FILE]
"""
import argparse
import json
import os
import pwd
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "mail"))
import servers  # noqa: E402

PASSWORD = "bench-secret"


def real_messages(root):
    found = []
    for dirpath, _, names in sorted(os.walk(root)):
        for n in sorted(names):
            if n.endswith((".eml", ".msg", ".txt", ".mail")) or "." not in n:
                p = os.path.join(dirpath, n)
                with open(p, "rb") as f:
                    data = f.read()
                if b"\n\n" in data.replace(b"\r\n", b"\n") and len(data) < 4 << 20:
                    found.append(data.replace(b"\r\n", b"\n"))
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tegamix")
    ap.add_argument("--count", type=int, default=2000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--realmail", default=os.path.join(HERE, "..", "..", "..", "shared", "realmail"))
    ap.add_argument("--work")
    ap.add_argument("--json")
    a = ap.parse_args()
    work = a.work or tempfile.mkdtemp(prefix="fetch-rate-")
    os.chmod(work, 0o755)  # Dovecot reads the mail as nobody
    msgs = real_messages(a.realmail)
    if not msgs:
        sys.exit("no messages under %s" % a.realmail)
    box = os.path.join(work, "users", "alice", "box")
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(box, sub), exist_ok=True)
    total = 0
    for i in range(a.count):
        m = msgs[i % len(msgs)]
        total += len(m)
        with open(os.path.join(box, "new", "%d.bench%d" % (1700000000 + i, i)), "wb") as f:
            f.write(m)
    nobody = pwd.getpwnam("nobody")
    for root, dirs, files in os.walk(os.path.join(work, "users")):
        for n in dirs + files:
            os.chown(os.path.join(root, n), nobody.pw_uid, nobody.pw_gid)
    os.chown(os.path.join(work, "users"), nobody.pw_uid, nobody.pw_gid)
    port = servers.free_port()
    dove = servers.start_plain_dovecot(work, PASSWORD, imap=port)
    env = dict(os.environ, TEGAMIX_PASSWORD=PASSWORD)
    try:
        servers.wait_for_port(port, dove)
        cmd = [a.tegamix, "fetch", "--imap", "127.0.0.1:%d" % port, "--user", "alice",
               "--allow-plain-auth", "--maildir"]
        times, cpu = [], []
        out = os.path.join(work, "out")
        for r in range(a.runs + 1):  # the first run warms Dovecot's indexes
            shutil.rmtree(out, ignore_errors=True)
            start = time.perf_counter()
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            p = subprocess.run(cmd + [out], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            if r:
                times.append(time.perf_counter() - start)
                cpu.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
            if p.returncode != 0:
                sys.exit("fetch failed: %s" % p.stderr.decode(errors="replace"))
        print("tegamix fetch --imap, %d messages (%.1f MB) into a Maildir: %.2f s, %.2f s of CPU "
              "(medians of %d)" % (a.count, total / 1e6, statistics.median(times),
                                   statistics.median(cpu), a.runs))
        if a.json:
            with open(a.json, "w") as f:
                json.dump({"count": a.count, "bytes": total, "runs": a.runs,
                           "seconds": statistics.median(times),
                           "cpu_seconds": statistics.median(cpu)}, f, indent=1)
        if shutil.which("strace"):
            shutil.rmtree(out, ignore_errors=True)
            log = os.path.join(work, "strace.txt")
            trace = ["strace", "-f", "-c", "-o", log]
            if os.environ.get("FETCH_RATE_TRACE"):
                trace = ["strace", "-f", "-T", "-o", os.environ["FETCH_RATE_TRACE"]]
            subprocess.run(trace + cmd + [out], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(log) as f:
                lines = f.read().splitlines()
            print("system calls of one run (strace -c, the busiest):")
            for line in lines[:9]:
                print("  " + line)
    finally:
        servers.stop([dove])
        if not a.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
