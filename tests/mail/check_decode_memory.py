#!/usr/bin/env python3
"""tegamix decode on messages generated here, too large to hold: a text part
of SIZE MiB in ISO-2022-JP, one in base64 UTF-8, and a header field of SIZE
MiB. Each is shown whole (the text) or cut with a warning naming its field
(the header, at 4 MiB), within a peak memory of 64 MiB (the kernel's high-water mark
of the process; doubled under AddressSanitizer, not measured under Wine).

Usage: check_decode_memory.py SIZE_MIB WORK_DIR [EMULATOR...] TEGAMIX"""
import base64
import hashlib
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402

SIZE = int(sys.argv[1]) << 20
WORK = os.path.abspath(sys.argv[2])
COMMAND = sys.argv[3:-1] + [os.path.abspath(sys.argv[-1])]
EMULATED = len(COMMAND) > 1
BOUND_KB = 64 * 1024
ENV = dict(os.environ)
with open(COMMAND[-1], "rb") as tool:
    binary = tool.read()
    if b"__asan_init" in binary:
        # AddressSanitizer adds its shadow, and holds freed blocks back
        # (256 MiB of them by default): the bound is doubled and the hold
        # made small, so that what is measured is the tool's own memory.
        BOUND_KB *= 2
        ENV["ASAN_OPTIONS"] = ENV.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=8"
    elif b"__tsan_init" in binary:
        # ThreadSanitizer's allocator and shadow grow with all that was ever
        # allocated: its peak says nothing of the tool's. The output is still
        # checked; the bound is held natively and under AddressSanitizer.
        BOUND_KB = None

JIS_LINE = b"\x1b$BF|K\\8l$N%F%-%9%H\x1b(B abc\r\n"   # 日本語のテキスト abc
SHOWN_LINE = "日本語のテキスト abc\n".encode()
UTF8_LINE = "受信箱の中身、その%d行目\n"


def write_message(path, head, pieces):
    with open(path, "wb") as f:
        f.write(head)
        for p in pieces:
            f.write(p)


def repeat(line, size):
    chunk = line * max(1, (1 << 20) // len(line))
    lines = size // len(line)
    whole, rest = divmod(lines, len(chunk) // len(line))
    for _ in range(whole):
        yield chunk
    yield line * rest


def decode(path, *more):
    """Runs decode on `path`: exit status, the digest and size of standard
    output, standard error, the peak RSS in KiB (0 under Wine) and seconds."""
    start = time.monotonic()
    p = subprocess.Popen(COMMAND + ["decode", "--utf8"] + list(more) + [path],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    digest, size, peak = hashlib.sha256(), [0], [0]
    err = []
    t = threading.Thread(target=lambda: err.append(p.stderr.read()), daemon=True)
    t.start()

    def watch():
        while p.poll() is None:
            try:
                with open("/proc/%d/status" % p.pid) as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            peak[0] = max(peak[0], int(line.split()[1]))
            except OSError:
                pass
            time.sleep(0.01)
    w = threading.Thread(target=watch, daemon=True)
    if not EMULATED:
        w.start()
    while True:
        b = p.stdout.read(1 << 20)
        if not b:
            break
        digest.update(b)
        size[0] += len(b)
    p.wait()
    t.join()
    if not EMULATED:
        w.join()
    return p.returncode, digest.hexdigest(), size[0], err[0].decode("utf-8", "replace"), peak[0], \
        time.monotonic() - start


def expected(head_lines, body):
    d = hashlib.sha256()
    size = 0
    for piece in [head_lines] + list(body):
        d.update(piece)
        size += len(piece)
    return d.hexdigest(), size


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    path = os.path.join(WORK, "big.eml")
    mib = SIZE >> 20

    # ISO-2022-JP text, shown as UTF-8 line by line.
    write_message(path, b"Subject: big\r\nMIME-Version: 1.0\r\n"
                  b"Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n", repeat(JIS_LINE, SIZE))
    shown = b"=== " + path.encode() + b"\nSubject: big\n\n"
    want = expected(shown, (c.replace(JIS_LINE, SHOWN_LINE) if c else c
                            for c in repeat(JIS_LINE, SIZE)))
    yield_case("a %d MiB ISO-2022-JP text part" % mib, path, want, 0)

    # Base64 UTF-8 text, each line numbered so that no piece repeats.
    lines = [(UTF8_LINE % i).encode() for i in range(SIZE // 40)]
    text = b"".join(lines)
    write_message(path, b"Subject: b64\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; "
                  b"charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n",
                  [base64.encodebytes(text).replace(b"\n", b"\r\n")])
    want = expected(b"=== " + path.encode() + b"\nSubject: b64\n\n", [text])
    del lines
    yield_case("a %d MiB base64 UTF-8 text part" % (len(text) >> 20), path, want, 0)
    del text

    # A header field of SIZE MiB: cut at 4 MiB, the field named.
    fold = b"x" * 998 + b"\r\n "
    write_message(path, b"Subject: ", [fold * (SIZE // len(fold)), b"\r\n\r\nbody\r\n"])
    code, digest, size, err, peak, seconds = decode(path)
    report("a %d MiB Subject field" % mib, peak, seconds)
    check("a %d MiB Subject field: exit 8 (a warning)" % mib, code == 8, "%d %s" % (code, err))
    check("a %d MiB Subject field: the warning names it" % mib,
          "the Subject field is longer than 4194304 bytes" in err, err[-300:])
    check("a %d MiB Subject field: shown cut, the body shown" % mib,
          (4 << 20) < size < (5 << 20), size)
    check_peak("a %d MiB Subject field" % mib, peak)
    os.remove(path)
    print("decode memory: %d failed" % len(failures))
    return 1 if failures else 0


def report(what, peak, seconds):
    print("note: %s: peak RSS %d KiB, %.1f s" % (what, peak, seconds))


def check_peak(what, peak):
    if not EMULATED:
        if BOUND_KB is not None:
            check(what + ": peak RSS under %d KiB" % BOUND_KB, 0 < peak < BOUND_KB, peak)


def yield_case(what, path, want, status):
    code, digest, size, err, peak, seconds = decode(path)
    report(what, peak, seconds)
    check(what + ": exit %d" % status, code == status, "%d %s" % (code, err[-300:]))
    check(what + ": shown whole, as decoded", (digest, size) == want, "%d bytes, %s" % (size, err[-300:]))
    check_peak(what, peak)


if __name__ == "__main__":
    sys.exit(main())
