#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Small inputs taken from the tests' own cases, in each target's input format
(see the comment at the top of each fuzz/*.cpp). The fuzz runs of
scripts/test-all read them besides their working corpus.
"""
import os
import shutil
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

JIS_A = b'\x1b$B$"\x1b(B'  # hiragana a in ISO-2022-JP
SJIS_TEXT = b'\x93\xfa\x96\x7b\x8c\xea abc \xb1\xb2\xde\r\n\x82\xa0'


def u16(n):
    return struct.pack("<H", n)


def codec_seeds():
    return {
        "fuzz_base64_kernels": {
            "line": b"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3",
            "two_lines": b"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0\r\n"
            b"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0\r\nYQ==",
            "junk": b"QUJDREVGR0hJSktMTU5PUFFS U1RVVldYWVph\x00YmNkZWZn=aGlqa2xtbm9wcXJzdHV2d3h5",
        },
        "fuzz_base64": {
            "abc": b"YWJj",
            "lines": b"YWJjZGVm\r\nZ2hp\r\n",
            "pads": b"YQ==YWI=",
            "junk": b"Y W\x00J j!*",
            "text": SJIS_TEXT,
        },
        "fuzz_quoted_printable": {
            "escapes": b"=E3=81=82",
            "lower": b"=e3=81=82",
            "soft-break": b"abc=\r\ndef",
            "odd": b"a==4X=\n=3=",
            "text": SJIS_TEXT + b" " * 80 + b"=.\t",
        },
        "fuzz_utf8": {
            "kanji": b"\x05" + "日本語 ｱｲ".encode("utf-8"),
            "cleaned": b"\x02a\xc2\xa0b\xe2\x80\x8bc",
            "broken": b"\x01\xc2\xc2\xa0\xe2\x80\xf0\x9f\x98\x80!\xa0\x81",
            "shift-jis": b"\x03" + SJIS_TEXT,
        },
        "fuzz_jis": {
            "decode": b"\x00" + u16(8) + JIS_A + b"abc",
            "encode": b"\x01" + u16(40) + SJIS_TEXT,
            "katakana": b"\x21" + u16(5) + b"\xb6\xde\xb1\xdf",
            "kana-mode": b"\x00" + u16(20) + b"\x1b(I16\x1b(Bx\x1b$@$\"\x1b(J~",
        },
        "fuzz_header": {
            "jis-b": u16(64) + b"Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?=",
            "utf8-q": u16(64) + b"Subject: =?UTF-8?Q?a_b=E3=81=82?= tail",
            "rfc2231": u16(64) + b"filename*=UTF-8''%E3%81%82_x.txt",
            "sjis-nul": u16(9) + b"=?SJIS?Q?a=00b?= c",
            "mixed": u16(200) + b"=?utf-8?b?44GC?= =?iso-2022-jp?q?=1B$B$\"=1B(B?= =?Shift_JIS?B?gqA=?=",
        },
    }


def receive_seed(member, data, cap=64, filler=0, fill=b"a", cuts=(), changing=False):
    head = bytes([member | (0x80 if changing else 0)]) + u16(cap) + u16(filler) + fill
    head += bytes([len(cuts)]) + b"".join(u16(c) for c in cuts)
    return head + data


def receive_seeds():
    every = (b"=?UTF-8?B?44GC?=\r\n" + JIS_A + b"\r\n=1B$B$\"=1B(B\r\n=E3=81=82\r\n44GC\r\n"
             + "あ".encode("utf-8") + b"\r\nend\r\n")
    return {
        "fuzz_receive": {
            "hello-crlf": receive_seed(0, b"hello\r\n", cuts=(2,)),
            "hello-lf": receive_seed(0, b"hello\nworld\r\n", changing=True),
            "cr-inside": receive_seed(0, b"a\rb\r\r\n", cuts=(3, 4)),
            "capacity-five": receive_seed(0, b"hello\r\n", cap=5),
            "line-4000": receive_seed(0, b"\n", cap=4100, filler=4000),
            "line-4001": receive_seed(0, b"\nnext\r\n", cap=4100, filler=4001),
            "line-3999-crlf": receive_seed(2, b"\r\n", cap=4100, filler=3999),
            "closed-mid-line": receive_seed(6, b"abc"),
            "utfquoted": receive_seed(4, b"=E3=81=82\r\n=e3=81=82\r\n", cuts=(1, 2, 3)),
            "jisquoted": receive_seed(3, b"=1B$B$\"=1B(B\r\n", cuts=(1,)),
            "soft-break": receive_seed(3, b"abc=\r\ndef\r\n", cuts=(4, 5)),
            "qp-odd": receive_seed(4, b"a==4X=\n=3=\r\nb=\r\r\n", changing=True),
            "utfbase64": receive_seed(5, b"44GC\r\n44GC\n", cuts=(2,)),
            "jisheader": receive_seed(1, b"Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?=\r\n", cuts=(10,)),
            "jisheader-tight": receive_seed(1, b"0123456789\r\n0123456789\r\n", cap=8),
            "jisoneline": receive_seed(2, JIS_A + b"\r\n"),
            "nul-in-line": receive_seed(0, b"ab\x00cd\r\n"),
            "every-member": receive_seed(0, every, cap=200, changing=True),
        },
    }


def mime_seeds():
    samples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")
    seeds = {}
    for name in sorted(os.listdir(samples)):
        if name.endswith(".eml"):
            with open(os.path.join(samples, name), "rb") as f:
                seeds[name[:-4]] = f.read()
    seeds["nested-messages"] = b"Content-Type: message/rfc822\r\n\r\n" * 120 + b"x\r\n"
    seeds["nested-multiparts"] = b"".join(
        b"Content-Type: multipart/mixed; boundary=b%d\r\n\r\n--b%d\r\n" % (i, i) for i in range(60))
    seeds["rfc2231-continued"] = (b"Content-Type: multipart/mixed; boundary=z\r\n\r\n--z\r\n"
                                  b"Content-Disposition: attachment; filename*0*=UTF-8''%E3%81;\r\n"
                                  b" filename*1*=%82.txt; filename=plain\r\n\r\nYWJj\r\n--z--\r\n")
    return {"fuzz_mime": seeds, "fuzz_decode": dict(seeds)}


def savefile_seeds():
    import base64
    body = bytes(range(256)) * 2
    lines = base64.encodebytes(body).replace(b"\n", b"\r\n")
    return {"fuzz_savefile64": {
        "standard-body": lines,
        "with-nul-bytes": b"AAAA\r\nAP8A\r\n",
        "empty-and-crlf": b"\n\r\nYWJj\r\n",
        "incomplete-groups": b"YQ\nYWI\nYWJjZ\nYWJjZA==\n",
        "340-symbols": b"QUJD" * 85 + b"\r\n",
        "long-line": b"QUJD" * 200 + b"\r\n",
        "junk": b"Y W*J j\x80\xffY=Q=\n",
    }}


def imap_seeds():
    # A folder name, a NUL, then what a server sends (see fuzz_imap.cpp).
    session = (b"* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] ready\r\n"
               b"t1 OK [CAPABILITY IMAP4rev1 UIDPLUS] Logged in\r\n"
               b"* 2 EXISTS\r\n* OK [UIDVALIDITY 1735000000] UIDs valid\r\nt2 OK [READ-ONLY] done\r\n"
               b"* 1 FETCH (UID 4 FLAGS (\\Seen))\r\n* 2 FETCH (FLAGS (\\Deleted) UID 6)\r\n"
               b"t3 OK done\r\n")
    return {"fuzz_imap": {
        "session": b"INBOX\0" + session,
        "bodies": b"&U9dP4Xux-\0* 1 FETCH (UID 4 BODY[] {12}\r\nSubject: x\r\n)\r\n"
                  b"* 2 FETCH (BODY[] {3}\r\nabc UID 6)\r\nt4 OK done\r\n",
        "list": b"~peter/mail/&U,BTFw-/&ZeVnLIqe-\0* LIST (\\Noselect) \"/\" {10}\r\n"
                b"&U9dP4Xux-\r\n* LIST () \"/\" \"a\\\"b\"\r\nt5 OK\r\n",
        "hostile": b"&2D3eAA-\0* 1 FETCH (BODY[] {18446744073709551615}\r\n((((((((((((\r\n",
    }}


def main():
    wanted = set(sys.argv[1:])
    groups = {}
    groups.update(codec_seeds())
    groups.update(receive_seeds())
    groups.update(mime_seeds())
    groups.update(savefile_seeds())
    groups.update(imap_seeds())
    for target, seeds in sorted(groups.items()):
        if wanted and target not in wanted:
            continue
        folder = os.path.join(ROOT, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in sorted(seeds.items()):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
