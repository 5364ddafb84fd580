#!/usr/bin/env python3
"""Pinned certificates (--fingerprint sha256:HEX) against Dovecot's IMAP and
POP3 servers and an SMTP server on loopback, each with a self-signed
certificate made here with openssl and never trusted through --cafile:

- the certificate's fingerprint as openssl prints it (colons, capitals) is
  accepted over TLS from the first byte, and its public key's over STARTTLS;
- the pin also holds where the certificate's names do not (127.0.0.2 is not
  among them);
- a server showing another certificate (127.0.0.3) is refused, exit 3, both
  fingerprints named, and no credential reaches it;
- a pin without TLS offered is refused rather than sent plain;
- a malformed pin is a usage error; the accounts file's fingerprint key.

Usage: check_pinning.py WORK_DIR [EMULATOR...] TEGAMIX
Exits 77 (skipped) without root or Dovecot's IMAP server."""
import imaplib
import json
import os
import pwd
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from checking import check, failures  # noqa: E402
from servers import free_port, has_aiosmtpd, run_dovecot, stop, wait_for_port  # noqa: E402

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
WINE = len(COMMAND) > 1
TERMINAL = "cp932" if WINE else "utf-8"
SKIP = 77
PASSWORD = "secret"


def openssl(*args, **kw):
    return subprocess.run(["openssl"] + list(args), check=True, capture_output=True, timeout=60,
                          **kw).stdout


def make_certificate(name):
    cert, key = os.path.join(WORK, name + ".pem"), os.path.join(WORK, name + ".key")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
            "-days", "2", "-subj", "/CN=localhost", "-addext",
            "subjectAltName=IP:127.0.0.1,DNS:localhost")
    # As a user finds them: openssl's fingerprint line, and its public key's digest.
    line = openssl("x509", "-in", cert, "-noout", "-fingerprint", "-sha256").decode().strip()
    whole = line.split("=", 1)[1]
    public = openssl("x509", "-in", cert, "-noout", "-pubkey")
    der = openssl("pkey", "-pubin", "-outform", "der", input=public)
    key_hex = openssl("dgst", "-sha256", "-r", input=der).decode().split()[0]
    return cert, key, "sha256:" + whole, "sha256:" + key_hex


def plain_hex(pin):
    return pin.replace(":", "").lower().replace("sha256", "sha256:")


def start_dovecot(ports, good, other):
    os.makedirs(os.path.join(WORK, "users"))
    conf = """protocols = imap pop3
listen = 127.0.0.1, 127.0.0.2, 127.0.0.3, 127.0.0.4
ssl = yes
ssl_cert = <{good[0]}
ssl_key = <{good[1]}
ssl_dh = </usr/share/dovecot/dh.pem
disable_plaintext_auth = no
auth_mechanisms = plain
passdb {{
  driver = static
  args = password={password}
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home={work}/users/%u
}}
mail_location = maildir:~/box
local 127.0.0.3 {{
  ssl_cert = <{other[0]}
  ssl_key = <{other[1]}
}}
local 127.0.0.4 {{
  ssl = no
}}
service imap-login {{
  chroot =
  inet_listener imap {{
    port = {imap}
  }}
  inet_listener imaps {{
    port = {imaps}
    ssl = yes
  }}
}}
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    port = 0
  }}
  inet_listener pop3s {{
    port = {pop3s}
    ssl = yes
  }}
}}
""".format(work=WORK, password=PASSWORD, good=good, other=other, **ports)
    os.chown(os.path.join(WORK, "users"), pwd.getpwnam("nobody").pw_uid,
             pwd.getpwnam("nobody").pw_gid)
    return run_dovecot(WORK, conf)


def tool(args, **kw):
    env = dict(os.environ, TEGAMIX_PASSWORD=PASSWORD, **kw.pop("env_extra", {}))
    return subprocess.run(COMMAND + args, capture_output=True, timeout=60, env=env, **kw)


def err(p):
    return "%d %s" % (p.returncode, p.stderr.decode(TERMINAL, "replace"))


def append(port, user, text):
    c = imaplib.IMAP4("127.0.0.4", port, timeout=20)
    c.login(user, PASSWORD)
    c.append("INBOX", None, None, text)
    c.logout()


def stored(maildir):
    new = os.path.join(maildir, "new")
    return len(os.listdir(new)) if os.path.isdir(new) else 0


def log_since(size):
    with open(os.path.join(WORK, "dovecot.log"), "rb") as f:
        f.seek(size)
        return f.read()


def log_size():
    return os.path.getsize(os.path.join(WORK, "dovecot.log"))


def checks(ports, pin, key_pin, other_pin):
    message = b"From: a@example.jp\r\nSubject: pinned\r\n\r\nover a pinned certificate\r\n"
    imaps = lambda host, user, extra: tool(
        ["fetch", "--imap", "%s:%d" % (host, ports["imaps"]), "--tls", "--user", user, "--maildir",
         os.path.join(WORK, user)] + extra)

    append(ports["imap"], "alice", message)
    p = imaps("127.0.0.1", "alice", ["--fingerprint", pin])
    check("TLS, the certificate's fingerprint as openssl prints it: exit 0, stored",
          p.returncode == 0 and stored(os.path.join(WORK, "alice")) == 1, err(p))
    p = tool(["fetch", "--imap", "127.0.0.1:%d" % ports["imap"], "--user", "alice", "--maildir",
              os.path.join(WORK, "alice"), "--fingerprint", key_pin])
    check("STARTTLS, the public key's fingerprint: exit 0", p.returncode == 0, err(p))
    p = tool(["folders", "--imap", "127.0.0.2:%d" % ports["imaps"], "--tls", "--user", "alice",
              "--fingerprint", plain_hex(pin)])
    check("a pin holds where the certificate's names do not (127.0.0.2)",
          p.returncode == 0 and b"INBOX" in p.stdout, err(p))
    p = tool(["fetch", "--pop3", "127.0.0.1:%d" % ports["pop3s"], "--tls", "--user", "alice",
              "--maildir",
              os.path.join(WORK, "alice-pop3"), "--fingerprint", key_pin])
    check("POP3 over TLS with a pin: exit 0, stored",
          p.returncode == 0 and stored(os.path.join(WORK, "alice-pop3")) == 1, err(p))
    p = imaps("127.0.0.1", "alice", ["--cafile", os.path.join(WORK, "other.pem")])
    check("without the pin the self-signed certificate is refused", p.returncode == 3, err(p))

    before = log_size()
    for what, args in (("IMAP over TLS",
                        ["fetch", "--imap", "127.0.0.3:%d" % ports["imaps"], "--tls"]),
                       ("IMAP over STARTTLS", ["folders", "--imap", "127.0.0.3:%d" % ports["imap"]]),
                       ("POP3 over TLS",
                        ["fetch", "--pop3", "127.0.0.3:%d" % ports["pop3s"], "--tls"])):
        maildir = ["--maildir", os.path.join(WORK, "bob")] if args[0] == "fetch" else []
        p = tool(args + ["--user", "bob", "--fingerprint", pin] + maildir)
        e = p.stderr.decode(TERMINAL, "replace")
        check(what + ", another certificate: exit 3, both fingerprints named",
              p.returncode == 3 and plain_hex(pin) in e and plain_hex(other_pin) in e, err(p))
    # Dovecot logs a session's end a moment after the client has gone.
    end = time.time() + 20
    while log_since(before).count(b"Disconnected") < 3 and time.time() < end:
        time.sleep(0.1)
    log = log_since(before)
    check("no credential went to the server with another certificate",
          b"user=<bob>" not in log and log.count(b"no auth attempts") == 3 and
          log.count(b"auth") == 3,
          log.decode("utf-8", "replace"))
    check("nothing stored from it", stored(os.path.join(WORK, "bob")) == 0)

    p = tool(["folders", "--imap", "127.0.0.4:%d" % ports["imap"], "--user", "bob",
              "--fingerprint", pin])
    check("a pin where no TLS is offered: refused, exit 3", p.returncode == 3, err(p))
    for bad in ("1f2e", "sha256:xyz", "md5:" + "00" * 16):
        p = tool(["folders", "--imap", "127.0.0.1:%d" % ports["imaps"], "--tls", "--fingerprint",
                  bad])
        check("a malformed pin %s is a usage error (exit 1)" % bad,
              p.returncode == 1 and b"sha256:" in p.stderr, err(p))

    if WINE:
        print("the accounts file under Wine lives in its %APPDATA%: not checked here")
    else:
        config = os.path.join(WORK, "config")
        os.makedirs(os.path.join(config, "tegamix"))
        accounts = os.path.join(config, "tegamix", "accounts")
        with open(accounts, "w") as f:
            f.write("[home]\nuser = alice\nimap-host = 127.0.0.1:%d\nimap-tls = yes\n"
                    "fingerprint = %s\n" %
                    (ports["imaps"], pin))
        os.chmod(accounts, 0o600)
        p = tool(["folders", "--account", "home"], env_extra={"XDG_CONFIG_HOME": config})
        check("the accounts file's fingerprint: exit 0", p.returncode == 0, err(p))
        p = tool(["folders", "--account", "home", "--fingerprint", other_pin],
                 env_extra={"XDG_CONFIG_HOME": config})
        check("--fingerprint wins over the account's", p.returncode == 3, err(p))

    if has_aiosmtpd():
        check_smtp(pin, other_pin)
    else:
        print("no aiosmtpd: the SMTP checks are skipped")


def check_smtp(pin, other_pin):
    port, box, log = free_port(), os.path.join(WORK, "smtp-box"), os.path.join(WORK, "smtp.log")
    config = os.path.join(WORK, "smtp.json")
    with open(config, "w") as f:
        json.dump({"maildir": box, "log": log, "user": "alice", "password": PASSWORD,
                   "token": "none", "listeners": [
                       {"host": "127.0.0.1", "port": port, "mode": "starttls",
                        "cert": os.path.join(WORK, "good.pem"),
                        "key": os.path.join(WORK, "good.key")}]}, f)
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "smtp_tls_server.py"), config],
                              stdout=subprocess.PIPE,
                              stderr=open(os.path.join(WORK, "smtp.err"), "wb"))
    try:
        if not check("the SMTP server is up", server.stdout.readline() == b"ready\n"):
            return
        send = ["send", "--smtp", "127.0.0.1:%d" % port, "--from", "taro@example.jp", "--to",
                "alice@example.jp", "--subject", "pinned", "--user", "alice"]
        body = os.path.join(WORK, "body.txt")
        with open(body, "w") as f:
            f.write("over a pinned certificate\n")
        p = tool(send + ["--body", body, "--fingerprint", pin])
        check("send over STARTTLS with a pin: exit 0, stored",
              p.returncode == 0 and len(os.listdir(os.path.join(box, "new"))) == 1, err(p))
        open(log, "w").close()
        p = tool(send + ["--body", body, "--fingerprint", other_pin])
        check("send with another pin: exit 3, nothing sent",
              p.returncode == 3 and open(log).read() == "" and
              len(os.listdir(os.path.join(box, "new"))) == 1, err(p))
    finally:
        stop([server])


def main():
    if os.geteuid() != 0 or not shutil.which("dovecot") or \
            not os.path.exists("/usr/lib/dovecot/imap") or \
            not os.path.exists("/usr/lib/dovecot/pop3"):
        print("skipped: needs root and Dovecot's IMAP and POP3 servers (scripts/setup)")
        return SKIP
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    good = make_certificate("good")
    other = make_certificate("other")
    ports = {"imap": free_port(), "imaps": free_port(), "pop3s": free_port()}
    proc = start_dovecot(ports, good, other)
    try:
        up = all(wait_for_port(ports["imap"], proc, h) for h in ("127.0.0.1", "127.0.0.4"))
        if not check("dovecot accepts connections", up,
                     open(os.path.join(WORK, "dovecot.err"), "rb").read()[-500:]):
            return 1
        checks(ports, good[2], good[3], other[2])
    finally:
        stop([proc])
    print("pinning: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
