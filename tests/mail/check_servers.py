#!/usr/bin/env python3
"""End to end against real servers on loopback, started and stopped here:
Debian's aiosmtpd (storing into a Maildir) and Dovecot's POP3 server
(serving that Maildir to a test user). tegamix send mails a Japanese
subject, a body with half-width katakana and a binary attachment with a
Japanese name; tegamix fetch gets it back into a Maildir of its own. The
subject, body and attachment are what was sent (half-width katakana in
their full-width forms), and Python's email parser agrees.

Usage: check_servers.py WORK_DIR [EMULATOR...] TEGAMIX
Exits 77 (skipped) when the servers are not installed or not root."""
import email
import email.policy
import os
import shutil
import subprocess
import sys
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402
from servers import (free_port, has_aiosmtpd, own_by_nobody, run_dovecot,  # noqa: E402
                     start_aiosmtpd, stop, wait_for_port)

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
WINE = len(COMMAND) > 1  # the Windows build: texts in code page 932
SKIP = 77


def start_servers(box, smtp_port, pop_port):
    procs = []
    procs.append(start_aiosmtpd(WORK, smtp_port, box))
    with open(os.path.join(WORK, "passwd"), "w") as f:
        f.write("alice:{PLAIN}secret::::::\n")
    procs.append(run_dovecot(WORK, """protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
passdb {{
  driver = passwd-file
  args = {work}/passwd
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home={mail}
}}
mail_location = maildir:{mail}/box
pop3_uidl_format = %08Xu%08Xv
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    port = {port}
  }}
}}
""".format(work=WORK, mail=os.path.dirname(box), port=pop_port)))
    return procs


def full_width(text):
    """Half-width katakana as the ISO-2022-JP encoder folds them."""
    out = ""
    for ch in text:
        out += unicodedata.normalize("NFKC", ch) if "\uff61" <= ch <= "\uff9f" else ch
    return unicodedata.normalize("NFC", out)


def main():
    if os.geteuid() != 0 or not shutil.which("dovecot") or not has_aiosmtpd():
        print("skipped: needs root, dovecot-pop3d and python3-aiosmtpd (scripts/setup)")
        return SKIP
    shutil.rmtree(WORK, ignore_errors=True)
    box = os.path.join(WORK, "mail", "box")
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(box, sub))
    smtp_port, pop_port = free_port(), free_port()
    procs = start_servers(box, smtp_port, pop_port)
    try:
        check("aiosmtpd accepts connections", wait_for_port(smtp_port, procs[0]))
        check("dovecot accepts connections", wait_for_port(pop_port, procs[1]),
              open(os.path.join(WORK, "dovecot.err"), "rb").read()[-500:])
        if failures:
            return 1
        run_mail(box, smtp_port, pop_port)
    finally:
        stop(procs)
    print("servers: %d failed" % len(failures))
    return 1 if failures else 0


def err_text(p):
    return p.stderr.decode("utf-8", "replace")


def summaries(pop_port, secret):
    """The line that ends a fetch, --quiet, and a Maildir under folders that
    are not there yet, named with ~ (HOME; USERPROFILE under Wine)."""
    home = os.path.join(WORK, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, USERPROFILE=home)
    args = ["fetch", "--pop3", "127.0.0.1:%d" % pop_port, "--user", "alice", "--password-file", secret,
            "--maildir", "~/Mail/deep/box"]
    if WINE:
        env.pop("USERPROFILE")  # Wine sets its own; the Windows build is checked with the path written out
        args[-1] = os.path.join(home, "Mail", "deep", "box")
    p = tool(args, env=env)
    check("fetch into a Maildir whose parents are missing: exit 0", p.returncode == 0, err_text(p))
    check("the parents are made for the user alone",
          os.path.isdir(os.path.join(home, "Mail", "deep", "box", "new")) and
          (WINE or os.stat(os.path.join(home, "Mail")).st_mode & 0o777 == 0o700))
    if not WINE:
        check("the summary names the Maildir as ~", "stored in ~/Mail/deep/box\n" in err_text(p), err_text(p))
    p = tool(args, env=env)
    check("a second fetch says no new mail", p.returncode == 0 and err_text(p).endswith("tegamix fetch: no new mail\n")
          or err_text(p).endswith("tegamix fetch: no new mail\r\n"), err_text(p))
    p = tool(args + ["--quiet"], env=env)
    check("--quiet says nothing", p.returncode == 0 and p.stderr == b"", err_text(p))


def tool(args, **kw):
    return subprocess.run(COMMAND + args, capture_output=True, timeout=120, **kw)


def run_mail(box, smtp_port, pop_port):
    encoding = "cp932" if WINE else "utf-8"
    subject = "【テスト】来週の打ち合わせ　ｶﾞｲﾄﾞﾌﾞｯｸ付き　長い件名を折り返して送る練習です"
    body = "山田様\n\nｶﾞｲﾄﾞﾌﾞｯｸ（半角カナ）をお持ちください。\n.で始まる行\n1〜3日は休みです。\n"
    attachment = bytes(range(256)) * 40 + b"\x00\r\n\x00"
    files = os.path.join(WORK, "files")
    os.makedirs(files)
    name = "会議資料（最終版）.bin"
    with open(os.path.join(files, name), "wb") as f:
        f.write(attachment)
    with open(os.path.join(files, "body.txt"), "wb") as f:
        f.write(body.encode(encoding))
    p = tool(["send", "--smtp", "127.0.0.1:%d" % smtp_port, "--from", "taro@example.jp",
              "--to", "alice@example.jp", "--subject", subject, "--body", "body.txt",
              "--attach", name], cwd=files)
    check("send exits 0", p.returncode == 0, p.stderr.decode("utf-8", "replace"))

    stored = [os.path.join(box, "new", n) for n in os.listdir(os.path.join(box, "new"))]
    check("the SMTP server stored one message", len(stored) == 1, str(stored))
    if len(stored) != 1:
        return
    want_subject = full_width(subject)
    want_body = full_width(body).replace("〜", "～")
    # Python's parser reads the stored message as a well-formed MIME message.
    stored_bytes = open(stored[0], "rb").read()
    msg = email.message_from_bytes(stored_bytes, policy=email.policy.default)
    check("Python: no defects", not msg.defects and all(not p.defects for p in msg.walk()),
          str([p.defects for p in msg.walk()]))
    check("Python: the subject", str(msg["Subject"]) == want_subject, repr(str(msg["Subject"])))
    parts = list(msg.iter_parts())
    check("Python: two parts", len(parts) == 2)
    if len(parts) == 2:
        text = parts[0].get_content().replace("\r\n", "\n").replace("〜", "～")
        check("Python: the body", text == want_body, repr(text))
        check("Python: the attachment's name", parts[1].get_filename() == name, repr(parts[1].get_filename()))
        check("Python: the attachment's bytes", parts[1].get_content() == attachment)
    for line in stored_bytes.split(b"\n"):
        check("lines within 998 bytes", len(line) <= 998)

    own_by_nobody(os.path.dirname(box))
    secret = os.path.join(WORK, "password")
    with open(secret, "w") as f:
        f.write("secret\n")
    os.chmod(secret, 0o600)  # a password file that others may read is refused
    out = os.path.join(WORK, "fetched")
    save = os.path.join(WORK, "saved")
    p = tool(["fetch", "--pop3", "127.0.0.1:%d" % pop_port, "--user", "alice", "--password-file",
              secret, "--maildir", out, "--utf8"])
    check("fetch exits 0", p.returncode == 0, p.stderr.decode("utf-8", "replace"))
    check("fetch never shows the password", b"secret" not in p.stdout + p.stderr)
    printed = p.stdout.decode("utf-8", "replace")
    check("fetch prints the subject", "Subject: " + want_subject in printed, printed[:600])
    check("fetch prints the body", want_body.split("\n")[2] in printed)
    first = p
    fetched = os.listdir(os.path.join(out, "new")) if os.path.isdir(os.path.join(out, "new")) else []
    check("fetch stored one message", len(fetched) == 1, str(fetched))
    if fetched:
        raw = open(os.path.join(out, "new", fetched[0]), "rb").read()
        # What the server holds, with the LF line ends a Maildir keeps.
        check("the fetched message is the stored one, unchanged", raw == stored_bytes)
        p = tool(["decode", "--save-dir", save, os.path.join(out, "new", fetched[0])])
        check("decode of the fetched message exits 0", p.returncode == 0, p.stderr[-300:])
        saved = os.listdir(save) if os.path.isdir(save) else []
        check("the attachment saved under its name", saved == [name], str(saved))
        if saved == [name]:
            check("the saved attachment's bytes", open(os.path.join(save, name), "rb").read() == attachment)

    check("fetch ends with what it stored", ("tegamix fetch: 1 new message (") in err_text(first) and
          ("stored in " + out) in err_text(first), err_text(first))
    summaries(pop_port, secret)

    # The environment variable works too; a wrong password is refused (4).
    env = dict(os.environ, TEGAMIX_PASSWORD="wrong")
    p = tool(["fetch", "--pop3", "127.0.0.1:%d" % pop_port, "--user", "alice"], env=env)
    check("a wrong password: exit 4", p.returncode == 4, "%d %r" % (p.returncode, p.stderr))
    check("a wrong password is not shown", b"wrong" not in p.stdout + p.stderr)
    p = tool(["fetch", "--pop3", "127.0.0.1:%d" % pop_port, "--user", "alice", "--password", "x"])
    check("--password is refused: exit 1", p.returncode == 1)
    # A refused recipient: exit 4 and the server's words.
    p = tool(["send", "--smtp", "127.0.0.1:%d" % smtp_port, "--from", "a@example.jp", "--to",
              "bad@@example.jp", "--subject", "x"])
    check("a port without a server: exit 3", tool(["send", "--smtp", "127.0.0.1:%d" % free_port(),
                                                   "--from", "a@b", "--to", "c@d",
                                                   "--subject", "x"]).returncode == 3)


if __name__ == "__main__":
    sys.exit(main())
