#!/usr/bin/env python3
"""The limit table: every export beside its anchor and as a fraction of
memcpy on the same bytes, and the tegamix command beside the programs a user
would run instead, from one run on this machine. Markdown, for the README.

usage: limit.py BENCH.json ANCHORS.json TOOL.json CORPUS_DIR

BENCH.json is tegamix_bench's output, ANCHORS.json anchors.py's and TOOL.json
bench/mail/tool_rates.py's. Ratios are above 1 where tegamix is faster: the
rate over the anchor's for the exports, the peer's time over tegamix's for
the command.
"""

import datetime
import json
import math
import os
import platform
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import INPUTS, best_runs, fmt_rate  # noqa: E402

# (export, its benchmark, anchor, the anchor's label, target ratio or None).
# An anchor with a "/" is a benchmark of tegamix_bench (glibc iconv).
EXPORTS = [
    ("jis2shift", "jis2shift/whole", "iconv/ISO-2022-JP>CP932", "glibc iconv", 5),
    ("shift2jis", "shift2jis/whole", "iconv/CP932>ISO-2022-JP", "glibc iconv", 25),
    ("shift2utf", "shift2utf/whole", "iconv/CP932>UTF-8", "glibc iconv", 3),
    ("utf2shift", "utf2shift/whole", "iconv/UTF-8>CP932", "glibc iconv", 3),
    ("bencode", "bencode/whole", "binascii.b2a_base64", "Python binascii.b2a_base64", None),
    ("bdecode", "bdecode/whole", "binascii.a2b_base64", "Python binascii.a2b_base64", 2),
    ("bdecode", "bdecode/whole", "node Buffer.from base64", "Node.js Buffer.from(s, 'base64')", 0.75),
    ("qencode", "qencode/whole", "binascii.b2a_qp", "Python binascii.b2a_qp", 3),
    ("qdecode", "qdecode/whole", "binascii.a2b_qp", "Python binascii.a2b_qp", 2),
    ("subheader, per line", "subheader/lines", "python decode_header+cp932/lines",
     "Python email.header, per line", 20),
]

# The peers this project does not run (programs the command resembles), with
# the figures recorded for them earlier on this machine, on main at 8a848c9.
RECORDED = {
    "msmtp": (54, 58, "ms", "the same 5 KB sends"),
    "mbsync": (1.1, 2.8, "s", "2000 real messages of 23 MB"),
}

TARGETS = {"bdecode": 1.5, "bencode": 1.5, "qdecode": 1.5, "send": 3, "fetch": 1.2}


def machine():
    model, cpus = "unknown processor", os.cpu_count()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo") as f:
            kib = int(f.readline().split()[1])
        memory = ", %.0f GiB of memory" % (kib / 2**20)
    except (OSError, ValueError, IndexError):
        pass
    return "%s, %d CPUs%s, %s %s" % (model, cpus, memory, platform.system(), platform.release())


def ratio(x):
    """Cut, not rounded, so that a ratio shown at its target has met it."""
    return "%.2fx" % (math.floor(x * 100) / 100) if x < 10 else "%.1fx" % (math.floor(x * 10) / 10)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    bench_doc = json.load(open(sys.argv[1]))
    bench = best_runs(bench_doc)
    anchors_doc = json.load(open(sys.argv[2]))
    anchors = anchors_doc["anchors"]
    tool = json.load(open(sys.argv[3]))
    manifest = json.load(open(os.path.join(sys.argv[4], "manifest.json")))

    def rate(name):
        """MB/s of a benchmark of tegamix_bench or of an anchor of anchors.py."""
        b = bench.get(name)
        if b is not None:
            return b["bytes_per_second"] / 1e6 if "error" not in b else None
        a = anchors.get(name)
        return a["mb_per_s"] if a else None

    rows = []
    for what, ours_name, anchor, label, target in EXPORTS:
        ours, theirs = rate(ours_name), rate(anchor)
        export = what.split(",")[0]
        limit = rate("memcpy/" + INPUTS[export])
        size = manifest["sizes"].get(INPUTS[export], 0)
        r = ours / theirs if ours and theirs else None
        rows.append((
            "`%s` export%s, %s (%.1f MB)" % (export, what[len(export):], INPUTS[export], size / 1e6),
            "%s MB/s" % fmt_rate(ours) if ours else "n/a",
            "%s %s MB/s" % (label, fmt_rate(theirs)) if theirs else "%s: not installed" % label,
            ratio(r) if r else "-",
            ">= %gx" % target if target else "",
            ("met" if r >= target else "missed") if r and target else "",
            "%.2f" % (ours / limit) if ours and limit else "",
        ))

    for f in tool.get("filters", []):
        r_file = f["peer_file"] / f["tegamix_file"]
        r_null = f["peer_null"] / f["tegamix_null"]
        target = TARGETS[f["filter"]]
        rows.append((
            "`tegamix %s`, %s (%.1f MB)" % (f["filter"], f["input"], f["bytes"] / 1e6),
            "%.3f s / %.3f s" % (f["tegamix_file"], f["tegamix_null"]),
            "%s %.3f s / %.3f s%s" % (f["peer"], f["peer_file"], f["peer_null"],
                                      "" if f["same_bytes"] else " (other bytes)"),
            "%s / %s" % (ratio(r_file), ratio(r_null)),
            ">= %gx" % target,
            "/".join("met" if r >= target else "missed" for r in (r_file, r_null)),
            "",
        ))

    installed = tool.get("installed", {})

    def peer_note(name):
        low, high, unit, on = RECORDED[name]
        state = "installed, not run" if installed.get(name) else "not installed, not run"
        return "%s: %s; recorded earlier, not in this run: %g-%g %s (%s)" % (
            name, state, low, high, unit, on), low, high

    def range_verdict(lo, hi, target):
        """Against a recorded range: met only where its fastest figure is beaten so."""
        if lo >= target:
            return "met"
        return "missed" if hi < target else "within the recorded range"

    send = tool.get("send")
    if send is not None:
        note, low, high = peer_note("msmtp")
        ms = send.get("tegamix_ms")
        lo, hi = (low / ms, high / ms) if ms else (None, None)
        rows.append((
            "`tegamix send`, one process per 5 KB message, aiosmtpd on loopback",
            "%.1f ms" % ms if ms else send.get("error", "n/a"),
            note,
            "%.1f-%.1fx against the recorded figure" % (lo, hi) if ms else "-",
            ">= %gx" % TARGETS["send"],
            range_verdict(lo, hi, TARGETS["send"]) if ms else "",
            "",
        ))
    fetch = tool.get("fetch")
    if fetch is not None:
        note, low, high = peer_note("mbsync")
        s = fetch.get("seconds")
        lo, hi = (low / s, high / s) if s else (None, None)
        what = "`tegamix fetch --imap` of real messages into a Maildir, Dovecot on loopback"
        if s:
            what = what.replace("real messages", "%d real messages (%.1f MB)"
                                % (fetch["count"], fetch["bytes"] / 1e6))
        rows.append((
            what,
            "%.2f s (%.2f s of CPU)" % (s, fetch["cpu_seconds"]) if s else fetch.get("error", "n/a"),
            note,
            "%.2f-%.2fx against the recorded figure" % (lo, hi) if s else "-",
            ">= %gx" % TARGETS["fetch"],
            range_verdict(lo, hi, TARGETS["fetch"]) if s else "",
            "",
        ))

    when = tool.get("date") or datetime.datetime.fromtimestamp(
        os.path.getmtime(sys.argv[3]), datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    load = tool.get("load_avg") or anchors_doc.get("versions", {}).get("load_avg") or [0]
    print("Measured %s on %s; load average %.1f when the command's runs began%s." % (
        when, machine(), load[0],
        ", one CPU (%d) for each process" % tool["cpu"] if tool.get("cpu") is not None else ""))
    print()
    print("| what | tegamix | beside it, same run, same bytes | ratio | target | | of memcpy |")
    print("|---|---:|---|---:|---:|---|---:|")
    for r in rows:
        print("| " + " | ".join(r) + " |")
    print()
    print("Exports: rates in MB/s of input, the best of the repetitions; \"of memcpy\" is the rate "
          "over memcpy's of the same input into a buffer of its size. The command: medians of %d "
          "runs taken in turn, output to a file / to /dev/null; the ratio is the peer's time over "
          "tegamix's (Python %s). Recorded figures are not from this run." % (
              tool.get("runs", 0), tool.get("python", "?")))


if __name__ == "__main__":
    main()
