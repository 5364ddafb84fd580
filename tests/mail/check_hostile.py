#!/usr/bin/env python3
"""tegamix decode on hostile messages: each ends with a clear message and a
non-zero status where the job failed, never a crash or a hang, nothing
written outside the chosen folder and no partial file under a final name.

Usage: check_hostile.py WORK_DIR [EMULATOR...] TEGAMIX"""
import base64
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402

WORK = sys.argv[1]
COMMAND = sys.argv[2:]
BROKEN = 8  # the exit status of a message broken or not decodable


def b64(data):
    s = base64.b64encode(data).decode()
    return "\r\n".join(s[i:i + 76] for i in range(0, len(s), 76)).encode()


def attachment(name_param, data=b"payload"):
    return (b"Content-Type: application/octet-stream\r\nContent-Disposition: attachment; " +
            name_param + b"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + b64(data) + b"\r\n")


def multipart(parts, close=True, boundary=b"B"):
    out = b"Subject: x\r\nContent-Type: multipart/mixed; boundary=\"" + boundary + b"\"\r\n\r\n"
    for p in parts:
        out += b"--" + boundary + b"\r\n" + p
    return out + (b"--" + boundary + b"--\r\n" if close else b"")


text = b"Content-Type: text/plain; charset=UTF-8\r\n\r\n" + "本文\r\n".encode()
CASES = {
    "no closing boundary": (multipart([text], close=False), BROKEN),
    "no first boundary": (b"Content-Type: multipart/mixed; boundary=Z\r\n\r\njust text\r\n", BROKEN),
    "a multipart without a boundary": (b"Content-Type: multipart/mixed\r\n\r\n--x\r\n", BROKEN),
    "an endless header line": (b"Subject: " + b"=?UTF-8?B?5pys?= " * 60000 + b"\r\n\r\nbody\r\n", 0),
    "a 1 MB body line": (b"Subject: x\r\n\r\n" + b"a" * (1 << 20) + b"\r\n", 0),
    "a 1 MB base64 line": (multipart([attachment(b'filename="big.bin"', bytes(700000))]), 0),
    "NUL bytes in header and text": (b"Subject: a\0b\r\n\r\nte\0xt\r\n", BROKEN),
    "an unknown charset": (b"Content-Type: text/plain; charset=x-no-such\r\n\r\n\xc1\xc2\r\n", BROKEN),
    "uuencode without its end": (b"Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 x\r\n", BROKEN),
    "an unknown encoding": (b"Content-Transfer-Encoding: x-gzip64\r\n\r\nH4sI\r\n", BROKEN),
    "a name that climbs out": (multipart([attachment(b'filename="../../escape.txt"')]), 0),
    "an absolute name": (multipart([attachment(b'filename="/tmp/tegamix-abs.txt"')]), 0),
    "a backslash path": (multipart([attachment(b'filename="..\\\\..\\\\win.ini"')]), 0),
    "a device name": (multipart([attachment(b'filename="CON.txt"')]), 0),
    "a name of dots": (multipart([attachment(b'filename=".."')]), 0),
    "an encoded name that climbs": (multipart([attachment(
        b'filename="=?UTF-8?B?' + base64.b64encode(b"../../x") + b'?="')]), 0),
    "an RFC 2231 name that climbs": (multipart([attachment(b"filename*=UTF-8''%2E%2E%2Fup")]), 0),
    "nested boundaries without end": (b"Content-Type: multipart/mixed; boundary=a\r\n\r\n" +
                                      b"--a\r\nContent-Type: multipart/mixed; boundary=a\r\n\r\n" * 2000, BROKEN),
    "multiparts nested 20000 deep": (b"".join(
        b"Content-Type: multipart/mixed; boundary=b%d\r\n\r\n--b%d\r\n" % (i, i)
        for i in range(20000)), BROKEN),
    "attached messages nested 20000 deep": (b"Content-Type: message/rfc822\r\n\r\n" * 20000, BROKEN),
    "a line full of would-be words": (b"Subject: " + b"=?x?B?a" * 150000 + b"?=\r\n\r\nx\r\n", BROKEN),
    "a hundred thousand parameters in pieces": (b"Content-Type: text/plain" + b"".join(
        b"; p%d*0*=UTF-8''a; p%d*1*=b" % (i, i) for i in range(100000)) + b"\r\n\r\nx\r\n", 0),
    "a hundred thousand empty parts": (b"Content-Type: multipart/mixed; boundary=b\r\n\r\n" +
                                       b"--b\r\n\r\nx\r\n" * 100000 + b"--b--\r\n", 0),
    "a hundred thousand lone CRs": (b"Subject: x\r\n\r\n" + b"a\r" * 100000, 0),
    # Deep enough to overflow the stack of a walk without a limit.
    "messages nested 50000 deep": (b"Content-Type: message/rfc822\r\n\r\n" * 50000 + b"x\r\n", BROKEN),
    "multiparts nested 30000 deep": (b"".join(
        b"Content-Type: multipart/mixed; boundary=b%d\r\n\r\n--b%d\r\n" % (i, i)
        for i in range(30000)) + b"x\r\n", BROKEN),
    "an empty message": (b"", 0),
    "only a header": (b"Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?=", 0),
    "binary garbage": (bytes(range(256)) * 400, None),
}


def run(args, data=None, timeout=120):
    return subprocess.run(COMMAND + args, input=data, capture_output=True, timeout=timeout)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    outside_before = set(os.listdir(WORK))
    for label, (raw, want) in CASES.items():
        case_dir = os.path.join(WORK, "case")
        shutil.rmtree(case_dir, ignore_errors=True)
        save = os.path.join(case_dir, "inner", "save")
        os.makedirs(save)
        path = os.path.join(case_dir, "m.eml")
        with open(path, "wb") as f:
            f.write(raw)
        try:
            p = run(["decode", "--save-dir", save, path])
        except subprocess.TimeoutExpired:
            check(label, False, "hangs")
            continue
        check(label + ": no crash", p.returncode in (0, 2, BROKEN), "status %d" % p.returncode)
        if want is not None:
            check(label + ": status", p.returncode == want,
                  "status %d, wanted %d; %s" % (p.returncode, want, p.stderr[-300:]))
        if p.returncode == BROKEN:
            check(label + ": says why", len(p.stderr) > 0)
        # Nothing beside the folder, nothing temporary left in it.
        check(label + ": nothing outside", sorted(os.listdir(case_dir)) == ["inner", "m.eml"] and
              os.listdir(os.path.join(case_dir, "inner")) == ["save"], str(os.listdir(case_dir)))
        names = os.listdir(save)
        check(label + ": no partial file", not any(n.endswith(".part") for n in names), str(names))
        check(label + ": no hidden or climbing name",
              all(not n.startswith(".") and "/" not in n and "\\" not in n for n in names), str(names))
    check("nothing written beside the work folder", set(os.listdir(WORK)) - {"case"} == outside_before)
    check("no absolute file", not os.path.exists("/tmp/tegamix-abs.txt"))

    # A folder that cannot be written: a clear message and status 2.
    ro = os.path.join(WORK, "not-a-folder")
    with open(ro, "w") as f:
        f.write("x")
    p = run(["decode", "--save-dir", ro, "-"], multipart([attachment(b'filename="a"')]))
    check("a save folder that is a file: status 2", p.returncode == 2, str(p.returncode))
    p = run(["decode", os.path.join(WORK, "missing.eml")])
    check("a missing file: status 2 and says so", p.returncode == 2 and b"cannot read" in p.stderr)
    # Two attachments of one name: the second is numbered, the first kept.
    save = os.path.join(WORK, "twice")
    os.makedirs(save)
    raw = multipart([attachment(b'filename="a.txt"', b"one"), attachment(b'filename="a.txt"', b"two")])
    p = run(["decode", "--save-dir", save, "-"], raw)
    got = {n: open(os.path.join(save, n), "rb").read() for n in os.listdir(save)}
    check("one name twice", got == {"a.txt": b"one", "a (2).txt": b"two"}, str(got))
    print("hostile: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
