#!/usr/bin/env python3
"""tegamix decode against Python's email package (policy.default), on every
sample and on a generated corpus: both must see the same parts with the same
raw bytes, the same header text character for character, the same text in
each text part and the same attachment names and bytes.

Usage: check_decode.py SAMPLES_DIR WORK_DIR COUNT [EMULATOR...] TEGAMIX"""
import email
import email.header
import email.policy
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402

SAMPLES, WORK, COUNT = sys.argv[1], sys.argv[2], int(sys.argv[3])
COMMAND = sys.argv[4:]
SHOWN = ["Date", "From", "To", "Cc", "Subject"]
# What the library's code page 932 holds under other code points.
FORMS = str.maketrans({"\u301c": "\uff5e", "\u2212": "\uff0d", "\u2016": "\u2225",
                       "\u2014": "\u2015", "\u00a2": "\uffe0", "\u00a3": "\uffe1",
                       "\u00ac": "\uffe2"})


def through_cp932(text):
    """Text with the characters that code page 932 spells otherwise in their
    code page 932 form: ISO-2022-JP and Shift_JIS text comes to the terminal
    through code page 932, UTF-8 text keeps them; both sides of the
    comparison are taken so."""
    return text.translate(FORMS)


def python_view(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    rows = []

    def visit(part, depth, is_message):
        if is_message:
            for name in SHOWN:
                if part[name] is None:
                    continue
                if name == "Date":
                    # policy.default writes dates anew; email.header keeps the text.
                    raw_value = next(v for k, v in part.raw_items() if k.lower() == "date")
                    raw_value = raw_value.replace("\r", "").replace("\n", "")
                    value = str(email.header.make_header(email.header.decode_header(raw_value)))
                else:
                    value = str(part[name])
                rows.append(("header", depth, name, through_cp932(value)))
        container = part.is_multipart()
        # The stored payload itself: get_payload() would decode 8-bit text.
        raw_payload = part._payload
        payload = raw_payload.encode("ascii", "surrogateescape") \
            if not container and isinstance(raw_payload, str) else None
        rows.append(("part", depth, part.get_content_type(), container, payload))
        if container:
            inner_is_message = part.get_content_maintype() == "message"
            for p in part.get_payload():
                visit(p, depth + 1, inner_is_message)
            return
        if part.get_content_maintype() == "text" and not part.get_filename() and \
                part.get_content_disposition() != "attachment":
            text = part.get_content().replace("\r\n", "\n").replace("\r", "\n")
            rows.append(("text", depth, through_cp932(text)))
        else:
            name = part.get_filename()
            rows.append(("file", depth, through_cp932(name or ""), part.get_payload(decode=True)))

    visit(msg, 0, True)
    return rows


def parse_rows(lines):
    rows = []
    for line in lines:
        f = line.split(b" ")
        if f[0] == b"header":
            rows.append(("header", int(f[1]), f[2].decode(), bytes.fromhex(f[3].decode()).decode()))
        elif f[0] == b"part":
            container = f[3] == b"container"
            rows.append(("part", int(f[1]), f[2].decode(), container,
                         None if container else bytes.fromhex(f[4].decode())))
        elif f[0] == b"text":
            rows.append(("text", int(f[1]), bytes.fromhex(f[2].decode()).decode()))
        elif f[0] == b"file":
            rows.append(("file", int(f[1]), bytes.fromhex(f[2].decode()).decode(), int(f[3])))
    return rows


def tool_views(paths, save):
    """One run over all the messages (Wine starts slowly): rows per message."""
    p = subprocess.run(COMMAND + ["decode", "--structure", "--utf8", "--save-dir", save] + paths,
                       capture_output=True)
    views = []
    for line in p.stdout.split(b"\n"):
        if line.startswith(b"message "):
            views.append([])
        elif views:
            views[-1].append(line)
    return [parse_rows(v) for v in views], p.returncode, p.stderr.decode("utf-8", "replace")


def saved_files(save):
    return sorted(os.listdir(save)) if os.path.isdir(save) else []


def compare(label, want, got, wanted_files, failures, strict_text=True):
    problems = []
    if len(want) != len(got):
        problems.append("%d rows from Python, %d from tegamix" % (len(want), len(got)))
    for w, g in zip(want, got):
        if w[0] != g[0]:
            problems.append("row kinds differ: %r / %r" % (w[:3], g[:3]))
            break
        if w[0] == "file":
            # Names shown as Python decodes them; bytes as Python decodes them.
            if w[2] != through_cp932(g[2]):
                problems.append("attachment name %r, Python %r" % (g[2], w[2]))
            if len(w[3]) != g[3]:
                problems.append("attachment %r: %d bytes, Python %d" % (w[2], g[3], len(w[3])))
            wanted_files.append(w[3])
        elif w[0] in ("text", "header") and not strict_text:
            continue
        elif w[0] in ("text", "header") and w[:-1] + (through_cp932(w[-1]),) != \
                g[:-1] + (through_cp932(g[-1]),):
            problems.append("differs:\n  python  %r\n  tegamix %r" % (w[:4], g[:4]))
        elif w[0] not in ("text", "header") and w != g:
            problems.append("differs:\n  python  %r\n  tegamix %r" % (w[:4], g[:4]))
    if problems:
        failures.append(label)
        print("FAIL %s:\n  %s" % (label, "\n  ".join(problems[:6])))


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    messages = []  # (label, path, raw, strict)
    for name in sorted(os.listdir(SAMPLES)):
        if name.endswith(".eml"):
            path = os.path.join(SAMPLES, name)
            # The broken sample's unsupported charsets are shown as they are.
            messages.append((name, path, open(path, "rb").read(), not name.startswith("11-")))
    for i, raw in enumerate(corpus.corpus(COUNT)):
        path = os.path.join(WORK, "corpus-%04d.eml" % i)
        with open(path, "wb") as f:
            f.write(raw)
        messages.append(("corpus-%04d.eml" % i, path, raw, True))

    save = os.path.join(WORK, "save")
    os.makedirs(save)
    views, code, err = tool_views([m[1] for m in messages], save)
    failures = []
    if code not in (0, 8):  # 8: a message broken or not decodable, shown as far as it goes
        failures.append("status")
        print("FAIL: exit status %d: %s" % (code, err[-2000:]))
    if len(views) != len(messages):
        failures.append("count")
        print("FAIL: %d messages printed, %d given" % (len(views), len(messages)))
    wanted_files = []
    for (label, path, raw, strict), got in zip(messages, views):
        compare(label, python_view(raw), got, wanted_files, failures, strict)
    # Every saved file holds bytes that Python decodes (names made safe).
    contents = sorted(open(os.path.join(save, f), "rb").read() for f in os.listdir(save))
    if contents != sorted(wanted_files):
        failures.append("files")
        print("FAIL: the saved files differ from Python's payloads (%d files, %d payloads)"
              % (len(contents), len(wanted_files)))
    print("decode against Python email: %d messages, %d differ" % (len(messages), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
