#!/usr/bin/env python3
"""One `tegamix send` process per message against aiosmtpd on loopback: the
median wall time of a send of a 5 KB Japanese body, over --runs sends, and
the same for msmtp when it is installed (--msmtp), on the same server.
--json FILE also writes the figures there (bench/mail/tool_rates.py reads
them).

  send_rate.py TEGAMIX [--runs 40] [--work DIR] [--json FILE]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "mail"))
import servers  # noqa: E402


def median_ms(cmd, runs, stdin=None):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        r = subprocess.run(cmd, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        times.append((time.perf_counter() - start) * 1000)
        if r.returncode != 0:
            sys.exit("%s failed: %s" % (cmd[0], r.stderr.decode(errors="replace")))
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tegamix")
    ap.add_argument("--runs", type=int, default=40)
    ap.add_argument("--work")
    ap.add_argument("--json")
    a = ap.parse_args()
    result = {"runs": a.runs}
    work = a.work or tempfile.mkdtemp(prefix="send-rate-")
    body = os.path.join(work, "body.txt")
    with open(body, "w", encoding="utf-8") as f:
        line = "お見積もりの件、ご確認のほどよろしくお願いいたします。\n"
        f.write(line * (5000 // len(line.encode())))
    port = servers.free_port()
    smtpd = servers.start_aiosmtpd(work, port, os.path.join(work, "maildir"))
    try:
        servers.wait_for_port(port, smtpd)
        ms = median_ms([a.tegamix, "send", "--smtp", "127.0.0.1:%d" % port,
                        "--from", "taro@example.jp", "--to", "hanako@example.jp",
                        "--subject", "見積書", "--body", body], a.runs)
        print("tegamix send, one process per 5 KB message: %.1f ms (median of %d)" % (ms, a.runs))
        result["tegamix_ms"] = ms
        msmtp = shutil.which("msmtp")
        if msmtp:
            with open(body, "rb") as f:
                msg = b"From: taro@example.jp\r\nTo: hanako@example.jp\r\nSubject: x\r\n\r\n" + f.read()
            ms2 = median_ms([msmtp, "--host=127.0.0.1", "--port=%d" % port, "--auth=off",
                             "--tls=off", "--from=taro@example.jp", "hanako@example.jp"],
                            a.runs, stdin=msg)
            print("msmtp, the same: %.1f ms; ratio %.2f" % (ms2, ms2 / ms))
            result["msmtp_ms"] = ms2
        if a.json:
            with open(a.json, "w") as f:
                json.dump(result, f, indent=1)
    finally:
        servers.stop([smtpd])
        if not a.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
