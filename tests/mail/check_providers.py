#!/usr/bin/env python3
"""tegamix against servers shaped like a mail provider's, on loopback,
started and stopped here: SMTP (aiosmtpd) that offers STARTTLS or speaks TLS
from the first byte and requires AUTH, and Dovecot's POP3 over TLS and with
STLS, each with a certificate made here by openssl and trusted through
--cafile. A Japanese message is sent with AUTH over STARTTLS and fetched back
over POP3 with STLS, byte for byte. Certificates for the wrong name, expired
or signed by nobody trusted end the session with the reason before any
credential is sent; credentials never go in the clear to an address that is
not loopback (in a network namespace made here) unless allowed; IPv6 on
::1; the password's sources and the accounts file.

Usage: check_providers.py WORK_DIR [EMULATOR...] TEGAMIX
Exits 77 (skipped) without root, Dovecot, aiosmtpd or openssl."""
import email
import email.policy
import json
import os
import pty
import select
import termios
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402
from servers import free_port, own_by_nobody, run_dovecot, stop, wait_for_port  # noqa: E402

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
WINE = len(COMMAND) > 1  # the Windows build: texts in code page 932
HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, timeout=120, **kw)


def tool(args, env=None, **kw):
    try:
        return run(COMMAND + args, env=dict(os.environ, **(env or {})), **kw)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(args, -1, b"", b"(hung)")


def err(p):
    return p.stderr.decode("utf-8", "replace")


def make_certificates(d):
    """A CA; certificates it signed for the right name, the wrong name, and
    one that expired."""
    os.makedirs(d)
    o = lambda *a: run(["openssl"] + list(a), cwd=d, check=True)
    o("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
      "-days", "2", "-subj", "/CN=tegamix test CA")
    with open(os.path.join(d, "ca.conf"), "w") as f:
        f.write("""[ca]
default_ca = test
[test]
database = {d}/index.txt
new_certs_dir = {d}
serial = {d}/serial
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
""".format(d=d))
    open(os.path.join(d, "index.txt"), "w").close()
    with open(os.path.join(d, "serial"), "w") as f:
        f.write("1000\n")
    good_names = "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"
    for name, cn, names, dates in (
            ("good", "localhost", good_names, ["-days", "2"]),
            ("wrong", "wrong.example", "subjectAltName=DNS:wrong.example", ["-days", "2"]),
            ("expired", "localhost", good_names,
             ["-startdate", "20200101000000Z", "-enddate", "20200102000000Z"])):
        o("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
          "-subj", "/CN=" + cn, "-addext", names)
        o("ca", "-batch", "-config", "ca.conf", "-cert", "ca.pem", "-keyfile", "ca.key",
          "-in", name + ".csr", "-out", name + ".pem", "-notext", *dates)


def start_smtp(certs, box, log, listeners):
    config = os.path.join(WORK, "smtp.json")
    for l in listeners:
        l.setdefault("cert", os.path.join(certs, "good.pem"))
        l.setdefault("key", os.path.join(certs, "good.key"))
    with open(config, "w") as f:
        json.dump({"maildir": box, "log": log, "user": "alice", "password": "secret",
                   "token": "ya29.token", "listeners": listeners}, f)
    p = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "smtp_tls_server.py"), config],
                         stdout=subprocess.PIPE, stderr=open(os.path.join(WORK, "smtp.err"), "wb"))
    ready = p.stdout.readline() == b"ready\n"
    return p, ready


# Dovecot serves IMAP too when its IMAP server is installed.
IMAP = os.path.exists("/usr/lib/dovecot/imap")


def start_dovecot(certs, mail, pop3s_port, pop3_port, imaps_port):
    with open(os.path.join(WORK, "passwd"), "w") as f:
        f.write("alice:{PLAIN}secret::::::\n")
    conf = """protocols = pop3{imap}
listen = 127.0.0.1, ::1
ssl = yes
ssl_cert = <{certs}/good.pem
ssl_key = <{certs}/good.key
ssl_dh = </usr/share/dovecot/dh.pem
disable_plaintext_auth = yes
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
    port = {pop3}
  }}
  inet_listener pop3s {{
    port = {pop3s}
    ssl = yes
  }}
}}
""".format(work=WORK, mail=mail, certs=certs, pop3=pop3_port, pop3s=pop3s_port,
           imap=" imap" if IMAP else "")
    if IMAP:
        conf += """service imap-login {{
  chroot =
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = {imaps}
    ssl = yes
  }}
}}
""".format(imaps=imaps_port)
    return run_dovecot(WORK, conf)


def events(log):
    if not os.path.exists(log):
        return []
    return [json.loads(l) for l in open(log)]


def private_file(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o600)
    return path


def main():
    if os.geteuid() != 0 or not shutil.which("dovecot") or not shutil.which("openssl") or \
            run(["/usr/bin/python3", "-c", "import aiosmtpd"]).returncode != 0:
        print("skipped: needs root, dovecot-pop3d, openssl and python3-aiosmtpd (scripts/setup)")
        return SKIP
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    certs = os.path.join(WORK, "certs")
    make_certificates(certs)
    mail = os.path.join(WORK, "mail")
    box = os.path.join(mail, "box")
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(box, sub))
    log = os.path.join(WORK, "smtp.log")
    ports = {k: free_port() for k in ("starttls", "tls", "wrong", "expired", "login", "plain")}
    ports["v6"] = free_port(socket.AF_INET6, "::1")
    listeners = [
        {"host": "127.0.0.1", "port": ports["starttls"], "mode": "starttls"},
        {"host": "127.0.0.1", "port": ports["tls"], "mode": "tls"},
        {"host": "::1", "port": ports["v6"], "mode": "starttls"},
        {"host": "127.0.0.1", "port": ports["wrong"], "mode": "starttls",
         "cert": os.path.join(certs, "wrong.pem"), "key": os.path.join(certs, "wrong.key")},
        {"host": "127.0.0.1", "port": ports["expired"], "mode": "starttls",
         "cert": os.path.join(certs, "expired.pem"), "key": os.path.join(certs, "expired.key")},
        {"host": "127.0.0.1", "port": ports["login"], "mode": "starttls", "exclude": ["PLAIN"]},
        {"host": "127.0.0.1", "port": ports["plain"], "mode": "plain"},
    ]
    pop3s_port, pop3_port, imaps_port = free_port(), free_port(), free_port()
    smtp, ready = start_smtp(certs, box, log, listeners)
    procs = [smtp]
    try:
        check("the SMTP servers start", ready, open(os.path.join(WORK, "smtp.err"), "rb").read()[-800:])
        procs.append(start_dovecot(certs, mail, pop3s_port, pop3_port, imaps_port))
        check("dovecot accepts connections", wait_for_port(pop3s_port, procs[1], greeting=False),
              open(os.path.join(WORK, "dovecot.err"), "rb").read()[-500:])
        if failures:
            return 1
        run_checks(certs, mail, box, log, ports, pop3s_port, pop3_port, imaps_port)
    finally:
        stop(procs)
    namespaces()
    print("providers: %d failed" % len(failures))
    return 1 if failures else 0


def run_checks(certs, mail, box, log, ports, pop3s_port, pop3_port, imaps_port):
    encoding = "cp932" if WINE else "utf-8"
    ca = os.path.join(certs, "ca.pem")
    files = os.path.join(WORK, "files")
    os.makedirs(files)
    password = private_file(os.path.join(files, "password"), "secret\n")
    subject = "【ご案内】来週の打ち合わせについて"
    body = "山田様\n\n来週の打ち合わせは火曜日の午後です。\n.で始まる行\nよろしくお願いします。\n"
    with open(os.path.join(files, "body.txt"), "wb") as f:
        f.write(body.encode(encoding))
    smtp = lambda port, host="127.0.0.1": ["send", "--smtp", "%s:%d" % (host, port),
                                           "--from", "taro@example.jp", "--to", "alice@example.jp",
                                           "--subject", subject, "--body", "body.txt"]

    # The Japanese message with AUTH over STARTTLS, then back over POP3 with STLS.
    p = tool(smtp(ports["starttls"]) + ["--starttls", "--cafile", ca, "--user", "alice",
                                        "--password-file", "password"], cwd=files)
    check("send over STARTTLS with AUTH: exit 0", p.returncode == 0, err(p))
    check("send never shows the password", b"secret" not in p.stdout + p.stderr)
    seen = events(log)
    check("the server saw AUTH PLAIN over TLS, then MAIL",
          [(e["event"], e.get("mechanism"), e["tls"]) for e in seen] ==
          [("AUTH", "PLAIN", True), ("MAIL", None, True)], str(seen))
    stored = sorted(os.listdir(os.path.join(box, "new")))
    check("the SMTP server stored one message", len(stored) == 1, str(stored))
    if len(stored) != 1:
        return
    stored_bytes = open(os.path.join(box, "new", stored[0]), "rb").read()
    own_by_nobody(mail)
    out = os.path.join(WORK, "fetched")
    p = tool(["fetch", "--pop3", "127.0.0.1:%d" % pop3_port, "--starttls", "--cafile", ca,
              "--user", "alice", "--password-file", password, "--maildir", out], cwd=files)
    check("fetch over STLS: exit 0", p.returncode == 0, err(p))
    got = os.listdir(os.path.join(out, "new")) if os.path.isdir(os.path.join(out, "new")) else []
    check("fetch stored one message", len(got) == 1, str(got))
    if got:
        fetched = open(os.path.join(out, "new", got[0]), "rb").read()
        # The Maildir holds LF line ends, every other byte as the server sent it.
        want = stored_bytes.replace(b"\r\n", b"\n")
        check("fetched byte for byte as the server stored it", fetched == want,
              "%d bytes, want %d" % (len(fetched), len(want)))
        msg = email.message_from_bytes(fetched, policy=email.policy.default)
        check("Python reads the subject", str(msg["Subject"]) == subject, repr(str(msg["Subject"])))
        text = msg.get_content().replace("\r\n", "\n")
        check("Python reads the body", text == body, repr(text))

    # POP3 over TLS from the first byte; the password from the environment.
    out2 = os.path.join(WORK, "fetched-tls")
    p = tool(["fetch", "--pop3", "127.0.0.1:%d" % pop3s_port, "--tls", "--cafile", ca,
              "--user", "alice", "--maildir", out2], env={"TEGAMIX_PASSWORD": "secret"})
    check("fetch over TLS: exit 0", p.returncode == 0, err(p))
    check("fetch over TLS stored the message",
          os.path.isdir(os.path.join(out2, "new")) and len(os.listdir(os.path.join(out2, "new"))) == 1)
    p = tool(["fetch", "--pop3", "[::1]:%d" % pop3s_port, "--tls", "--cafile", ca, "--user", "alice"],
             env={"TEGAMIX_PASSWORD": "secret"})
    check("fetch over TLS on IPv6: exit 0", p.returncode == 0, err(p))
    p = tool(["fetch", "--pop3", "127.0.0.1:%d" % pop3s_port, "--tls", "--cafile",
              os.path.join(certs, "no-such.pem"), "--user", "alice"], env={"TEGAMIX_PASSWORD": "secret"})
    check("a --cafile that is not there: exit 1", p.returncode == 1 and "no such file" in err(p), err(p))
    p = tool(["fetch", "--pop3", "127.0.0.1:%d" % pop3s_port, "--tls", "--user", "alice"],
             env={"TEGAMIX_PASSWORD": "secret"})
    check("POP3 over TLS, a certificate of nobody trusted: exit 3", p.returncode == 3, err(p))
    check("says the certificate is not trusted", "not signed by a trusted authority" in err(p), err(p))

    # The same message back over IMAP with TLS from the first byte.
    if IMAP:
        out3 = os.path.join(WORK, "fetched-imap")
        p = tool(["fetch", "--imap", "127.0.0.1:%d" % imaps_port, "--tls", "--cafile", ca,
                  "--user", "alice", "--maildir", out3], env={"TEGAMIX_PASSWORD": "secret"})
        check("fetch over IMAP with TLS: exit 0", p.returncode == 0, err(p))
        new3 = os.path.join(out3, "new")
        got = [open(os.path.join(new3, n), "rb").read() for n in os.listdir(new3)] \
            if os.path.isdir(new3) else []
        check("fetched over IMAP byte for byte as the server stored it",
              got == [stored_bytes.replace(b"\r\n", b"\n")], "%d messages" % len(got))
    else:
        print("no dovecot-imapd: the IMAP leg is skipped")

    # SMTP over TLS from the first byte, the password from a command, and an
    # attachment of every byte value (the upload goes through TLS, not the
    # library's socket).
    before = len(events(log))
    attachment = bytes(range(256)) * 300 + b"\x00\r\n\x00"
    with open(os.path.join(files, "data.bin"), "wb") as f:
        f.write(attachment)
    had = set(os.listdir(os.path.join(box, "new")))
    p = tool(smtp(ports["tls"]) + ["--tls", "--cafile", ca, "--user", "alice",
                                   "--password-command", "echo secret", "--attach", "data.bin"],
             cwd=files)
    check("send over TLS: exit 0", p.returncode == 0, err(p))
    check("AUTH over implicit TLS", [(e["event"], e["tls"]) for e in events(log)[before:]] ==
          [("AUTH", True), ("MAIL", True)], str(events(log)[before:]))
    new = sorted(set(os.listdir(os.path.join(box, "new"))) - had)
    check("the message over TLS was stored", len(new) == 1, str(new))
    if len(new) == 1:
        msg = email.message_from_bytes(open(os.path.join(box, "new", new[0]), "rb").read(),
                                       policy=email.policy.default)
        parts = list(msg.iter_attachments())
        check("the attachment over TLS arrived whole", len(parts) == 1 and
              parts[0].get_content() == attachment)

    # LOGIN when PLAIN is not offered; XOAUTH2 with a token.
    before = len(events(log))
    p = tool(smtp(ports["login"]) + ["--cafile", ca, "--user", "alice", "--password-file", "password"],
             cwd=files)
    check("AUTH LOGIN: exit 0", p.returncode == 0, err(p))
    check("LOGIN was chosen", [e.get("mechanism") for e in events(log)[before:]] == ["LOGIN", None],
          str(events(log)[before:]))
    private_file(os.path.join(files, "token"), "ya29.token\n")
    private_file(os.path.join(files, "bad-token"), "ya29.expired\n")
    before = len(events(log))
    p = tool(smtp(ports["starttls"]) + ["--cafile", ca, "--user", "alice", "--oauth2-token-file", "token"],
             cwd=files)
    check("AUTH XOAUTH2: exit 0", p.returncode == 0, err(p))
    check("XOAUTH2 was used", [(e.get("mechanism"), e.get("ok")) for e in events(log)[before:]] ==
          [("XOAUTH2", True), (None, None)], str(events(log)[before:]))
    p = tool(smtp(ports["starttls"]) + ["--cafile", ca, "--user", "alice", "--oauth2-token-file",
                                        "bad-token"], cwd=files)
    check("a refused token: exit 4", p.returncode == 4, err(p))
    check("a refused token is not shown", b"expired" not in p.stderr, err(p))
    p = tool(smtp(ports["starttls"]) + ["--cafile", ca, "--user", "alice", "--password-command",
                                        "echo wrong"], cwd=files)
    check("a wrong password: exit 4", p.returncode == 4, err(p))
    check("a wrong password is not shown", b"wrong" not in p.stderr, err(p))

    # Certificates that do not verify: the reason, and no credential sent.
    for what, port, cafile, words in (
            ("a certificate for another name", ports["wrong"], ca, "is not for 127.0.0.1"),
            ("an expired certificate", ports["expired"], ca, "has expired"),
            ("a certificate of nobody trusted", ports["starttls"], None, "not signed by a trusted authority")):
        before = len(events(log))
        args = smtp(port) + ["--user", "alice", "--password-file", "password"]
        p = tool(args + (["--cafile", cafile] if cafile else []), cwd=files)
        check(what + ": exit 3", p.returncode == 3, err(p))
        check(what + ": says why", words in err(p), err(p))
        check(what + ": no credential reached the server", events(log)[before:] == [],
              str(events(log)[before:]))
    # By name: the name goes to the server (SNI) and is checked as a name.
    p = tool(smtp(ports["starttls"], "localhost") + ["--cafile", ca, "--user", "alice",
                                                     "--password-file", "password"], cwd=files)
    check("send to a name over STARTTLS: exit 0", p.returncode == 0, err(p))
    before = len(events(log))
    p = tool(smtp(ports["wrong"], "localhost") + ["--cafile", ca, "--user", "alice",
                                                  "--password-file", "password"], cwd=files)
    check("a certificate for another name, by name: exit 3", p.returncode == 3, err(p))
    check("a certificate for another name, by name: says why", "is not for localhost" in err(p), err(p))
    check("a certificate for another name, by name: no credential sent", events(log)[before:] == [],
          str(events(log)[before:]))
    p = tool(smtp(ports["plain"]) + ["--starttls"], cwd=files)
    check("--starttls to a server without it: exit 3", p.returncode == 3, err(p))
    check("--starttls to a server without it: says so", "offers no STARTTLS" in err(p), err(p))

    # IPv6 on ::1, the address in brackets.
    before = len(events(log))
    p = tool(smtp(ports["v6"], "[::1]") + ["--cafile", ca, "--user", "alice", "--password-file",
                                           "password"], cwd=files)
    check("send over IPv6: exit 0", p.returncode == 0, err(p))
    check("send over IPv6 went over TLS", [e["tls"] for e in events(log)[before:]] == [True, True],
          str(events(log)[before:]))

    # A password file that others may read is refused, saying why (under Wine
    # the mode stands for an access list that lets everyone read it).
    os.chmod(password, 0o644)
    p = tool(smtp(ports["starttls"]) + ["--cafile", ca, "--user", "alice", "--password-file",
                                        "password"], cwd=files)
    check("a password file others may read: exit 1", p.returncode == 1, err(p))
    check("a password file others may read: says why",
          ("lets Everyone read it" if WINE else "lets group or others read it") in err(p), err(p))
    os.chmod(password, 0o600)

    if not WINE:
        prompt(smtp(ports["starttls"]) + ["--cafile", ca, "--user", "alice"], files, log)
    accounts(certs, ports, pop3s_port, files, box)


def on_terminal(args, files, answer):
    """Runs tegamix on a terminal of its own; when it asks for the password,
    types `answer`. The status, what the terminal showed, and whether echo
    was on when it ended."""
    env = dict(os.environ)
    env.pop("TEGAMIX_PASSWORD", None)
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(files)
        os.execve(COMMAND[0], COMMAND + args, env)
    seen = b""
    deadline = time.time() + 60
    typed = False
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 1)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 1024)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        if not typed and b"Password for alice at 127.0.0.1: " in seen:
            os.write(fd, answer)
            typed = True
    status = os.waitpid(pid, 0)[1]
    try:
        echo = bool(termios.tcgetattr(fd)[3] & termios.ECHO)
    except termios.error:
        echo = None
    os.close(fd)
    return status, seen, typed, echo


def prompt(args, files, log):
    """No password given: it is asked for on the terminal, and what is typed
    is not echoed; an interrupt at the prompt leaves the terminal's echo on."""
    before = len(events(log))
    status, seen, typed, _ = on_terminal(args, files, b"secret\n")
    check("the password is asked for on the terminal", typed, repr(seen))
    check("a typed password: exit 0", os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, repr(seen))
    check("what is typed is not echoed", b"secret" not in seen, repr(seen))
    check("the typed password logged in", [(e["event"], e.get("ok")) for e in events(log)[before:]]
          [:1] == [("AUTH", True)], str(events(log)[before:]))
    status, seen, typed, echo = on_terminal(args, files, b"\x03")
    check("an interrupt at the prompt ends the tool", os.WIFSIGNALED(status), "%r %r" % (status, seen))
    check("an interrupt at the prompt leaves echo on", echo is not False, repr(seen))


def accounts(certs, ports, pop3s_port, files, box):
    """An account in the accounts file, for send and fetch; the file in
    UTF-8 with and without a byte order mark and in code page 932."""
    if WINE:
        p = run(COMMAND[:-1] + ["cmd", "/c", "echo %APPDATA%"])
        appdata = p.stdout.decode("cp932", "replace").strip()
        p = run(COMMAND[:-1] + ["winepath", "-u", appdata])
        folder = os.path.join(p.stdout.decode().strip(), "tegamix")
        env = {}
    else:
        config = os.path.join(WORK, "config")
        folder = os.path.join(config, "tegamix")
        env = {"XDG_CONFIG_HOME": config}
    os.makedirs(folder, exist_ok=True)
    path = private_file(os.path.join(folder, "accounts"), """# a provider's settings
[provider]
from = taro@example.jp
user = alice
password-command = echo secret
cafile = {ca}
smtp-host = 127.0.0.1:{smtp}
smtp-tls = starttls
pop3-host = 127.0.0.1:{pop3s}
pop3-tls = yes
""".format(ca=os.path.join(certs, "ca.pem"), smtp=ports["starttls"], pop3s=pop3s_port))
    p = tool(["send", "--account", "provider", "--to", "alice@example.jp", "--subject", "account"],
             env=env, cwd=files)
    check("send --account: exit 0", p.returncode == 0, err(p))
    p = tool(["fetch", "--account", "provider", "--maildir", os.path.join(WORK, "fetched-account")],
             env=env, cwd=files)
    check("fetch --account: exit 0", p.returncode == 0, err(p))
    settings = open(path, encoding="utf-8").read().replace(
        "from = taro@example.jp", "from = アリス 山田 <taro@example.jp>")
    for what, data in (("UTF-8", settings.encode()),
                       ("UTF-8 with a byte order mark", b"\xef\xbb\xbf" + settings.encode()),
                       ("code page 932", settings.encode("cp932"))):
        with open(path, "wb") as f:
            f.write(data)
        had = set(os.listdir(os.path.join(box, "new")))
        p = tool(["send", "--account", "provider", "--to", "alice@example.jp", "--subject", what],
                 env=env, cwd=files)
        check("an accounts file in %s: exit 0" % what, p.returncode == 0, err(p))
        new = sorted(set(os.listdir(os.path.join(box, "new"))) - had)
        msg = email.message_from_bytes(open(os.path.join(box, "new", new[0]), "rb").read(),
                                       policy=email.policy.default) if len(new) == 1 else None
        check("an accounts file in %s: the display name" % what,
              msg is not None and msg["From"].addresses[0].display_name == "アリス 山田",
              repr(msg and str(msg["From"])))
    p = tool(["send", "--account", "nosuch", "--to", "alice@example.jp"], env=env, cwd=files)
    check("an unknown account: exit 1", p.returncode == 1 and "no account [nosuch]" in err(p), err(p))
    os.chmod(path, 0o644)
    p = tool(["send", "--account", "provider", "--to", "alice@example.jp"], env=env, cwd=files)
    check("an accounts file others may read: refused", p.returncode == 1 and
          ("lets Everyone read it" if WINE else "lets group or others read it") in err(p), err(p))
    if WINE:
        shutil.rmtree(folder, ignore_errors=True)


def namespaces():
    """Credentials over a plain connection to an address that is not
    loopback, in a network namespace made here with 192.0.2.1 on its loopback
    device; and a name whose first address refuses, through a hosts file of a
    mount namespace made here. Under Wine only the second: Wine makes its
    sockets in its server, which may have started outside the namespace."""
    if not shutil.which("unshare") or not shutil.which("ip"):
        print("note: no unshare or ip: the checks in namespaces are skipped")
        return
    kinds = ["--mount"] if WINE else ["--net", "--mount"]
    p = run(["unshare"] + kinds + [sys.executable, os.path.abspath(__file__), "--in-namespace",
                                   WORK] + COMMAND)
    sys.stdout.write(p.stdout.decode("utf-8", "replace"))
    check("the checks in namespaces ran", p.returncode == 0, err(p))


class ScriptedSmtp:
    """A plain SMTP server that offers AUTH and accepts everything; what it
    heard is kept."""

    def __init__(self, host):
        self.srv = socket.socket()
        self.srv.bind((host, 0))
        self.srv.listen(4)
        self.port = self.srv.getsockname()[1]
        self.heard = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        self.srv.settimeout(60)
        while True:
            try:
                conn, _ = self.srv.accept()
            except OSError:
                return
            conn.settimeout(30)
            f = conn.makefile("rwb", buffering=0)
            try:
                f.write(b"220 plain ESMTP\r\n")
                while True:
                    line = f.readline()
                    if not line:
                        break
                    self.heard.append(line)
                    cmd = line[:4].upper()
                    if cmd == b"EHLO":
                        f.write(b"250-plain\r\n250 AUTH PLAIN LOGIN\r\n")
                    elif cmd == b"DATA":
                        f.write(b"354 go on\r\n")
                        while f.readline() not in (b".\r\n", b""):
                            pass
                        f.write(b"250 queued\r\n")
                    elif cmd == b"AUTH":
                        f.write(b"235 ok\r\n")
                    elif cmd == b"QUIT":
                        f.write(b"221 bye\r\n")
                        break
                    else:
                        f.write(b"250 ok\r\n")
            except OSError:
                pass
            conn.close()


def in_namespace():
    """The part of namespaces() that runs inside them."""
    os.makedirs(WORK, exist_ok=True)
    # The address tried first has nothing listening.
    # (The resolver puts 127.0.0.1 before 127.0.0.2, as the nearer.)
    first, second = ("127.0.0.1", "127.0.0.2") if WINE else ("192.0.2.2", "192.0.2.1")
    hosts = os.path.join(WORK, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n%s twice.test\n%s twice.test\n" % (first, second))
    setup = [["mount", "--bind", hosts, "/etc/hosts"]]
    if not WINE:
        setup += [["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", "192.0.2.1/32", "dev", "lo"],
                  ["ip", "addr", "add", "192.0.2.2/32", "dev", "lo"]]
    for cmd in setup:
        subprocess.run(cmd, check=True)
    server = ScriptedSmtp(second)
    plain = ["--from", "a@example.jp", "--to", "b@example.jp", "--subject", "x"]
    if not WINE:
        args = ["send", "--smtp", "192.0.2.1:%d" % server.port, "--user", "alice"] + plain
        env = {"TEGAMIX_PASSWORD": "secret"}
        p = tool(args, env=env)
        check("credentials over plain to 192.0.2.1: exit 3", p.returncode == 3, err(p))
        check("credentials over plain: says why",
              "not encrypted" in err(p) and "--allow-plain-auth" in err(p), err(p))
        check("credentials over plain: none sent",
              not any(l.startswith(b"AUTH") for l in server.heard), str(server.heard))
        del server.heard[:]
        p = tool(args + ["--allow-plain-auth"], env=env)
        check("--allow-plain-auth: exit 0", p.returncode == 0, err(p))
        check("--allow-plain-auth: AUTH sent",
              any(l.startswith(b"AUTH PLAIN") for l in server.heard), str(server.heard))
        # The default ports, free in this namespace: 587, and 465 with --tls.
        for port, more, status in ((587, [], 0), (465, ["--tls"], 3)):
            listener = socket.socket()
            listener.bind(("192.0.2.1", port))
            listener.listen(1)
            got = []

            def accept_one(listener=listener, got=got):
                listener.settimeout(60)
                try:
                    conn, _ = listener.accept()
                except OSError:
                    return
                got.append(port)
                if status == 0:
                    f = conn.makefile("rwb", buffering=0)
                    f.write(b"220 hi\r\n")
                    for line in iter(f.readline, b""):
                        cmd = line[:4].upper()
                        f.write(b"354 go\r\n" if cmd == b"DATA" else b"221 bye\r\n" if cmd == b"QUIT"
                                else b"250 ok\r\n")
                        if cmd == b"DATA":
                            while f.readline() not in (b".\r\n", b""):
                                pass
                            f.write(b"250 queued\r\n")
                        if cmd == b"QUIT":
                            break
                else:
                    conn.sendall(b"220 not TLS\r\n")
                conn.close()
            t = threading.Thread(target=accept_one, daemon=True)
            t.start()
            p = tool(["send", "--smtp", "192.0.2.1"] + more + plain)
            t.join(10)
            listener.close()
            check("send without a port%s goes to %d" % (" and with --tls" if more else "", port),
                  got == [port] and p.returncode == status, "%s %d %s" % (got, p.returncode, err(p)))
    order = [a[4][0] for a in socket.getaddrinfo("twice.test", server.port, socket.AF_INET,
                                                 socket.SOCK_STREAM)]
    if order[:1] != [first]:
        print("note: the resolver puts %s first; the address tried second is not tested" % order)
    p = tool(["send", "--smtp", "twice.test:%d" % server.port] + plain)
    check("a name's second address, after the first refused: exit 0", p.returncode == 0, err(p))
    server.srv.close()
    print("namespace: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--in-namespace":
        WORK = os.path.join(os.path.abspath(sys.argv[2]), "namespace")
        COMMAND = sys.argv[3:-1] + [os.path.abspath(sys.argv[-1])]
        WINE = len(COMMAND) > 1
        sys.exit(in_namespace())
    sys.exit(main())
