#!/usr/bin/env python3
"""`tegamix upload` and `tegamix save` as a user runs them: a file to a
loopback server, byte for byte, with the progress status line on a terminal;
base64 lines into a file."""
import base64
import os
import pty
import select
import socket
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from checking import check, exit_status, failures  # noqa: E402

COMMAND = sys.argv[1:]  # the program, behind its emulator when cross-built
UNDER_WINE = len(COMMAND) > 1


def base64_stream(data):
    lines = base64.encodebytes(data).split(b"\n")[:-1]
    return b"\r\n".join(lines) + (b"\r\n" if data and len(data) % 57 == 0 else b"")


class Server:
    """A loopback server that keeps every byte it receives."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.received = b""
        self.stop = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        # Accepts until a connection comes or the test stops waiting for one.
        self.listener.settimeout(0.2)
        while True:
            try:
                conn, _ = self.listener.accept()
                break
            except socket.timeout:
                if self.stop:
                    return
        conn.settimeout(None)
        while True:
            block = conn.recv(65536)
            if not block:
                break
            self.received += block
        conn.close()

    def finish(self):
        self.stop = True
        self.thread.join(60)
        self.listener.close()
        return self.received


def upload(path, *flags, terminal=False):
    server = Server()
    args = COMMAND + ["upload", "127.0.0.1:%d" % server.port, path, *flags]
    env = dict(os.environ)
    if not terminal:
        p = subprocess.run(args, capture_output=True, env=env, timeout=120)
        return p.returncode, server.finish(), p.stderr
    master, slave = pty.openpty()
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=slave, env=env)
    os.close(slave)
    shown = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            break
        try:
            block = os.read(master, 65536)
        except OSError:
            break
        if not block:
            break
        shown += block
    p.wait(60)
    os.close(master)
    return p.returncode, server.finish(), shown


work = tempfile.mkdtemp(prefix="tegamix_cli_transfer_")
letter = ("件名: 打ち合わせ\r\n\r\n山田様\r\n資料をお持ちください。\r\n" * 2500).encode("cp932")
# 130000 bytes: one chunk of the upload, so one conversion.
text_path = os.path.join(work, "letter.txt")
open(text_path, "wb").write(letter)
blob = bytes(range(256)) * 2000
blob_path = os.path.join(work, "blob.bin")
open(blob_path, "wb").write(blob)

code, got, _ = upload(text_path)
check("upload exits 0", code == 0)
check("upload sends the letter as ISO-2022-JP", got == letter.decode("cp932").encode("iso2022_jp"))
code, got, _ = upload(blob_path, "--base64")
check("upload --base64 exits 0", code == 0)
check("upload --base64 sends one stream of CR LF lines", got == base64_stream(blob))
code, got, err = upload(os.path.join(work, "missing.txt"))
check("a missing file: exit 2, nothing sent", code == 2 and got == b"")

if not UNDER_WINE:
    # On a terminal the window is a status line, cleared at the end.
    code, got, shown = upload(blob_path, "--base64", terminal=True)
    check("upload on a terminal exits 0", code == 0 and got == base64_stream(blob))
    text = shown.decode("utf-8", "replace")
    check("the status line names the file", "をアップロードしています" in text)
    check("the status line shows the size", "512000" in text and "／" in text)
    check("the status line shows the count", "  512000" in text.replace("／", ""))
    check("the status line has its bar", "[" in text and "]" in text)
    check("the status line is cleared at the end", shown.endswith(b"\r\x1b[K"))

# save: each line of a base64 body into the file.
saved = os.path.join(work, "saved.bin")
body = base64.encodebytes(blob).replace(b"\n", b"\r\n")
p = subprocess.run(COMMAND + ["save", saved], input=body, capture_output=True, timeout=120)
check("save exits 0", p.returncode == 0)
check("save writes the attachment's bytes", open(saved, "rb").read() == blob)
long_line = base64.b64encode(blob[:3000])
p = subprocess.run(COMMAND + ["save", saved], input=long_line + b"\n", capture_output=True, timeout=60)
check("save writes a long line whole", p.returncode == 0 and open(saved, "rb").read() == blob[:3000])
p = subprocess.run(COMMAND + ["save", os.path.join(work, "no", "such", "dir.bin")], input=body,
                   capture_output=True, timeout=60)
check("save to an unopenable file exits 2", p.returncode == 2)
p = subprocess.run(COMMAND + ["save"], capture_output=True, timeout=60)
check("save without FILE exits 1", p.returncode == 1)

for name in os.listdir(work):
    os.remove(os.path.join(work, name))
os.rmdir(work)
print("%d failures" % len(failures))
sys.exit(exit_status())
