#!/usr/bin/env python3
"""The tegamix command beside the programs a user would run instead, for the
limit table (bench/limit.py): the bdecode, bencode and qdecode filters beside
coreutils base64 and Python's quopri on the same bytes, one process each,
runs taken in turn (medians), the output to a file and to /dev/null; then one
send per process (bench/mail/send_rate.py, aiosmtpd on loopback) and an IMAP
fetch of 2000 real messages (bench/mail/fetch_rate.py, Dovecot on loopback).

msmtp and mbsync, the usual peers of send and fetch, are programs this
project does not run (nor fetchmail): the result says whether each is
installed, and the table sets tegamix beside figures recorded earlier.

  tool_rates.py TEGAMIX --corpus DIR --out FILE.json [--work DIR] [--runs 11]
                [--cpu N] [--realmail DIR] [--no-send] [--no-fetch]
"""
import argparse
import base64
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Each corpus file repeated four times: 44 MB of UTF-8 text, 59 MB of its
# base64 and 108 MB of quoted-printable.
REPEAT = 4


def make_inputs(corpus, work):
    def made(name, build):
        path = os.path.join(work, name)
        if not os.path.exists(path):
            with open(path + ".tmp", "wb") as f:
                f.write(build())
            os.rename(path + ".tmp", path)
        return path

    def read(name):
        with open(os.path.join(corpus, name), "rb") as f:
            return f.read()

    text = made("utf8x%d.txt" % REPEAT, lambda: read("utf8.txt") * REPEAT)
    with open(text, "rb") as f:
        data = f.read()
    # 76-column lines ended by LF: coreutils base64 -d takes no CR.
    b64 = made("b64x%d.txt" % REPEAT, lambda: base64.encodebytes(data))
    qp = made("qpx%d.txt" % REPEAT, lambda: read("qp.txt") * REPEAT)
    return text, b64, qp


def run_once(argv, out, cpu):
    pin = (lambda: os.sched_setaffinity(0, {cpu})) if cpu is not None else None
    with open(out, "wb") as f:
        start = time.perf_counter()
        p = subprocess.run(argv, stdout=f, stderr=subprocess.PIPE, preexec_fn=pin)
        seconds = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(argv), p.stderr.decode(errors="replace")))
    return seconds


def digest(argv, strip_cr=False):
    data = subprocess.run(argv, stdout=subprocess.PIPE, check=True).stdout
    if strip_cr:
        data = data.replace(b"\r\n", b"\n")
    return hashlib.sha256(data).hexdigest()


def filters(tegamix, corpus, work, runs, cpu):
    text, b64, qp = make_inputs(corpus, work)
    python = sys.executable
    pairs = [
        # name, input, peer's name, peer's command, whether the outputs are
        # the same bytes (bencode's lines end in CR LF, base64's in LF)
        ("bdecode", b64, "coreutils base64 -d", ["base64", "-d"], False),
        ("bencode", text, "coreutils base64 -w 76", ["base64", "-w", "76"], True),
        ("qdecode", qp, "python3 -m quopri -d", [python, "-m", "quopri", "-d"], False),
    ]
    out = os.path.join(work, "filter.out")
    times = {}
    for name, src, _, peer, _ in pairs:
        times[name] = {"file": [], "null": []}
        times[name + "/peer"] = {"file": [], "null": []}
    # In turn: each run of each program between runs of the others, so that
    # the machine's load falls on all alike.
    for _ in range(runs):
        for name, src, _, peer, _ in pairs:
            for key, argv in ((name, [tegamix, name, src]), (name + "/peer", peer + [src])):
                times[key]["file"].append(run_once(argv, out, cpu))
                times[key]["null"].append(run_once(argv, os.devnull, cpu))
    result = []
    for name, src, peer_name, peer, strip in pairs:
        same = digest([tegamix, name, src], strip) == digest(peer + [src])
        result.append({
            "filter": name,
            "input": os.path.basename(src),
            "bytes": os.path.getsize(src),
            "peer": peer_name,
            "tegamix_file": statistics.median(times[name]["file"]),
            "tegamix_null": statistics.median(times[name]["null"]),
            "peer_file": statistics.median(times[name + "/peer"]["file"]),
            "peer_null": statistics.median(times[name + "/peer"]["null"]),
            "same_bytes": same,
        })
        r = result[-1]
        print("  %s: tegamix %.3f s (%.3f s to /dev/null), %s %.3f s (%.3f s)%s"
              % (name, r["tegamix_file"], r["tegamix_null"], peer_name, r["peer_file"],
                 r["peer_null"], "" if same else "; the outputs differ"), file=sys.stderr)
    return result


def script_json(script, args, work):
    path = os.path.join(work, os.path.basename(script) + ".json")
    if os.path.exists(path):
        os.unlink(path)
    p = subprocess.run([sys.executable, os.path.join(HERE, script)] + args + ["--json", path],
                       stdout=sys.stderr, stderr=sys.stderr)
    if p.returncode != 0 or not os.path.exists(path):
        return {"error": "%s failed (exit status %d)" % (script, p.returncode)}
    with open(path) as f:
        return json.load(f)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tegamix")
    ap.add_argument("--corpus", required=True, help="tools/corpus/make_corpus.py's output")
    ap.add_argument("--out", required=True)
    ap.add_argument("--work", default=os.path.join("build-bench", "tool"))
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--cpu", type=int)
    ap.add_argument("--realmail", help="the real messages for the fetch (fetch_rate.py's default)")
    ap.add_argument("--no-send", action="store_true")
    ap.add_argument("--no-fetch", action="store_true")
    a = ap.parse_args()
    work = os.path.abspath(a.work)
    os.makedirs(work, exist_ok=True)
    tegamix = os.path.abspath(a.tegamix)
    doc = {"date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
           "runs": a.runs, "cpu": a.cpu, "python": sys.version.split()[0],
           "load_avg": list(os.getloadavg()),
           "installed": {p: bool(shutil.which(p)) for p in ("msmtp", "mbsync", "fetchmail")}}
    print("tool: the filters beside coreutils and Python (%d runs each)" % a.runs, file=sys.stderr)
    doc["filters"] = filters(tegamix, a.corpus, work, a.runs, a.cpu)
    if not a.no_send:
        print("tool: send, one process a message", file=sys.stderr)
        doc["send"] = script_json("send_rate.py", [tegamix, "--runs", "40"], work)
    if not a.no_fetch:
        print("tool: fetch --imap of 2000 real messages", file=sys.stderr)
        args = [tegamix, "--count", "2000", "--runs", "5"]
        if a.realmail:
            args += ["--realmail", a.realmail]
        doc["fetch"] = script_json("fetch_rate.py", args, work)
    with open(a.out, "w") as f:
        json.dump(doc, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
