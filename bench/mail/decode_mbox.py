#!/usr/bin/env python3
"""tegamix decode of a 100 MB mbox against Python's email package with
email.policy.default doing the same work on the same bytes in the same run:
every message parsed, its Date, From, To, Cc and Subject decoded, its text
parts decoded to text, its attachments decoded to bytes and saved.

The mbox is generated (not committed) from the test corpus's generator:
real-shaped Japanese messages in every charset, transfer encoding and
structure.

  decode_mbox.py TEGAMIX [--size MB] [--work DIR]
"""
import argparse
import email
import email.policy
import mailbox
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "mail"))
import corpus  # noqa: E402


def make_mbox(path, size):
    if os.path.exists(path) and os.path.getsize(path) >= size:
        return
    messages = corpus.corpus(500, seed=7)
    with open(path, "wb") as f:
        written = 0
        i = 0
        while written < size:
            raw = messages[i % len(messages)].replace(b"\r\n", b"\n")
            # mboxo quoting of body lines that start with "From ".
            raw = raw.replace(b"\nFrom ", b"\n>From ")
            block = b"From sender@example.jp Mon Dec 21 09:15:00 2026\n" + raw
            if not block.endswith(b"\n"):
                block += b"\n"
            block += b"\n"
            f.write(block)
            written += len(block)
            i += 1


SHOWN = ["Date", "From", "To", "Cc", "Subject"]


def python_decode(path, save):
    """The same work with email.policy.default."""
    n = 0
    box = mailbox.mbox(path, factory=None, create=False)
    out = []
    for key in box.iterkeys():
        raw = box.get_bytes(key)
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        for part in msg.walk():
            if part.get_content_maintype() == "message" or part.is_multipart():
                if part.get_content_maintype() == "message":
                    inner = part.get_payload()[0]
                    for name in SHOWN:
                        if inner[name] is not None:
                            out.append(str(inner[name]))
                continue
            if part.get_content_maintype() == "text" and not part.get_filename() and \
                    part.get_content_disposition() != "attachment":
                out.append(part.get_content())
            else:
                n += 1
                data = part.get_content()
                if isinstance(data, str):
                    data = data.encode("utf-8", "surrogateescape")
                with open(os.path.join(save, "a%d" % n), "wb") as f:
                    f.write(data)
        for name in SHOWN:
            if msg[name] is not None:
                out.append(str(msg[name]))
    return len(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tegamix")
    ap.add_argument("--size", type=int, default=100)
    ap.add_argument("--work", default=os.path.join("build", "bench-mail"))
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    mbox = os.path.join(a.work, "corpus.mbox")
    make_mbox(mbox, a.size * 1000 * 1000)
    size = os.path.getsize(mbox)
    mb = size / 1e6

    results = {}
    for name in ("tegamix", "python"):
        save = os.path.join(a.work, "save-" + name)
        shutil.rmtree(save, ignore_errors=True)
        os.makedirs(save)
        start = time.perf_counter()
        if name == "tegamix":
            p = subprocess.run([a.tegamix, "decode", "--save-dir", save, mbox],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if p.returncode not in (0, 3):
                sys.exit("tegamix decode failed: %d" % p.returncode)
        else:
            python_decode(mbox, save)
        seconds = time.perf_counter() - start
        files = os.listdir(save)
        results[name] = (seconds, len(files))
        print("%-8s %7.2f s  %8.1f MB/s  %d attachments saved" % (name, seconds, mb / seconds, len(files)))
        shutil.rmtree(save, ignore_errors=True)
    ratio = results["python"][0] / results["tegamix"][0]
    print("mbox: %.1f MB; tegamix decode is %.1f times as fast as Python email (policy.default)"
          % (mb, ratio))
    if results["python"][1] != results["tegamix"][1]:
        print("note: the two saved different numbers of attachments")
    return 0


if __name__ == "__main__":
    sys.exit(main())
