#!/usr/bin/env python3
"""Prints the comparison table from one run of the benchmark program and the
anchors.

usage: report.py BENCH.json ANCHORS.json CORPUS_DIR

Each rate is the best repetition: bytes of the input file per second, in MB
(10^6 bytes). The ratio is tegamix's rate over the anchor's, both measured in
the same run on the same bytes.
"""

import json
import os
import sys

# (what, benchmark, anchor, target ratio or None). An anchor with a "/" is a
# benchmark of the same program (iconv); the others come from anchors.py.
ROWS = [
    ("jis2shift", "jis2shift/whole", "iconv/ISO-2022-JP>CP932", 5),
    ("jis2shift", "jis2shift/whole", "nkf -J -s", None),
    ("jis2shift, per line", "jis2shift/lines", "iconv/ISO-2022-JP>CP932", None),
    ("shift2jis", "shift2jis/whole", "iconv/CP932>ISO-2022-JP", 10),
    ("shift2jis", "shift2jis/whole", "nkf -S -j", None),
    ("shift2jis, per line", "shift2jis/lines", "iconv/CP932>ISO-2022-JP", None),
    ("shift2utf", "shift2utf/whole", "iconv/CP932>UTF-8", 3),
    ("utf2shift", "utf2shift/whole", "iconv/UTF-8>CP932", 3),
    ("bencode", "bencode/whole", "base64 -w 76", 1),
    ("bdecode", "bdecode/whole", "binascii.a2b_base64", 2),
    ("qencode", "qencode/whole", "binascii.b2a_qp", 3),
    ("qdecode", "qdecode/whole", "binascii.a2b_qp", 2),
    ("subheader, per line", "subheader/lines", "python decode_header+cp932", 20),
    ("subheader, per line", "subheader/lines", "nkf -m -s", 8),
]

INPUTS = {
    "jis2shift": "jis.txt",
    "shift2jis": "sjis.txt",
    "shift2utf": "sjis.txt",
    "utf2shift": "utf8.txt",
    "bencode": "utf8.txt",
    "bdecode": "b64.txt",
    "qencode": "utf8.txt",
    "qdecode": "qp.txt",
    "subheader": "headers.txt",
}


def best_runs(bench_json):
    """name -> the repetition with the highest rate, or its error message."""
    best = {}
    for b in bench_json["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            best.setdefault(name, {"error": b.get("error_message", "error")})
            continue
        have = best.get(name)
        if have is None or "error" in have or b.get("bytes_per_second", 0) > have.get("bytes_per_second", 0):
            best[name] = b
    return best


def fmt_rate(x):
    return "%.1f" % x if x < 100 else "%.0f" % x


def main():
    bench_doc = json.load(open(sys.argv[1]))
    bench = best_runs(bench_doc)
    anchor_doc = json.load(open(sys.argv[2]))
    anchors = anchor_doc["anchors"]
    corpus = sys.argv[3]
    manifest = json.load(open(os.path.join(corpus, "manifest.json")))

    def rate_of(name):
        """(MB/s or None, note)"""
        if "/" in name:
            b = bench.get(name)
            if b is None:
                return None, "not run"
            if "error" in b:
                return None, b["error"]
            note = ""
            if b.get("errors"):
                note = "%d bad bytes skipped" % b["errors"]
            return b["bytes_per_second"] / 1e6, note
        a = anchors.get(name)
        return (a["mb_per_s"], "") if a else (None, "not run")

    print("tegamix benchmark: %s" % manifest["source"])
    print(
        "corpus: %d lines; inputs: %s"
        % (
            manifest["lines"],
            ", ".join("%s %.1f MB" % (k, v / 1e6) for k, v in manifest["sizes"].items() if k in set(INPUTS.values())),
        )
    )
    print("rates in MB/s (10^6 bytes of input a second), best of the repetitions; ratio = tegamix / anchor\n")

    head = ("function", "MB/s", "anchor", "MB/s", "ratio", "target", "", "output")
    table = []
    met = missed = 0
    partial = False
    for what, bname, aname, target in ROWS:
        ours, our_note = rate_of(bname)
        theirs, their_note = rate_of(aname)
        label = aname.replace("iconv/", "iconv ").replace(">", " > ")
        if their_note:
            label += " (%s)" % their_note
        b = bench.get(bname, {})
        check = {1: "= reference", 0: "DIFFERS from reference"}.get(b.get("matches_reference"), "")
        if b.get("empty_results"):
            check = (check + "; " if check else "") + "%d lines empty" % b["empty_results"]
        if ours is None:
            ratio, verdict = "-", ("missed" if target else "")
            check = our_note
        elif theirs is None:
            ratio, verdict = "-", ""
        else:
            r = ours / theirs
            ratio = ("%.2fx" if r < 10 else "%.1fx") % r
            verdict = "" if target is None else ("met" if r >= target else "missed")
        if verdict and b.get("empty_results"):
            verdict += "*"  # some calls gave nothing: the rate is not the real one yet
            partial = True
        if verdict.startswith("met"):
            met += 1
        elif verdict.startswith("missed"):
            missed += 1
        table.append(
            (
                what,
                fmt_rate(ours) if ours is not None else "n/a",
                label,
                fmt_rate(theirs) if theirs is not None else "n/a",
                ratio,
                ">= %dx" % target if target else "",
                verdict,
                check,
            )
        )
    widths = [max(len(str(r[i])) for r in table + [head]) for i in range(len(head))]
    right = {1, 3, 4}

    def line(r):
        return "  ".join(
            (str(c).rjust(widths[i]) if i in right else str(c).ljust(widths[i])) for i, c in enumerate(r)
        ).rstrip()

    print(line(head))
    print("  ".join("-" * w for w in widths))
    for r in table:
        print(line(r))
    print("\ntargets: %d met, %d missed" % (met, missed))
    if partial:
        print("* some calls gave an empty result, so part of the work was not done: not yet a real rate")

    print("\nsubheader on one line of many encoded words (ns per word; flat means linear):")
    for style, what in (("jis", "ISO-2022-JP B words"), ("utf8", "UTF-8 B and Q words, alternating")):
        cells = []
        per = []
        for n in (1000, 10000, 100000):
            b = bench.get("subheader/scale_%s/%d" % (style, n))
            if b is None:
                cells.append("%dk: not run" % (n // 1000))
            elif "error" in b:
                cells.append("%dk: %s" % (n // 1000, b["error"]))
            else:
                per.append(b["ns_per_word"])
                cells.append("%dk: %.0f ns/word" % (n // 1000, b["ns_per_word"]))
        shape = ""
        if len(per) == 3:
            growth = per[-1] / per[0]
            shape = "  -> %s (100k/1k = %.1fx)" % ("flat" if growth <= 2.0 else "NOT flat", growth)
        print("  %-34s %s%s" % (what, ";  ".join(cells), shape))

    v = anchor_doc.get("versions", {})
    print("\nanchors: glibc iconv in the benchmark program; %s; %s; Python %s" % (v.get("nkf"), v.get("base64"), v.get("python")))
    loads = [bench_doc.get("context", {}).get("load_avg"), v.get("load_avg")]
    loads = [l for l in loads if l]
    if loads:
        worst = max(l[0] for l in loads)
        print(
            "load average (1 min) when the program and the anchors started: %s on %d CPUs%s"
            % (", ".join("%.1f" % l[0] for l in loads), bench_doc.get("context", {}).get("num_cpus", 0),
               "; other work was running, so rates are noisy" if worst > 1.5 else "")
        )


if __name__ == "__main__":
    main()
