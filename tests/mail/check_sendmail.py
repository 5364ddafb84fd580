#!/usr/bin/env python3
"""Prepared messages through send --message and tegamix sendmail, against
aiosmtpd on loopback (started and stopped here): one listener as a
provider's submission port (STARTTLS, then AUTH), one without 8BITMIME that
refuses 8-bit bytes. What arrived is read back with Python's email package:
Bcc absent from the message and present in the envelope, a line of a single
dot, a line of 2000 octets, raw Shift_JIS and UTF-8 without MIME labels,
and a MIME message left as it was where the server allows. Then mutt (in
batch mode with -H) and git send-email (sendemail.sendmailCmd) send a
Japanese message through tegamix sendmail, each skipped with a note when
it is not installed.

Usage: check_sendmail.py WORK_DIR [EMULATOR...] TEGAMIX
Exits 77 (skipped) without aiosmtpd or openssl."""
import base64
import email
import email.policy
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402
from servers import RecordingSmtpServer, free_port, has_aiosmtpd, stop  # noqa: E402

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
WINE = len(COMMAND) > 1
HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
PASSWORD = "s3cret-pw"
TOKEN = "ya29.tok-en"


def run(cmd, **kw):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=120, **kw)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(cmd, -1, b"", b"(hung)")


def err(p):
    return p.stderr.decode("utf-8", "replace")


def certificates(d):
    os.makedirs(d)
    o = lambda *a: run(["openssl"] + list(a), cwd=d, check=True)
    o("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
      "-days", "2", "-subj", "/CN=tegamix test CA")
    o("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "good.key", "-out", "good.csr",
      "-subj", "/CN=localhost")
    with open(os.path.join(d, "ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    o("x509", "-req", "-in", "good.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
      "-out", "good.pem", "-days", "2", "-extfile", "ext")


def private(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o600)
    return path


class Server(RecordingSmtpServer):
    def __init__(self, certs):
        self.ports = {"submission": free_port(), "seven_bit": free_port(),
                      "other_name": free_port(host="127.0.0.2")}
        cert, key = os.path.join(certs, "good.pem"), os.path.join(certs, "good.key")
        super().__init__(WORK, PASSWORD, TOKEN, [
            {"host": "127.0.0.1", "port": self.ports["submission"], "mode": "starttls",
             "cert": cert, "key": key},
            {"host": "127.0.0.1", "port": self.ports["seven_bit"], "mode": "plain", "seven_bit": True},
            # An address the certificate does not name.
            {"host": "127.0.0.2", "port": self.ports["other_name"], "mode": "tls",
             "cert": cert, "key": key}])


def text_of(msg):
    part = msg if not msg.is_multipart() else next(p for p in msg.walk() if p.get_content_maintype() == "text")
    return part.get_content()


def one(server, what):
    got = server.new_deliveries()
    check(what + ": one message arrived", len(got) == 1, str(len(got)))
    return got[0] if got else None


def lines_within_998(data):
    return all(len(l) <= 998 for l in data.split(b"\r\n"))


def main():
    if not has_aiosmtpd() or not shutil.which("openssl"):
        print("skipped: needs aiosmtpd and openssl")
        return SKIP
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    certs = os.path.join(WORK, "certs")
    certificates(certs)
    server = Server(certs)
    try:
        check("the SMTP server starts", server.ready, open(os.path.join(WORK, "smtp.err"), "rb").read()[-800:])
        if not failures:
            checks(server, os.path.join(certs, "ca.pem"))
    finally:
        stop([server.proc])
    print("sendmail: %d failed" % len(failures))
    return 1 if failures else 0


def checks(server, ca):
    files = os.path.join(WORK, "files")
    os.makedirs(files)
    private(os.path.join(files, "pw"), PASSWORD + "\n")
    submission = ["--smtp", "127.0.0.1:%d" % server.ports["submission"], "--starttls", "--cafile", ca,
                  "--user", "alice", "--password-file", "pw"]
    seven_bit = ["--smtp", "127.0.0.1:%d" % server.ports["seven_bit"], "--user", "alice",
                 "--password-file", "pw"]
    tool = lambda args, **kw: run(COMMAND + args, cwd=files, **kw)

    # Raw Shift_JIS without labels, a Bcc, a dot line and a 2000-octet line.
    long_line = "x" * 2000
    subject = "見積書の件"
    body = "山田様\n.\n..二つの点\n" + long_line + "\nよろしくお願いします。\n"
    raw = ("From: 佐藤 <taro@example.jp>\nTo: hanako@example.jp\nBcc: secret@example.jp\n"
           "Subject: " + subject + "\n\n" + body).encode("cp932")
    with open(os.path.join(files, "sjis.eml"), "wb") as f:
        f.write(raw)
    p = tool(["send"] + submission + ["--message", "sjis.eml", "-t"])
    check("send --message -t: exit 0", p.returncode == 0, err(p))
    check("send --message says what it made of the unlabelled text",
          "without MIME labels" in err(p) and "Shift_JIS" in err(p), err(p))
    got = one(server, "send --message")
    if got:
        msg = email.message_from_bytes(got["bytes"], policy=email.policy.default)
        check("Bcc is in the envelope", sorted(got["rcpt_tos"]) == ["hanako@example.jp", "secret@example.jp"],
              str(got["rcpt_tos"]))
        check("Bcc is not in the message", b"secret@" not in got["bytes"] and "Bcc" not in msg)
        check("the subject arrives in Japanese", str(msg["Subject"]) == subject, str(msg["Subject"]))
        check("From's name arrives in Japanese", msg["From"].addresses[0].display_name == "佐藤", str(msg["From"]))
        check("the body arrives whole, its dot lines and long line too",
              text_of(msg).replace("\r\n", "\n") == body, repr(text_of(msg)[:200]))
        check("no line over 998 octets, no 8-bit byte", lines_within_998(got["bytes"]) and
              max(got["bytes"]) < 0x80)

    # The same with raw UTF-8, through sendmail -t -oi -f to the server without 8BITMIME.
    utf8 = ("From: taro@example.jp\nTo: 花子 <hanako@example.jp>\nCc: jiro@example.jp\n"
            "Bcc: hidden@example.jp\nSubject: 髙橋さんへ\n\n髙橋様\n.\n").encode()
    p = tool(["sendmail"] + seven_bit + ["-t", "-oi", "-f", "bounce@example.jp"], input=utf8)
    check("sendmail -t -oi -f: exit 0, nothing said", p.returncode == 0 and err(p).count("\n") == 1, err(p))
    got = one(server, "sendmail -t")
    if got:
        msg = email.message_from_bytes(got["bytes"], policy=email.policy.default)
        check("sendmail: the envelope sender is -f's", got["mail_from"] == "bounce@example.jp", got["mail_from"])
        check("sendmail: To, Cc and Bcc are the recipients",
              got["rcpt_tos"] == ["hanako@example.jp", "jiro@example.jp", "hidden@example.jp"], str(got["rcpt_tos"]))
        check("sendmail: UTF-8 (髙 is outside JIS X 0208)",
              msg.get_content_charset() == "utf-8" and str(msg["Subject"]) == "髙橋さんへ", str(msg["Subject"]))
        check("sendmail: the body arrives whole", text_of(msg).replace("\r\n", "\n") == "髙橋様\n.\n",
              repr(text_of(msg)))

    # A MIME message with 8-bit UTF-8: as it is where 8BITMIME is offered,
    # re-encoded (and said so) where it is not.
    mime = ("From: taro@example.jp\r\nTo: hanako@example.jp\r\nSubject: =?UTF-8?B?5qGI5YaF?=\r\n"
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\nこんにちは\r\n").encode()
    with open(os.path.join(files, "mime.eml"), "wb") as f:
        f.write(mime)
    p = tool(["send"] + submission + ["--message", "mime.eml", "--to", "hanako@example.jp"])
    check("a MIME message: exit 0 and nothing changed", p.returncode == 0 and "goes out as" not in err(p), err(p))
    got = one(server, "the MIME message")
    if got:
        check("the MIME message arrives byte for byte, with BODY=8BITMIME",
              got["bytes"] == mime and "BODY=8BITMIME" in got["options"], repr(got["bytes"][:300]))
    p = tool(["send"] + seven_bit + ["--message", "mime.eml", "--to", "hanako@example.jp"])
    check("to a server without 8BITMIME: exit 0, said", p.returncode == 0 and "8BITMIME" in err(p), err(p))
    got = one(server, "without 8BITMIME")
    if got:
        msg = email.message_from_bytes(got["bytes"], policy=email.policy.default)
        check("without 8BITMIME: 7-bit, the text the same",
              max(got["bytes"]) < 0x80 and text_of(msg).replace("\r\n", "\n") == "こんにちは\n",
              repr(got["bytes"]))
    p = tool(["send"] + seven_bit + ["--message", "mime.eml", "--to", "太郎@example.jp"])
    check("a non-ASCII address: refused before sending", p.returncode == 1 or p.returncode == 4, err(p))
    server.new_deliveries()

    # What the caller gets wrong.
    for what, args, stdin, status, words in (
            ("no sender", ["sendmail"] + seven_bit + ["a@example.jp"], b"Subject: x\n\nbody\n", 1, "no From"),
            ("no recipient", ["sendmail"] + seven_bit, b"From: a@example.jp\n\nbody\n", 1, "no recipient"),
            ("--message with --subject", ["send"] + seven_bit + ["--message", "-", "--to", "a@example.jp",
                                                                  "--subject", "x"], b"", 1, "as it is"),
    ):
        p = tool(args, input=stdin)
        check(what + ": exit %d" % status, p.returncode == status and words in err(p), "%d %s" % (p.returncode, err(p)))
    check("nothing arrived from the mistakes", server.new_deliveries() == [])

    # Errors that say what to do.
    p = tool(["send"] + seven_bit + ["--message", "mime.eml", "--to", "hanako@example.jp", "--from",
                                     "refused-sender@example.jp"])
    check("a sender refused at RCPT is named as the sender", p.returncode == 4 and
          "sender refused-sender@example.jp (refused when naming the recipient hanako@example.jp" in err(p),
          err(p))
    p = tool(["send", "--attch", "x"])
    check("a mistyped option: a suggestion and a pointer, not the usage",
          p.returncode == 1 and err(p).replace("\r\n", "\n") ==
          "tegamix send: unknown option --attch (did you mean --attach?)\n"
          "Run 'tegamix send --help' for its options.\n", err(p))
    p = tool(["send", "--smtp", "127.0.0.1:465", "--starttls", "--message", "mime.eml", "-t"])
    check("STARTTLS asked for on port 465: refused at once, --tls named",
          p.returncode == 1 and "port 465 speaks TLS from the first byte" in err(p) and "--tls" in err(p), err(p))
    p = tool(["send", "--smtp", "127.0.0.1:%d" % server.ports["submission"], "--tls", "--cafile", ca,
              "--message", "mime.eml", "-t"])
    check("--tls to a STARTTLS port: --starttls named", p.returncode == 3 and "use --starttls" in err(p), err(p))
    p = tool(["send", "--smtp", "127.0.0.2:%d" % server.ports["other_name"], "--tls", "--cafile", ca,
              "--message", "mime.eml", "-t"])
    check("a certificate for other names: they are named", p.returncode == 3 and
          "it is for localhost, 127.0.0.1" in err(p), err(p))
    p = tool(["send", "--smtp", "127.0.0.1:1", "--from", "a@example.jp", "--to", "b@example.jp",
              "--attach", "見積書.pdf"])
    check("a missing attachment: the reason", p.returncode == 2 and "no such file" in err(p), err(p))

    trace(server, tool, submission, files)
    clients(server, ca, files)


def trace(server, tool, submission, files):
    """-v: the conversation on standard error, with no secret in it."""
    private(os.path.join(files, "token"), TOKEN + "\n")
    message = b"From: taro@example.jp\nTo: hanako@example.jp\nSubject: trace\n\n" + b"body line\n" * 400
    secrets = [PASSWORD.encode(), TOKEN.encode()]
    secrets += [base64.b64encode(b"\0alice\0" + PASSWORD.encode()), base64.b64encode(PASSWORD.encode()),
                base64.b64encode(b"user=alice\x01auth=Bearer " + TOKEN.encode() + b"\x01\x01")]
    for what, args in (("AUTH PLAIN", submission),
                       ("--password-command", submission[:-2] + ["--password-command", "echo " + PASSWORD]),
                       ("XOAUTH2", submission[:-2] + ["--oauth2-token-file", "token"])):
        p = tool(["sendmail", "-v"] + args + ["hanako@example.jp"], input=message)
        text = p.stderr
        if what == "XOAUTH2":
            # The test server's XOAUTH2 wants the token: a refusal is fine here.
            ok = p.returncode in (0, 4)
        else:
            ok = p.returncode == 0
        check("sendmail -v with %s: exit as expected" % what, ok, err(p))
        check("-v with %s: no password, token or AUTH payload" % what,
              not any(s in text for s in secrets), err(p))
        # OpenSSL writes "CN = localhost", Schannel "CN=localhost".
        for words in ("C: EHLO", "S: 220", "C: STARTTLS", r"\* TLS: TLSv1\.[23], cipher ",
                      r"\* certificate subject: CN ?= ?localhost", r"\* certificate issuer: CN ?= ?\"?tegamix test CA",
                      r"\* certificate names: localhost, 127\.0\.0\.1", "<hidden>"):
            check("-v with %s shows %r" % (what, words), re.search(words, err(p)), err(p)[-1500:])
        if what == "AUTH PLAIN":
            check("-v summarises the message", re.search(r"^C: <4,\d{3} bytes>\r?$", err(p), re.M) and
                  "body line" not in err(p),
                  err(p)[-600:])
    server.new_deliveries()


def clients(server, ca, files):
    """mutt and git send-email through tegamix sendmail, with the account
    [default] (STARTTLS and AUTH) from the accounts file."""
    if WINE:
        print("note: mutt and git send-email are checked with the native build only")
        return
    config = os.path.join(WORK, "config")
    os.makedirs(os.path.join(config, "tegamix"))
    private(os.path.join(config, "tegamix", "accounts"), """[default]
from = taro@example.jp
user = alice
password-file = {pw}
cafile = {ca}
smtp-host = 127.0.0.1:{port}
smtp-tls = starttls
""".format(pw=os.path.join(files, "pw"), ca=ca, port=server.ports["submission"]))
    env = dict(os.environ, XDG_CONFIG_HOME=config, HOME=WORK, LANG="C.UTF-8")
    sendmail = " ".join(COMMAND) + " sendmail"
    p = run(COMMAND + ["send", "--account", "default", "--subject", "x"], env=env, cwd=files)
    check("--account without --to: only --to is asked for", p.returncode == 1 and
          "--to ADDR is needed (the account [default] gives the server and the sender)" in err(p), err(p))
    subject = "【ご案内】来週の打ち合わせ"
    body = "山田様\n\n来週の打ち合わせは火曜日です。\n.\nよろしくお願いします。\n"

    if shutil.which("mutt"):
        with open(os.path.join(WORK, "muttrc"), "w") as f:
            f.write('set sendmail="%s"\nset use_envelope_from=yes\nset from="taro@example.jp"\n'
                    'set realname="佐藤 太郎"\nset charset="utf-8"\nset send_charset="iso-2022-jp:utf-8"\n'
                    'set copy=no\nset record=""\nset edit_headers=no\n' % sendmail)
        with open(os.path.join(WORK, "draft"), "w") as f:
            f.write("To: hanako@example.jp\nSubject: %s\n\n%s" % (subject, body))
        p = run(["mutt", "-n", "-F", os.path.join(WORK, "muttrc"), "-H", os.path.join(WORK, "draft")],
                env=env, stdin=subprocess.DEVNULL)
        check("mutt -H through tegamix sendmail: exit 0", p.returncode == 0, err(p) + p.stdout.decode(errors="replace"))
        got = one(server, "mutt")
        if got:
            msg = email.message_from_bytes(got["bytes"], policy=email.policy.default)
            check("mutt's message: the subject in Japanese", str(msg["Subject"]) == subject, str(msg["Subject"]))
            check("mutt's message: the body in Japanese", text_of(msg).replace("\r\n", "\n") == body,
                  repr(text_of(msg)))
            check("mutt's message: the envelope", got["mail_from"] == "taro@example.jp" and
                  got["rcpt_tos"] == ["hanako@example.jp"], str(got))
    else:
        print("note: mutt is not installed (Debian's mutt): its check is skipped")

    git_ok = run(["git", "send-email", "--help"], env=env).returncode == 0 or \
        os.path.exists("/usr/lib/git-core/git-send-email")
    if git_ok:
        repo = os.path.join(WORK, "repo")
        g = lambda *a: run(["git", "-C", repo] + list(a), env=env)
        os.makedirs(repo)
        g("init", "-q")
        g("config", "user.name", "佐藤 太郎")
        g("config", "user.email", "taro@example.jp")
        with open(os.path.join(repo, "README"), "w") as f:
            f.write("日本語の説明\n")
        g("add", "README")
        g("commit", "-q", "-m", subject + "\n\n" + "説明を加えます。")
        patch = g("format-patch", "-1", "-o", os.path.join(WORK, "patches")).stdout.decode().strip()
        p = g("-c", "sendemail.sendmailCmd=" + sendmail, "send-email", "--confirm=never",
              "--suppress-cc=all", "--no-validate", "--to=hanako@example.jp", patch)
        check("git send-email through tegamix sendmail: exit 0", p.returncode == 0,
              err(p) + p.stdout.decode(errors="replace"))
        got = one(server, "git send-email")
        if got:
            msg = email.message_from_bytes(got["bytes"], policy=email.policy.default)
            check("git's message: the subject in Japanese", subject in str(msg["Subject"]), str(msg["Subject"]))
            check("git's message: the patch in Japanese", "日本語の説明" in text_of(msg), repr(text_of(msg)[:400]))
            check("git's message: the envelope", got["mail_from"] == "taro@example.jp" and
                  got["rcpt_tos"] == ["hanako@example.jp"], str(got))
    else:
        print("note: git send-email is not installed (Debian's git-email): its check is skipped")


if __name__ == "__main__":
    sys.exit(main())
