"""What the checks against real servers share: free loopback ports, waiting
until a server accepts, aiosmtpd and Dovecot started under the work folder,
and stopping them again, also when a check failed."""
import base64
import json
import os
import pwd
import signal
import socket
import subprocess
import time


def has_aiosmtpd():
    return subprocess.run(["/usr/bin/python3", "-c", "import aiosmtpd"],
                          capture_output=True).returncode == 0


def free_port(family=socket.AF_INET, host="127.0.0.1"):
    with socket.socket(family) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, host="127.0.0.1", seconds=20, greeting=True):
    """True once the server accepts; with greeting, once it also speaks
    first, so that it is really up (a TLS port waits for the client)."""
    end = time.time() + seconds
    while time.time() < end:
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection((host, port), timeout=0.5) as s:
                if greeting:
                    s.recv(64)
                return True
        except OSError:
            time.sleep(0.1)
    return False


def start_aiosmtpd(work, port, maildir):
    """aiosmtpd storing every message in the Maildir; its log in work."""
    return subprocess.Popen(["/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:%d" % port,
                             "-c", "aiosmtpd.handlers.Mailbox", maildir],
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "smtp.log"), "wb"))


class RecordingSmtpServer:
    """smtp_tls_server.py with the given listeners, storing into work/box and
    recording each DATA; new_deliveries() gives those that came since the
    last call, with their bytes."""

    def __init__(self, work, password, token, listeners):
        self.box = os.path.join(work, "box")
        for sub in ("tmp", "new", "cur"):
            os.makedirs(os.path.join(self.box, sub), exist_ok=True)
        self.log = os.path.join(work, "smtp-log.jsonl")
        config = os.path.join(work, "smtp.json")
        with open(config, "w") as f:
            json.dump({"maildir": self.box, "log": self.log, "user": "alice", "password": password,
                       "token": token, "record_data": True, "listeners": listeners}, f)
        here = os.path.dirname(os.path.abspath(__file__))
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "smtp_tls_server.py"), config],
                                     stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(work, "smtp.err"), "wb"))
        self.ready = self.proc.stdout.readline() == b"ready\n"
        self.seen = 0

    def new_deliveries(self):
        if not os.path.exists(self.log):
            return []
        events = [json.loads(l) for l in open(self.log) if l.strip()]
        data = [e for e in events if e["event"] == "DATA"]
        fresh = data[self.seen:]
        self.seen = len(data)
        for e in fresh:
            e["bytes"] = base64.b64decode(e["content"])
        return fresh


def run_dovecot(work, conf_text):
    """Dovecot in the foreground with this configuration, its folders and
    log in work; what it says on stderr in work/dovecot.err."""
    base = os.path.join(work, "dovecot")
    for sub in ("run", "state"):
        os.makedirs(os.path.join(base, sub), exist_ok=True)
    conf = os.path.join(work, "dovecot.conf")
    with open(conf, "w") as f:
        f.write("""base_dir = {base}/run
state_dir = {base}/state
log_path = {work}/dovecot.log
service anvil {{
  chroot =
}}
""".format(base=base, work=work) + conf_text)
    return subprocess.Popen(["dovecot", "-F", "-c", conf], stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(work, "dovecot.err"), "wb"))


def start_plain_dovecot(work, password, imap=None, pop3=None, extra=""):
    """Dovecot over plain connections on 127.0.0.1, IMAP on `imap` and POP3
    on `pop3` (either may be None), one static password, each user's Maildir
    in work/users/USER/box, owned by nobody; `extra` settings added."""
    users = os.path.join(work, "users")
    os.makedirs(users, exist_ok=True)
    nobody = pwd.getpwnam("nobody")
    os.chown(users, nobody.pw_uid, nobody.pw_gid)
    protocols = [name for name, port in (("imap", imap), ("pop3", pop3)) if port]
    conf = """protocols = {protocols}
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
passdb {{
  driver = static
  args = password={password}
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home={users}/%u
}}
mail_location = maildir:~/box
""".format(protocols=" ".join(protocols), password=password, users=users) + extra
    for name, port in (("imap", imap), ("pop3", pop3)):
        if port:
            conf += """service {name}-login {{
  chroot =
  inet_listener {name} {{
    port = {port}
  }}
  inet_listener {name}s {{
    port = 0
  }}
}}
""".format(name=name, port=port)
    return run_dovecot(work, conf)


def stop(procs):
    for p in procs:
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
    for p in procs:
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def own_by_nobody(path):
    nobody = pwd.getpwnam("nobody")
    for root, dirs, files in os.walk(path):
        for n in dirs + files + ["."]:
            os.chown(os.path.join(root, n), nobody.pw_uid, nobody.pw_gid)
