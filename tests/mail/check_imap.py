#!/usr/bin/env python3
"""tegamix fetch --imap and tegamix folders against Dovecot's IMAP server on
loopback, started and stopped here. Each check has a user (a mailbox) of its
own, filled through the server by Python's imaplib, which also is the
oracle for the bytes the server sends:

- every message is stored byte for byte as the server sent it, CR LF line
  ends as LF, a Japanese one too, and nothing is marked \\Seen;
- a second run fetches nothing, a third only the message added since;
- --delete expunges the messages stored and leaves one that another client
  marked \\Deleted; without UIDPLUS the stored ones stay marked unless every
  marked message is one of them;
- a folder named 受信箱 is listed by tegamix folders and fetched by name;
- a new UIDVALIDITY fetches the folder again, with a warning;
- a wrong password is refused (exit 4);
- tegamix folders answers over IPv6 too ([::1]).

Dovecot offers STARTTLS on 127.0.0.1 and 127.0.0.2 and speaks TLS from the
first byte on a second port, with a certificate made here with openssl and
trusted through --cafile; 127.0.0.3 is plain, without STARTTLS. So the
checks run over STARTTLS (taken because it is offered), over TLS from the
first byte (--tls), and plain; --starttls against the plain address and a
certificate not trusted each end the session before the password goes.

Usage: check_imap.py WORK_DIR [EMULATOR...] TEGAMIX
Exits 77 (skipped) without root or Dovecot's IMAP server."""
import email
import email.policy
import imaplib
import os
import pwd
import shutil
import socket
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checking import check, failures  # noqa: E402
from servers import free_port, run_dovecot, stop, wait_for_port  # noqa: E402

WORK = os.path.abspath(sys.argv[1])
COMMAND = sys.argv[2:-1] + [os.path.abspath(sys.argv[-1])]
WINE = len(COMMAND) > 1  # the Windows build: terminal text in code page 932
TERMINAL = "cp932" if WINE else "utf-8"
SKIP = 77
PASSWORD = "secret"


# Dovecot's capabilities after login, less UIDPLUS, for the second address.
WITHOUT_UIDPLUS = ("IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT LITERAL+ "
                   "UNSELECT CHILDREN NAMESPACE")


def make_certificate():
    cert, key = os.path.join(WORK, "cert.pem"), os.path.join(WORK, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,IP:::1,DNS:localhost"],
                   check=True, capture_output=True, timeout=60)
    return cert, key


def has_ipv6():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


IPV6 = has_ipv6()


def start_dovecot(port, tls_port, cert, key):
    os.makedirs(os.path.join(WORK, "users"))
    conf = """protocols = imap
listen = 127.0.0.1, 127.0.0.2, 127.0.0.3{ipv6}
ssl = yes
ssl_cert = <{cert}
ssl_key = <{key}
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
local 127.0.0.2 {{
  protocol imap {{
    imap_capability = {without}
  }}
}}
local 127.0.0.3 {{
  ssl = no
}}
service imap-login {{
  chroot =
  inet_listener imap {{
    port = {port}
  }}
  inet_listener imaps {{
    port = {tls_port}
    ssl = yes
  }}
}}
""".format(work=WORK, password=PASSWORD, port=port, tls_port=tls_port, cert=cert,
           key=key, without=WITHOUT_UIDPLUS, ipv6=", ::1" if IPV6 else "")
    os.chown(os.path.join(WORK, "users"), pwd.getpwnam("nobody").pw_uid,
             pwd.getpwnam("nobody").pw_gid)
    return run_dovecot(WORK, conf)


class Server:
    """Dovecot's address and ports, and imaplib sessions as another client."""

    def __init__(self, port, tls_port, cert):
        self.port = port
        self.tls_port = tls_port
        self.cert = cert

    def client(self, user, host="127.0.0.1"):
        c = imaplib.IMAP4(host, self.port, timeout=20)
        c.login(user, PASSWORD)
        return c


def append(server, user, messages, folder="INBOX"):
    c = server.client(user)
    for m in messages:
        typ, _ = c.append(folder, None, None, m)
        check("imaplib APPEND", typ == "OK")
    c.logout()


def server_bodies(server, user, folder="INBOX"):
    """{uid: bytes} as the server sends them, and {uid: flags}."""
    c = server.client(user)
    c.select(folder, readonly=True)
    bodies, flags = {}, {}
    typ, data = c.uid("FETCH", "1:*", "(UID FLAGS BODY.PEEK[])")
    for item in data:
        if isinstance(item, tuple):
            head = item[0].decode()
            uid = int(head.split("UID ")[1].split()[0])
            bodies[uid] = item[1]
            flags[uid] = head.split("FLAGS (")[1].split(")")[0] if "FLAGS (" in head else ""
    c.logout()
    return bodies, flags


def tool(args, **kw):
    env = dict(os.environ, TEGAMIX_PASSWORD=kw.pop("password", PASSWORD), **kw.pop("env_extra", {}))
    return subprocess.run(COMMAND + args, capture_output=True, timeout=120, env=env, **kw)


def fetch(server, user, maildir, extra=(), host="127.0.0.1", tls=False, **kw):
    return tool(["fetch", "--imap", "%s:%d" % (host, server.tls_port if tls else server.port),
                 "--user", user, "--maildir", maildir] +
                (["--tls"] if tls else []) + ["--cafile", server.cert] + list(extra), **kw)


def stored(maildir):
    new = os.path.join(maildir, "new")
    return sorted(open(os.path.join(new, n), "rb").read() for n in os.listdir(new)) \
        if os.path.isdir(new) else []


def lf(data):
    return data.replace(b"\r\n", b"\n")


def message(subject, body, extra_headers=b""):
    return (b"From: taro@example.jp\r\nTo: alice@example.jp\r\nSubject: " + subject +
            b"\r\nMIME-Version: 1.0\r\n" + extra_headers + b"\r\n" + body)


JAPANESE = message(
    b"=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=",
    b"\x1b$B;3ED$5$^\x1b(B\r\n\r\n\x1b$B$3$s$K$A$O!#\x1b(B\r\n",
    b"Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n")
ODD_BYTES = message(b"odd bytes",
                    b"a lone CR\rin a line\r\n8-bit \xe3\x81\x82 bytes\r\n" + b"x" * 5000 +
                    b"\r\n\r\n.\r\n..dots\r\nno line end at the end")


def check_only_new(server, maildir, user, tls):
    append(server, user, [JAPANESE, ODD_BYTES])
    p = fetch(server, user, maildir, tls=tls)
    check("fetch exits 0", p.returncode == 0, p.stderr.decode(TERMINAL, "replace"))
    bodies, flags = server_bodies(server, user)
    want = sorted(lf(b) for b in bodies.values())
    check("two messages on the server", len(bodies) == 2, str(bodies.keys()))
    got = stored(maildir)
    check("every message stored byte for byte, LF line ends", got == want,
          repr([g[:80] for g in got]))
    check("nothing marked \\Seen", not any("Seen" in f for f in flags.values()), str(flags))
    out = p.stdout.decode(TERMINAL, "replace")
    check("the Japanese subject printed", "テスト" in out, out[:300])
    check("the Japanese body printed", "こんにちは。" in out, out[:300])
    msg = email.message_from_bytes(next(g for g in got if b"ISO-2022-JP" in g),
                                   policy=email.policy.default)
    check("Python reads the stored message", str(msg["Subject"]) == "テスト" and
          msg.get_content().startswith("山田さま"), repr(str(msg["Subject"])))

    p = fetch(server, user, maildir, tls=tls)
    check("a second run exits 0", p.returncode == 0, p.stderr.decode(TERMINAL, "replace"))
    check("a second run fetches nothing", stored(maildir) == want and p.stdout == b"",
          p.stdout[:200])
    third = message(b"third", b"the third message\r\n")
    append(server, user, [third])
    p = fetch(server, user, maildir, tls=tls)
    check("a third run exits 0", p.returncode == 0, p.stderr.decode(TERMINAL, "replace"))
    check("a third run fetches the new message alone",
          stored(maildir) == sorted(want + [lf(third)]), str(len(stored(maildir))))
    with open(os.path.join(maildir, "tegamix-uids"), "rb") as f:
        check("the record names the folder", b"INBOX" in f.read())


def check_delete(server, maildir, host, user, uidplus):
    append(server, user, [message(b"one", b"1\r\n"), message(b"two", b"2\r\n"),
                          message(b"theirs", b"marked by another client\r\n")])
    c = server.client(user)
    c.select("INBOX")
    typ, data = c.uid("SEARCH", None, "SUBJECT", "theirs")
    theirs = data[0].split()[0]
    c.uid("STORE", theirs, "+FLAGS", "(\\Deleted)")
    c.logout()
    p = fetch(server, user, maildir, ["--delete"], host=host)
    err = p.stderr.decode(TERMINAL, "replace")
    check("fetch --delete exits 0", p.returncode == 0, err)
    check("the two unmarked messages stored", len(stored(maildir)) == 2, str(len(stored(maildir))))
    check("the message marked by another client is named", "marked \\Deleted" in err, err)
    bodies, flags = server_bodies(server, user)
    if uidplus:
        check("only the stored messages expunged", list(bodies.keys()) == [int(theirs)],
              str(bodies.keys()))
    else:
        check("without UIDPLUS: nothing expunged while another's message is marked",
              len(bodies) == 3 and all("Deleted" in f for f in flags.values()), str(flags))
        check("without UIDPLUS: the reason told", "UIDPLUS" in err, err)
        c = server.client(user)
        c.select("INBOX")
        c.uid("STORE", theirs, "-FLAGS", "(\\Deleted)")
        c.logout()
        p = fetch(server, user, maildir, ["--delete"], host=host)
        bodies, flags = server_bodies(server, user)
        check("without UIDPLUS: expunged once only ours are marked",
              p.returncode == 0 and len(stored(maildir)) == 3 and len(bodies) == 0,
              "%d %s %s" % (p.returncode, flags, p.stderr.decode(TERMINAL, "replace")))


def check_japanese_folder(server, maildir):
    user = "carol"
    c = server.client(user)
    check("imaplib CREATE &U9dP4Xux-", c.create('"&U9dP4Xux-"')[0] == "OK")
    c.logout()
    inbox = message(b"inbox", b"in the inbox\r\n")
    boxed = message(b"boxed", b"in the folder\r\n")
    append(server, user, [inbox])
    append(server, user, [boxed], folder='"&U9dP4Xux-"')
    # plain: the address without STARTTLS
    p = tool(["folders", "--imap", "127.0.0.3:%d" % server.port, "--user", user])
    out = p.stdout.decode(TERMINAL, "replace")
    check("folders exits 0", p.returncode == 0, p.stderr.decode(TERMINAL, "replace"))
    check("folders lists INBOX and 受信箱", sorted(out.split("\n")) == ["", "INBOX", "受信箱"],
          repr(out))
    if IPV6:
        p = tool(["folders", "--imap", "[::1]:%d" % server.port, "--cafile", server.cert,
                  "--user", user])
        out = p.stdout.decode(TERMINAL, "replace")
        check("folders over IPv6 ([::1], STARTTLS) lists 受信箱", p.returncode == 0 and
              "受信箱" in out, "%d %s %s" % (p.returncode, out, p.stderr.decode(TERMINAL, "replace")))
    else:
        print("no IPv6 on this machine: the check over [::1] is skipped")
    p = fetch(server, user, maildir, ["--folder", "受信箱"], host="127.0.0.3")
    check("fetch --folder 受信箱 exits 0", p.returncode == 0, p.stderr.decode(TERMINAL, "replace"))
    check("fetch --folder 受信箱 stores its message alone", stored(maildir) == [lf(boxed)],
          repr(stored(maildir)))
    if not WINE:
        # --sjis where the system's text is UTF-8: the names listed, and the
        # one given, in code page 932.
        c = server.client(user)
        check("imaplib CREATE &AOQ-", c.create('"&AOQ-"')[0] == "OK")  # ä
        c.logout()
        p = tool(["folders", "--imap", "127.0.0.3:%d" % server.port, "--user", user, "--sjis"])
        check("folders --sjis lists 受信箱 in code page 932",
              "受信箱".encode("cp932") in p.stdout.split(b"\n"), repr(p.stdout))
        check("folders --sjis shows ä as ? and says so", b"?" in p.stdout.split(b"\n") and
              b"code page 932 cannot show" in p.stderr, repr((p.stdout, p.stderr)))
        c = server.client(user)
        check("imaplib DELETE &AOQ-", c.delete('"&AOQ-"')[0] == "OK")
        c.logout()
        p = fetch(server, user, maildir + "-sjis", ["--sjis", "--folder", "受信箱".encode("cp932")],
                  host="127.0.0.3")
        check("fetch --sjis --folder 受信箱 (in code page 932) stores its message",
              p.returncode == 0 and stored(maildir + "-sjis") == [lf(boxed)],
              "%d %s" % (p.returncode, p.stderr.decode("cp932", "replace")))
    check_account(server, user, maildir + "-account", boxed)
    p = fetch(server, user, maildir, ["--folder", "無い箱"])
    check("a folder that does not exist is refused (exit 4)", p.returncode == 4,
          "%d %s" % (p.returncode, p.stderr.decode(TERMINAL, "replace")))


def check_account(server, user, maildir, boxed):
    """The accounts file names the IMAP server: --account and --folder say it all."""
    if WINE:
        print("the accounts file under Wine lives in its %APPDATA%: not checked here")
        return
    config = os.path.join(WORK, "config-" + user)
    os.makedirs(os.path.join(config, "tegamix"))
    accounts = os.path.join(config, "tegamix", "accounts")
    with open(accounts, "w") as f:
        f.write("[box]\nuser = %s\nimap-host = 127.0.0.1:%d\ncafile = %s\nmaildir = %s\n" %
                (user, server.port, server.cert, maildir))
    os.chmod(accounts, 0o600)
    env = {"XDG_CONFIG_HOME": config}
    p = tool(["folders", "--account", "box"], env_extra=env)
    check("folders --account: exit 0, 受信箱 listed",
          p.returncode == 0 and "受信箱" in p.stdout.decode(TERMINAL, "replace"),
          p.stderr.decode(TERMINAL, "replace"))
    p = tool(["fetch", "--account", "box", "--folder", "受信箱"], env_extra=env)
    check("fetch --account --folder: exit 0, the folder's message stored",
          p.returncode == 0 and stored(maildir) == [lf(boxed)],
          "%d %s" % (p.returncode, p.stderr.decode(TERMINAL, "replace")))


def check_new_uidvalidity(server, maildir):
    user = "erin"
    c = server.client(user)
    c.create("Work")
    c.logout()
    first = message(b"first", b"1\r\n")
    append(server, user, [first], folder="Work")
    p = fetch(server, user, maildir, ["--folder", "Work"])
    check("fetch --folder Work exits 0", p.returncode == 0, p.stderr.decode(TERMINAL, "replace"))
    c = server.client(user)
    c.delete("Work")
    c.create("Work")
    c.logout()
    append(server, user, [first], folder="Work")
    p = fetch(server, user, maildir, ["--folder", "Work"])
    err = p.stderr.decode(TERMINAL, "replace")
    check("a new UIDVALIDITY: exit 0", p.returncode == 0, err)
    check("a new UIDVALIDITY: said", "UIDVALIDITY" in err, err)
    check("a new UIDVALIDITY: the folder fetched again", stored(maildir) == [lf(first)] * 2,
          str(len(stored(maildir))))


def check_refusals(server):
    log_path = os.path.join(WORK, "dovecot.log")
    before = os.path.getsize(log_path)
    p = fetch(server, "alice", os.path.join(WORK, "refused"), ["--starttls"], host="127.0.0.3")
    err = p.stderr.decode(TERMINAL, "replace")
    check("--starttls where none is offered: exit 3, said", p.returncode == 3 and "STARTTLS" in err,
          "%d %s" % (p.returncode, err))
    p = tool(["fetch", "--imap", "127.0.0.1:%d" % server.tls_port, "--tls", "--user", "alice",
              "--maildir", os.path.join(WORK, "refused")])
    err = p.stderr.decode(TERMINAL, "replace")
    check("a certificate not trusted: exit 3, the reason said",
          p.returncode == 3 and "certificate" in err, "%d %s" % (p.returncode, err))
    with open(log_path, "rb") as f:
        f.seek(before)
        log = f.read()
    check("no credentials where the session was refused",
          b"user=<alice>" not in log and b"auth failed" not in log, log.decode("utf-8", "replace"))
    p = tool(["fetch", "--imap", "127.0.0.1:%d" % server.port, "--cafile", server.cert, "--user",
              "alice"], password="wrong")
    check("a wrong password is refused (exit 4)", p.returncode == 4,
          "%d %s" % (p.returncode, p.stderr.decode(TERMINAL, "replace")))


def main():
    if os.geteuid() != 0 or not shutil.which("dovecot") or \
            not os.path.exists("/usr/lib/dovecot/imap"):
        print("skipped: needs root and dovecot-imapd (scripts/setup)")
        return SKIP
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    port, tls_port = free_port(), free_port()
    cert, key = make_certificate()
    proc = start_dovecot(port, tls_port, cert, key)
    try:
        up = all(wait_for_port(port, proc, h) for h in ("127.0.0.1", "127.0.0.2", "127.0.0.3"))
        if not check("dovecot accepts connections", up,
                     open(os.path.join(WORK, "dovecot.err"), "rb").read()[-500:]):
            return 1
        server = Server(port, tls_port, cert)
        check_only_new(server, os.path.join(WORK, "alice"), "alice", False)
        check_only_new(server, os.path.join(WORK, "frank"), "frank", True)
        check_delete(server, os.path.join(WORK, "bob"), "127.0.0.1", "bob", True)
        check_delete(server, os.path.join(WORK, "dave"), "127.0.0.2", "dave", False)
        check_japanese_folder(server, os.path.join(WORK, "carol"))
        check_new_uidvalidity(server, os.path.join(WORK, "erin"))
        check_refusals(server)
    finally:
        stop([proc])
    print("imap: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
