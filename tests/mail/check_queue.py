#!/usr/bin/env python3
"""The send queue against aiosmtpd on loopback: messages sent with --queue
while no server listens are kept (send --message, sendmail, a composed
send with --queue-only); once the server is up, `queue flush` sends each
exactly once, byte for byte what a direct send sends, Bcc in the envelope
and not in the message, and a second flush sends nothing; a greeting of
421 counts as a server not reached; a refusal (5xx) is not kept; a 451 to
DATA keeps the entry, its error listed; `queue drop` removes; two flushes
at once send each message once; a send killed while it queues leaves a
whole entry or none.

Usage: check_queue.py WORK_DIR [EMULATOR...] TEGAMIX
Exits 77 (skipped) without aiosmtpd."""
import email
import email.policy
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402
from servers import RecordingSmtpServer, free_port, has_aiosmtpd, stop  # noqa: E402

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
WINE = len(COMMAND) > 1
TERMINAL = "cp932" if WINE else "utf-8"
HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
PASSWORD = "queue-pw-4711"
STATE = os.path.join(WORK, "state")
ENV = dict(os.environ, XDG_STATE_HOME=STATE, LOCALAPPDATA=STATE)
FILES = os.path.join(WORK, "files")
ID = re.compile(r"queued as ([0-9A-Za-z-]+)")


def run(args, **kw):
    try:
        return subprocess.run(COMMAND + args, capture_output=True, timeout=120, cwd=FILES, env=ENV, **kw)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(args, -1, b"", b"(hung)")


def err(p):
    return p.stderr.decode(TERMINAL, "replace")


def queued_id(p):
    m = ID.search(err(p))
    return m.group(1) if m else None


def listed():
    """The IDs `queue list` shows, and its text."""
    p = run(["queue", "list", "--utf8"])
    text = p.stdout.decode("utf-8", "replace")
    return re.findall(r"^(\S+)  ", text, re.M), text, p.returncode


class Server(RecordingSmtpServer):
    def __init__(self, ports):
        super().__init__(WORK, PASSWORD, "unused", [
            {"host": "127.0.0.1", "port": ports["main"], "mode": "plain"},
            {"host": "127.0.0.1", "port": ports["busy"], "mode": "plain",
             "data_reply": "451 4.3.0 try again later"}])


def greeting_421(port, stop_event):
    """A server that is there but busy: 421 at the greeting, then closes."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(8)
    s.settimeout(0.2)
    while not stop_event.is_set():
        try:
            c, _ = s.accept()
        except socket.timeout:
            continue
        c.sendall(b"421 4.3.2 service not available, closing\r\n")
        c.close()
    s.close()


def main():
    if not has_aiosmtpd():
        print("skipped: needs aiosmtpd")
        return SKIP
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(FILES)
    with open(os.path.join(FILES, "pw"), "w") as f:
        f.write(PASSWORD + "\n")
    os.chmod(os.path.join(FILES, "pw"), 0o600)
    if WINE:
        # Wine gives the program a %LOCALAPPDATA% of its own: start from an empty queue.
        ids, _, _ = listed()
        if ids:
            run(["queue", "drop"] + ids)
    ports = {"main": free_port(), "busy": free_port(), "greeting": free_port()}
    main_server = ["--smtp", "127.0.0.1:%d" % ports["main"], "--user", "alice", "--password-file", "pw"]
    sent = offline(main_server, ports)
    server = Server(ports)
    try:
        check("the SMTP server starts", server.ready, open(os.path.join(WORK, "smtp.err"), "rb").read()[-800:])
        if not failures:
            online(server, main_server, ports, sent)
    finally:
        stop([server.proc])
    print("queue: %d failed" % len(failures))
    return 1 if failures else 0


PREPARED = ("From: Taro <taro@example.jp>\nTo: hanako@example.jp\nBcc: hidden@example.jp\n"
            "Subject: =?UTF-8?B?6KaL56mN5pu4?=\nMessage-ID: <q1@example.jp>\n\n"
            "first line\n.\n..two dots\n").encode()
UNLABELLED = ("From: taro@example.jp\nTo: jiro@example.jp\nSubject: 髙橋さんへ\n"
              "Message-ID: <q2@example.jp>\n\n髙橋様\n").encode()


def offline(main_server, ports):
    """Nothing listens: the messages are kept."""
    with open(os.path.join(FILES, "prepared.eml"), "wb") as f:
        f.write(PREPARED)
    with open(os.path.join(FILES, "body.txt"), "w") as f:
        f.write("本文です。\n")
    sent = {}
    p = run(["send"] + main_server + ["--message", "prepared.eml", "-t", "--queue"])
    check("send --queue, no server: exit 0, queued with its ID", p.returncode == 0 and queued_id(p), err(p))
    check("... the failure to connect told first", "cannot connect" in err(p), err(p))
    sent["prepared"] = queued_id(p)
    p = run(["sendmail"] + main_server + ["--queue", "-t"], input=UNLABELLED)
    check("sendmail --queue, no server: exit 0, queued", p.returncode == 0 and queued_id(p), err(p))
    sent["unlabelled"] = queued_id(p)
    p = run(["send"] + main_server + ["--from", "taro@example.jp", "--to", "hanako@example.jp",
                                       "--bcc", "secret@example.jp", "--subject", "会議の件",
                                       "--body", "body.txt", "--body-charset", "utf-8", "--queue-only"])
    check("send --queue-only: exit 0, queued", p.returncode == 0 and queued_id(p), err(p))
    check("... without trying the server", "cannot connect" not in err(p), err(p))
    sent["composed"] = queued_id(p)
    p = run(["sendmail"] + main_server + ["-t"], input=UNLABELLED)
    check("sendmail without --queue, no server: exit 3, nothing kept", p.returncode == 3 and
          "queued" not in err(p), err(p))

    stop_event = threading.Event()
    busy = threading.Thread(target=greeting_421, args=(ports["greeting"], stop_event))
    busy.start()
    try:
        p = run(["send", "--smtp", "127.0.0.1:%d" % ports["greeting"], "--message", "prepared.eml", "-t",
                 "--queue"])
        check("a 421 greeting counts as not reached: queued", p.returncode == 0 and queued_id(p), err(p))
        if queued_id(p):
            run(["queue", "drop", queued_id(p)])
    finally:
        stop_event.set()
        busy.join()

    ids, text, status = listed()
    check("queue list: the three, oldest first", status == 0 and
          ids == [sent["prepared"], sent["unlabelled"], sent["composed"]], text)
    check("queue list: sender, every recipient, subject", "from taro@example.jp" in text and
          "hanako@example.jp, hidden@example.jp" in text and "subject: 見積書" in text and
          "subject: 会議の件" in text and "hanako@example.jp, secret@example.jp" in text, text)
    if not WINE:
        queue = os.path.join(STATE, "tegamix", "queue")
        check("the queue folder is the user's alone", stat.S_IMODE(os.stat(queue).st_mode) == 0o700,
              oct(os.stat(queue).st_mode))
        stored = b"".join(open(os.path.join(queue, n), "rb").read() for n in os.listdir(queue))
        check("no password in the queue", PASSWORD.encode() not in stored)
        check("each entry whole, no temporary file left",
              sorted(n for n in os.listdir(queue) if not n.endswith(".lock")) ==
              sorted(i + ".mail" for i in sent.values()), str(os.listdir(queue)))
    return sent


def online(server, main_server, ports, sent):
    p = run(["queue", "flush"])
    check("queue flush: exit 0", p.returncode == 0, err(p))
    check("... the summary line of each", err(p).count("sent to ") == 3 and
          "%s: sent to 2 recipients" % sent["prepared"] in err(p), err(p))
    got = server.new_deliveries()
    check("each message arrived once", len(got) == 3, str(len(got)))
    ids, text, _ = listed()
    check("the queue is empty after the flush", ids == [], text)
    p = run(["queue", "flush"])
    check("a second flush: exit 0, nothing sent", p.returncode == 0 and server.new_deliveries() == [], err(p))
    if len(got) == 3:
        first, second, composed = got
        check("Bcc in the envelope", first["rcpt_tos"] == ["hanako@example.jp", "hidden@example.jp"],
              str(first["rcpt_tos"]))
        check("... and not in the message", b"hidden@" not in first["bytes"], repr(first["bytes"]))
        check("the composed message's Bcc in the envelope alone", "secret@example.jp" in composed["rcpt_tos"]
              and b"secret@" not in composed["bytes"], str(composed["rcpt_tos"]))
        msg = email.message_from_bytes(composed["bytes"], policy=email.policy.default)
        check("the composed message reads back", str(msg["Subject"]) == "会議の件" and
              msg.get_content().replace("\r\n", "\n") == "本文です。\n", repr(composed["bytes"][:400]))
        # The same messages sent at once: the bytes must be the same.
        p = run(["send"] + main_server + ["--message", "prepared.eml", "-t"])
        direct = server.new_deliveries()
        check("sent at once for comparison", p.returncode == 0 and len(direct) == 1, err(p))
        if direct:
            check("flushed byte for byte as sent at once", direct[0]["bytes"] == first["bytes"],
                  repr((direct[0]["bytes"], first["bytes"])))
        p = run(["sendmail"] + main_server + ["-t"], input=UNLABELLED)
        direct = server.new_deliveries()
        if direct:
            check("sendmail's flushed byte for byte as sent at once", direct[0]["bytes"] == second["bytes"] and
                  direct[0]["options"] == second["options"], repr((direct[0], second)))

    # drop
    p = run(["send"] + main_server + ["--message", "prepared.eml", "-t", "--queue-only"])
    kept = queued_id(p)
    p = run(["queue", "drop", kept or "none"])
    check("queue drop: exit 0", p.returncode == 0, err(p))
    check("... the entry gone", listed()[0] == [])
    p = run(["queue", "drop", kept or "none"])
    check("dropping it again: exit 1", p.returncode == 1 and "no queued message" in err(p), err(p))

    # A refusal is not kept; a 451 to DATA keeps the entry.
    p = run(["send"] + main_server + ["--message", "prepared.eml", "-t", "--from", "refused-sender@example.jp",
                                       "--queue"])
    check("a 5xx with --queue: exit 4, nothing kept", p.returncode == 4 and listed()[0] == [], err(p))
    busy = ["--smtp", "127.0.0.1:%d" % ports["busy"], "--user", "alice", "--password-file", "pw"]
    p = run(["send"] + busy + ["--message", "prepared.eml", "-t", "--queue-only"])
    kept = queued_id(p)
    p = run(["queue", "flush"])
    ids, text, _ = listed()
    check("451 to DATA: exit 5, the entry stays", p.returncode == 5 and ids == [kept], err(p) + text)
    check("... its try and error listed", "tried 1 time" in text and "451" in text, text)
    run(["queue", "drop", kept or "none"])

    # Two flushes at once: each message once.
    # (Fewer under Wine, where each start of the program takes seconds.)
    subjects = ["race %d" % i for i in range(3 if WINE else 6)]
    for s in subjects:
        run(["send"] + main_server + ["--from", "taro@example.jp", "--to", "hanako@example.jp",
                                       "--subject", s, "--queue-only"])
    both = [subprocess.Popen(COMMAND + ["queue", "flush"], cwd=FILES, env=ENV,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for _ in range(2)]
    outs = [b.communicate(timeout=120)[1].decode(TERMINAL, "replace") for b in both]
    check("two flushes at once: both exit 0", all(b.returncode == 0 for b in both), "\n".join(outs))
    got = server.new_deliveries()
    arrived = sorted(str(email.message_from_bytes(g["bytes"], policy=email.policy.default)["Subject"])
                     for g in got)
    check("... each message sent once", arrived == subjects, str(arrived))
    check("... the queue empty", listed()[0] == [])
    if not WINE:
        killed(main_server)


def killed(main_server):
    """send --queue-only killed at moments spread over its run: each leaves a
    whole entry or none, never one that lists as damaged."""
    with open(os.path.join(FILES, "big.bin"), "wb") as f:
        f.write(os.urandom(4 << 20))
    args = COMMAND + ["send"] + main_server + ["--from", "taro@example.jp", "--to", "hanako@example.jp",
                                                "--attach", "big.bin", "--queue-only"]
    start = time.time()
    subprocess.run(args, cwd=FILES, env=ENV, capture_output=True, timeout=120)
    whole = time.time() - start
    for i in range(8):
        p = subprocess.Popen(args, cwd=FILES, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(whole * (i + 2) / 8)
        p.kill()
        p.wait()
    ids, text, status = listed()
    check("killed while queueing: no damaged entry", status == 0 and "damaged" not in text, text)
    check("... the whole one and those that finished listed", 1 <= len(ids) <= 9, text)
    if ids:
        run(["queue", "drop"] + ids)


if __name__ == "__main__":
    sys.exit(main())
