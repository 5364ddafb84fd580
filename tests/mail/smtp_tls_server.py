#!/usr/bin/python3
"""SMTP servers for the tests, on loopback: Debian's aiosmtpd storing into a
Maildir, each listener offering STARTTLS (and requiring it before AUTH) or
speaking TLS from the first byte, or plain, and requiring AUTH (PLAIN,
LOGIN, and XOAUTH2 of its own). Every AUTH attempt and every MAIL FROM is
written to the log as a JSON line, so that a test can tell that no
credential arrived.

Usage: /usr/bin/python3 smtp_tls_server.py CONFIG.json
CONFIG: {"maildir", "log", "user", "password", "token",
         "listeners": [{"host", "port", "mode": "starttls"|"tls"|"plain",
                        "cert", "key", "exclude": ["PLAIN", ...],
                        "seven_bit": true (no 8BITMIME, 8-bit refused),
                        "smtputf8": true,
                        "data_reply": "451 ..." (each DATA answered so)}]}
With "record_data" in CONFIG, each message's envelope and its bytes as they
arrived (base64) are written to the log too.
Writes "ready" to standard output once every listener is up."""
import asyncio
import base64
import json
import ssl
import sys

from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

config = json.load(open(sys.argv[1]))


def record(**what):
    with open(config["log"], "a") as f:
        f.write(json.dumps(what) + "\n")


def encrypted(server, session):
    return session.ssl is not None or server.transport.get_extra_info("sslcontext") is not None


class Handler(Mailbox):
    async def handle_MAIL(self, server, session, envelope, address, options):
        record(event="MAIL", address=address, tls=encrypted(server, session))
        envelope.mail_from = address
        envelope.mail_options.extend(options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        # As Postfix refuses a sender it checks late: at RCPT, in the sender's name.
        if envelope.mail_from == "refused-sender@example.jp":
            return "553 5.7.1 <%s>: Sender address rejected: not owned by user" % envelope.mail_from
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        reply = getattr(server, "listener", {}).get("data_reply")
        if reply:
            record(event="DATA_REFUSED", mail_from=envelope.mail_from, reply=reply)
            return reply
        if config.get("record_data"):
            record(event="DATA", mail_from=envelope.mail_from, rcpt_tos=envelope.rcpt_tos,
                   options=envelope.mail_options,
                   content=base64.b64encode(envelope.original_content).decode())
        return await super().handle_DATA(server, session, envelope)


def authenticator(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login.decode() == config["user"] and \
        data.password.decode() == config["password"]
    record(event="AUTH", mechanism=mechanism, ok=ok, tls=encrypted(server, session))
    return AuthResult(success=ok, handled=False)


class Server(SMTP):
    async def auth_XOAUTH2(self, server, args):
        blob = base64.b64decode(args[1]) if len(args) > 1 else b""
        want = b"user=%s\x01auth=Bearer %s\x01\x01" % (config["user"].encode(), config["token"].encode())
        ok = blob == want
        record(event="AUTH", mechanism="XOAUTH2", ok=ok, tls=encrypted(self, self.session))
        if not ok:
            # The error as the big providers give it, then the client's empty line.
            await self.push("334 " + base64.b64encode(b'{"status":"401"}').decode())
            await self._reader.readline()
        return AuthResult(success=ok, handled=False)


def context(listener):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(listener["cert"], listener["key"])
    return ctx


async def main():
    loop = asyncio.get_running_loop()
    handler = Handler(config["maildir"])
    servers = []
    for listener in config["listeners"]:
        mode = listener["mode"]

        def factory(listener=listener, mode=mode):
            kw = dict(authenticator=authenticator, auth_required=True,
                      auth_exclude_mechanism=listener.get("exclude", []),
                      hostname="tegamix-test",
                      decode_data=bool(listener.get("seven_bit")),
                      enable_SMTPUTF8=bool(listener.get("smtputf8")))
            if mode == "starttls":
                kw.update(tls_context=context(listener), require_starttls=True, auth_require_tls=True)
            else:
                kw.update(auth_require_tls=False)
            server = Server(handler, **kw)
            server.listener = listener
            return server
        servers.append(await loop.create_server(
            factory, host=listener["host"], port=listener["port"],
            ssl=context(listener) if mode == "tls" else None))
    print("ready", flush=True)
    await asyncio.gather(*(s.serve_forever() for s in servers))


asyncio.run(main())
