#!/usr/bin/env python3
"""Prints the comparison table from one run of the benchmark program and the
anchors.

usage: report.py BENCH.json ANCHORS.json CORPUS_DIR [RATES_SO.json [RATES_DLL.json [RATES_DLL64.json]]]

Each rate is the best repetition: bytes of the input file per second, in MB
(10^6 bytes). The ratio is tegamix's rate over the anchor's, both measured in
the same run on the same bytes.

With the results of tegamix_rates (bench/rates_main.cpp) for the shared
library and for the DLLs under Wine (i686 and x86-64; an empty name for one
that was not measured), it also prints the i686 DLL against the .so, the
three side by side, the per-line figures beside their anchors', and
shift2utf at every text size against iconv.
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
    ("shift2jis", "shift2jis/whole", "iconv/CP932>ISO-2022-JP", 25),
    ("shift2jis", "shift2jis/whole", "nkf -S -j", None),
    ("shift2jis, per line", "shift2jis/lines", "iconv/CP932>ISO-2022-JP", None),
    ("shift2utf", "shift2utf/whole", "iconv/CP932>UTF-8", 3),
    ("utf2shift", "utf2shift/whole", "iconv/UTF-8>CP932", 3),
    ("bencode", "bencode/whole", "base64 -w 76", 1),
    ("bdecode", "bdecode/whole", "binascii.a2b_base64", 2),
    ("bdecode", "bdecode/whole", "node Buffer.from base64", 0.75),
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


# (export, target for the DLL's time over the .so's or None, Linux anchor of
# the whole text, of single lines). shift2utf and utf2shift go through
# Wine's own converters in the DLL: reported, no target.
RATE_ROWS = [
    ("jis2shift", 1.3, "iconv/ISO-2022-JP>CP932/whole", "iconv/ISO-2022-JP>CP932/lines"),
    ("shift2jis", 1.3, "iconv/CP932>ISO-2022-JP/whole", "iconv/CP932>ISO-2022-JP/lines"),
    ("shift2utf", None, "iconv/CP932>UTF-8/whole", "iconv/CP932>UTF-8/lines"),
    ("utf2shift", None, "iconv/UTF-8>CP932/whole", "iconv/UTF-8>CP932/lines"),
    ("bencode", 1.5, "binascii.b2a_base64", "binascii.b2a_base64/lines"),
    ("bdecode", 1.3, "binascii.a2b_base64", "binascii.a2b_base64/lines"),
    ("qencode", 2, "binascii.b2a_qp", "binascii.b2a_qp/lines"),
    ("qdecode", 1.3, "binascii.a2b_qp", "binascii.a2b_qp/lines"),
    ("subheader", 2, None, "python decode_header+cp932/lines"),
]

# The x64 DLL's time over the .so's, where it has a target: the 64-bit build
# runs the .so's kernels, so only Wine's runtime may stand between them.
X64_TARGETS = {"jis2shift": 1.2, "shift2jis": 1.2, "bencode": 1.2, "bdecode": 1.2,
               "qencode": 1.2, "qdecode": 1.2}


def print_table(head, table, right):
    widths = [max(len(str(r[i])) for r in table + [head]) for i in range(len(head))]

    def line(r):
        return "  ".join(
            (str(c).rjust(widths[i]) if i in right else str(c).ljust(widths[i])) for i, c in enumerate(r)
        ).rstrip()

    print(line(head))
    print("  ".join("-" * w for w in widths))
    for r in table:
        print(line(r))


def load_rates(path):
    return json.load(open(path))["rates"] if path and os.path.exists(path) else {}


def print_rates(so_path, dll_path, dll64_path, anchors):
    so = load_rates(so_path)
    dll = load_rates(dll_path)
    dll64 = load_rates(dll64_path)

    def rate(results, name):
        """MB/s of a tegamix_rates result, or of an anchors.py anchor by that name."""
        if not name:
            return None
        if name in anchors:
            return anchors[name]["mb_per_s"]
        r = results.get(name)
        return r["mb_per_s"] if r else None

    def cell(x):
        return fmt_rate(x) if x is not None else "n/a"

    met = missed = 0

    def verdict(ok):
        nonlocal met, missed
        if ok is None:
            return ""
        if ok:
            met += 1
            return "met"
        missed += 1
        return "MISSED"

    print("\nthe DLL (i686, under Wine) against the .so: one harness (bench/rates_main.cpp), the same bytes")
    print("time ratio = the DLL's time over the .so's; anchors run on Linux\n")
    head = ("export", ".so MB/s", "DLL MB/s", "time ratio", "target", "", "anchor MB/s", "DLL >= anchor")
    table = []
    for export, target, whole_anchor, line_anchor in RATE_ROWS:
        kind = "whole" if whole_anchor else "lines"
        ours = rate(so, "%s/%s" % (export, kind))
        theirs = rate(dll, "%s/%s" % (export, kind))
        anchor = rate(so, whole_anchor if whole_anchor else line_anchor)
        ratio = ours / theirs if ours and theirs else None
        ok = None if target is None or ratio is None else ratio <= target
        above = None if target is None or anchor is None or theirs is None else theirs >= anchor
        table.append(
            (
                export + ("" if kind == "whole" else ", per line"),
                cell(ours),
                cell(theirs),
                "%.2fx" % ratio if ratio else "-",
                "<= %gx" % target if target else "(Wine's converters)",
                verdict(ok),
                cell(anchor),
                {None: "", True: "met", False: "MISSED"}[above],
            )
        )
        if above is not None:
            met, missed = (met + 1, missed) if above else (met, missed + 1)
    print_table(head, table, {1, 2, 3, 6})

    print("\nthe .so, the i686 DLL and the x64 DLL (both under Wine): one harness, the same bytes")
    print("time ratio = the DLL's time over the .so's; the target is the x64 DLL's\n")
    head = ("export", ".so MB/s", "i686 MB/s", "i686 ratio", "x64 MB/s", "x64 ratio", "x64 target", "")
    table = []
    for export, _, whole_anchor, _ in RATE_ROWS:
        kind = "whole" if whole_anchor else "lines"
        name = "%s/%s" % (export, kind)
        ours, i686, x64 = rate(so, name), rate(dll, name), rate(dll64, name)
        r32 = ours / i686 if ours and i686 else None
        r64 = ours / x64 if ours and x64 else None
        target = X64_TARGETS.get(export)
        table.append(
            (
                export + ("" if kind == "whole" else ", per line"),
                cell(ours),
                cell(i686),
                "%.2fx" % r32 if r32 else "-",
                cell(x64),
                "%.2fx" % r64 if r64 else "-",
                "<= %gx" % target if target else "",
                verdict(None if target is None or r64 is None else r64 <= target),
            )
        )
    print_table(head, table, {1, 2, 3, 4, 5})

    print("\nsingle lines of 20 to 200 bytes, one call a line, beside the whole text (MB/s)\n")
    head = (".so whole", ".so line", "DLL whole", "DLL line", "anchor per line", "MB/s", ".so >= anchor", "DLL >= anchor")
    head = ("export",) + head
    table = []
    for export, target, whole_anchor, line_anchor in RATE_ROWS:
        a = rate(so, line_anchor)
        sl, dl = rate(so, export + "/lines"), rate(dll, export + "/lines")
        wine_cp = export in ("shift2utf", "utf2shift")
        so_ok = None if a is None or sl is None else sl >= a
        dll_ok = None if a is None or dl is None or wine_cp else dl >= a
        table.append(
            (
                export,
                cell(rate(so, export + "/whole")),
                cell(sl),
                cell(rate(dll, export + "/whole")),
                cell(dl),
                line_anchor.replace("/lines", "").replace("iconv/", "iconv ").replace(">", " > "),
                cell(a),
                verdict(so_ok),
                verdict(dll_ok) if not wine_cp else "(Wine's converters)",
            )
        )
    print_table(head, table, {1, 2, 3, 4, 6})

    sizes = sorted(int(k.split("/")[-1]) for k in so if k.startswith("shift2utf/size/"))
    if sizes:
        print("\nshift2utf (.so) at every text size against iconv CP932 > UTF-8, the same bytes (MB/s)\n")
        head = ("size", "shift2utf", "iconv", "ratio", "target", "")
        table = []
        for size in sizes:
            ours = rate(so, "shift2utf/size/%d" % size)
            theirs = rate(so, "iconv/CP932>UTF-8/size/%d" % size)
            r = ours / theirs if ours and theirs else None
            label = "%d KiB" % (size >> 10) if size < (1 << 20) else "%d MiB" % (size >> 20)
            table.append((label, cell(ours), cell(theirs), "%.2fx" % r if r else "-", ">= 3x", verdict(r is not None and r >= 3)))
        print_table(head, table, {0, 1, 2, 3})
    print("\nthese targets: %d met, %d missed" % (met, missed))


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
    print("rates in MB/s (10^6 bytes of input a second), best of the repetitions; ratio = tegamix / anchor;")
    print("of memcpy = the rate over memcpy's of the same input file into a buffer of its size, in the same run\n")

    head = ("function", "MB/s", "of memcpy", "anchor", "MB/s", "ratio", "target", "", "output")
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
        # The export's rate as a fraction of memcpy's on the same input file.
        limit, _ = rate_of("memcpy/" + INPUTS[what.split(",")[0]])
        table.append(
            (
                what,
                fmt_rate(ours) if ours is not None else "n/a",
                "%.2f" % (ours / limit) if ours is not None and limit else "n/a",
                label,
                fmt_rate(theirs) if theirs is not None else "n/a",
                ratio,
                ">= %gx" % target if target else "",
                verdict,
                check,
            )
        )
    widths = [max(len(str(r[i])) for r in table + [head]) for i in range(len(head))]
    right = {1, 2, 4, 5}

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

    if len(sys.argv) > 4:
        print_rates(sys.argv[4], sys.argv[5] if len(sys.argv) > 5 else None,
                    sys.argv[6] if len(sys.argv) > 6 else None, anchors)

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
