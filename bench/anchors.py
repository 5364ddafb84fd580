#!/usr/bin/env python3
"""The anchors that run outside the benchmark program, on the same corpus.

usage: anchors.py CORPUS_DIR OUT.json [--runs N]

- nkf and coreutils base64 as commands: the time of a run on the file less the
  time of a run on empty input (start-up, locale, exit), best of N each;
- Python's binascii (a2b_base64, a2b_qp, b2a_qp) in this process, best of N;
- Node.js's Buffer.from(text, "base64") where `node` is installed, in one
  node process on the base64 corpus as a string, best of 4N;
- Python's email.header.decode_header on the header lines, one line at a
  time, then what a Python mail client does next: each part decoded by its
  charset, RFC 2231 values collapsed, the line encoded to cp932 with
  errors="replace". Best of N.
- the same binascii functions and the header decoding once per line, on the
  lines of 20 to 200 bytes (as bench/rates.h takes them), names ending in
  "/lines".

Rates are bytes of the input file per second, in MB (10^6 bytes).
"""

import argparse
import binascii
import email.header
import email.utils
import json
import os
import re
import shutil
import subprocess
import sys
import time
import timeit
import urllib.parse


def best_of(runs, fn):
    best = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def command_time(argv, path, runs):
    def run(src):
        with open(src, "rb") as f:
            subprocess.run(argv, stdin=f, stdout=subprocess.DEVNULL, check=True)

    full = best_of(runs, lambda: run(path))
    empty = best_of(runs, lambda: run(os.devnull))
    return full, empty


# The per-line figures take lines of these lengths, LF not counted.
SHORTEST_LINE = 20
LONGEST_LINE = 200

RFC2231 = re.compile(r"(\w+)\*=([\w-]+)'([\w-]*)'([^\s;]+)")


def decode_header_line(line):
    parts = email.header.decode_header(line)
    text = "".join(
        p if isinstance(p, str) else p.decode(cs or "ascii", errors="replace") for p, cs in parts
    )
    if "*=" in text:
        text = RFC2231.sub(
            lambda m: m.group(1)
            + "="
            + email.utils.collapse_rfc2231_value(
                (m.group(2), m.group(3), urllib.parse.unquote(m.group(4), encoding="latin-1"))
            ),
            text,
        )
    return text.encode("cp932", errors="replace")


def tool_version(argv):
    try:
        out = subprocess.run(argv, capture_output=True, text=True).stdout.strip().splitlines()
        return out[0].strip() if out else "unknown"
    except OSError:
        return "missing"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("out")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    c = args.corpus
    results = {}

    def record(name, nbytes, seconds, **extra):
        results[name] = dict(bytes=nbytes, seconds=seconds, mb_per_s=nbytes / seconds / 1e6, **extra)
        print("  %-28s %9.1f MB/s" % (name, results[name]["mb_per_s"]), file=sys.stderr)

    commands = [
        ("nkf -J -s", ["nkf", "-J", "-s"], "jis.txt"),
        ("nkf -S -j", ["nkf", "-S", "-j"], "sjis.txt"),
        ("nkf -m -s", ["nkf", "-m", "-s"], "headers.txt"),
        ("base64 -w 76", ["base64", "-w", "76"], "utf8.txt"),
    ]
    for name, argv, f in commands:
        path = os.path.join(c, f)
        full, empty = command_time(argv, path, args.runs)
        record(name, os.path.getsize(path), max(full - empty, 1e-9), run_seconds=full, empty_seconds=empty)

    def data(f):
        with open(os.path.join(c, f), "rb") as fh:
            return fh.read()

    b64, qp, utf8 = data("b64.txt"), data("qp.txt"), data("utf8.txt")
    for name, fn, src in [
        ("binascii.a2b_base64", lambda: binascii.a2b_base64(b64), b64),
        ("binascii.a2b_qp", lambda: binascii.a2b_qp(qp), qp),
        ("binascii.b2a_qp", lambda: binascii.b2a_qp(utf8), utf8),
    ]:
        record(name, len(src), min(timeit.repeat(fn, number=1, repeat=args.runs)))

    node = shutil.which("node")
    if node:
        # The text as a one-byte string, as Node keeps ASCII; the decoded
        # length is checked so that a failed decode cannot pass for a fast one.
        script = (
            "const fs=require('fs');const s=fs.readFileSync(process.argv[1]).toString('latin1');"
            "const want=+process.argv[2];let best=Infinity;"
            "for(let r=0;r<+process.argv[3];r++){const t0=process.hrtime.bigint();"
            "const b=Buffer.from(s,'base64');const t=Number(process.hrtime.bigint()-t0)/1e9;"
            "if(b.length!==want)throw new Error('decoded '+b.length);best=Math.min(best,t);}"
            "console.log(best);"
        )
        out = subprocess.run(
            [node, "-e", script, os.path.join(c, "b64.txt"), str(len(utf8)), str(4 * args.runs)],
            capture_output=True, text=True, check=True,
        ).stdout
        record("node Buffer.from base64", len(b64), float(out.strip()))

    record("binascii.b2a_base64", len(utf8), min(timeit.repeat(lambda: binascii.b2a_base64(utf8), number=1, repeat=args.runs)))

    def mail_lines(blob):
        lines = (l[:-1] if l.endswith(b"\r") else l for l in blob.split(b"\n"))
        return [l for l in lines if SHORTEST_LINE <= len(l) <= LONGEST_LINE]

    for name, fn, src in [
        ("binascii.a2b_base64/lines", binascii.a2b_base64, b64),
        ("binascii.b2a_base64/lines", binascii.b2a_base64, utf8),
        ("binascii.a2b_qp/lines", binascii.a2b_qp, qp),
        ("binascii.b2a_qp/lines", binascii.b2a_qp, utf8),
    ]:
        ls = mail_lines(src)
        record(name, sum(map(len, ls)), min(timeit.repeat(lambda: [fn(l) for l in ls], number=1, repeat=args.runs)))

    header_bytes = data("headers.txt")
    short = [l.decode("ascii") for l in mail_lines(header_bytes)]
    record(
        "python decode_header+cp932/lines",
        sum(map(len, short)),
        min(timeit.repeat(lambda: [decode_header_line(l) for l in short], number=1, repeat=max(3, args.runs // 2))),
    )
    lines = header_bytes.decode("ascii").split("\n")[:-1]
    record(
        "python decode_header+cp932",
        len(header_bytes),
        min(timeit.repeat(lambda: [decode_header_line(l) for l in lines], number=1, repeat=max(3, args.runs // 2))),
    )

    meta = {
        "python": sys.version.split()[0],
        "nkf": tool_version(["nkf", "--version"]),
        "base64": tool_version(["base64", "--version"]),
        "node": tool_version(["node", "--version"]) if shutil.which("node") else "missing",
        "load_avg": list(os.getloadavg()),
    }
    with open(args.out, "w") as f:
        json.dump({"anchors": results, "versions": meta}, f, indent=1)


if __name__ == "__main__":
    main()
