#!/usr/bin/env python3
"""Writes the sample messages in samples/: real-shaped Japanese mail as
Japanese mail software sends it, each showing one thing that a reader must
get right. Run from anywhere; --check compares instead of writing."""
import base64
import quopri
import sys
from pathlib import Path

OUT = Path(__file__).resolve().parents[2] / "samples"


def b_word(text, charset="ISO-2022-JP", spelling=None):
    data = text.encode(charset.lower().replace("shift_jis", "cp932"))
    return "=?%s?B?%s?=" % (spelling or charset, base64.b64encode(data).decode())


def q_word(text, charset="UTF-8", spelling=None):
    data = text.encode(charset.lower())
    out = ""
    for b in data:
        c = chr(b)
        if c.isalnum() and b < 0x80:
            out += c
        elif c == " ":
            out += "_"
        else:
            out += "=%02X" % b
    return "=?%s?Q?%s?=" % (spelling or charset, out)


def b64_lines(data):
    s = base64.b64encode(data).decode()
    return "\r\n".join(s[i:i + 76] for i in range(0, len(s), 76))


def header(date, sender, to, subject, mid, extra=()):
    lines = [
        "Return-Path: <%s>" % sender[1],
        "Received: from mail.example.jp (mail.example.jp [192.0.2.10])\r\n"
        "\tby mx.example.co.jp with ESMTP id 4F1A2B3C4D\r\n\tfor <%s>; %s" % (to[1], date),
        "Date: " + date,
        "From: %s <%s>" % sender,
        "To: %s <%s>" % to if to[0] else "To: " + to[1],
        "Subject: " + subject,
        "Message-ID: <%s@example.jp>" % mid,
        "MIME-Version: 1.0",
    ]
    lines += list(extra)
    return "\r\n".join(lines) + "\r\n"


def jis_body(text):
    return text.replace("\n", "\r\n").encode("iso2022_jp")


# A small binary file with zero bytes and every byte value.
PDFISH = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n" + bytes(range(256)) * 3 + b"\x00\x00%%EOF\n"

samples = {}

samples["01-iso-2022-jp.eml"] = header(
    "Mon, 21 Dec 2026 09:15:00 +0900",
    (b_word("山田 太郎"), "yamada@example.jp"), (b_word("佐藤 花子"), "sato@example.co.jp"),
    b_word("来週の打ち合わせについて"), "20261221091500.1234",
    ["Content-Type: text/plain; charset=ISO-2022-JP", "Content-Transfer-Encoding: 7bit"],
).encode() + b"\r\n" + jis_body(
    "佐藤様\n\nいつもお世話になっております。山田です。\n"
    "来週の打ち合わせは、十二月二十九日（火）午後二時からに変更となりました。\n"
    "場所は本社ビル三階の第二会議室です。\n\nよろしくお願いいたします。\n")

samples["02-utf-8-quoted-printable.eml"] = header(
    "Tue, 22 Dec 2026 18:02:41 +0900",
    ("=?utf-8?q?=E9=88=B4=E6=9C=A8_=E4=B8=80=E9=83=8E?=", "suzuki@example.jp"),
    ("", "team@example.co.jp"),
    # Lower-case charset and encoding letters, as many mailers write them.
    "=?utf-8?q?=E5=B9=B4=E6=9C=AB=E5=B9=B4=E5=A7=8B=E3=81=AE=E4=BC=91=E6=A5=AD?= "
    "=?utf-8?q?=E3=81=AE=E3=81=8A=E7=9F=A5=E3=82=89=E3=81=9B?=", "qp.5678",
    ["Content-Type: text/plain; charset=\"utf-8\"", "Content-Transfer-Encoding: quoted-printable"],
).encode() + b"\r\n" + quopri.encodestring(
    ("各位\n\n年末年始の休業期間は十二月二十九日から一月三日までです。"
     "期間中のお問い合わせは一月四日以降に順次対応いたします。\n"
     "営業時間：9:00〜18:00（土日祝を除く）\n").encode()).replace(b"\n", b"\r\n")

samples["03-utf-8-base64.eml"] = header(
    "Wed, 23 Dec 2026 07:30:12 +0900",
    ("=?UTF-8?B?" + base64.b64encode("高橋 次郎".encode()).decode() + "?=", "takahashi@example.jp"),
    ("", "yamada@example.jp"),
    "=?utf-8?b?" + base64.b64encode("【重要】システムメンテナンスのお知らせ".encode()).decode() + "?=",
    "b64.9012",
    ["Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: base64"],
).encode() + b"\r\n" + b64_lines(
    ("お客様各位\n\n12月26日（土）2:00〜6:00にシステムメンテナンスを実施します。\n"
     "メンテナンス中はサービスをご利用いただけません。\nご迷惑をおかけしますが、"
     "ご理解のほどよろしくお願い申し上げます。\n").encode()).encode() + b"\r\n"

samples["04-shift_jis.eml"] = header(
    "Thu, 24 Dec 2026 12:00:00 +0900",
    (b_word("伊藤 三郎", "Shift_JIS"), "ito@example.jp"), ("", "sato@example.co.jp"),
    b_word("お見積りの件", "Shift_JIS"), "sjis.3456",
    ["Content-Type: text/plain; charset=Shift_JIS", "Content-Transfer-Encoding: 8bit"],
).encode() + b"\r\n" + ("佐藤様\r\n\r\nお見積書を本日発送いたしました。\r\n"
                        "表計算ソフトの見積表（予定表）もご確認ください。\r\n").encode("cp932")

samples["05-attachment.eml"] = header(
    "Fri, 25 Dec 2026 10:20:30 +0900",
    (b_word("山田 太郎"), "yamada@example.jp"), (b_word("佐藤 花子"), "sato@example.co.jp"),
    b_word("資料送付のご案内"), "att.7890",
    ["Content-Type: multipart/mixed; boundary=\"----=_Part_0_1234.5678\""],
).encode() + b"\r\nThis is a multi-part message in MIME format.\r\n\r\n" + (
    b"------=_Part_0_1234.5678\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
    b"Content-Transfer-Encoding: 7bit\r\n\r\n" + jis_body(
        "佐藤様\n\n会議の資料を添付いたします。\nご確認のほどよろしくお願いいたします。\n") +
    b"\r\n------=_Part_0_1234.5678\r\nContent-Type: application/pdf;\r\n name=\"" +
    b_word("会議資料.pdf").encode() + b"\"\r\nContent-Transfer-Encoding: base64\r\n"
    b"Content-Disposition: attachment;\r\n filename=\"" + b_word("会議資料.pdf").encode() +
    b"\"\r\n\r\n" + b64_lines(PDFISH).encode() + b"\r\n------=_Part_0_1234.5678--\r\n")

name = "２０２６年度　事業計画書（最終版）.xlsx"
pct = "".join("%%%02X" % b for b in name.encode())
samples["06-rfc2231-name.eml"] = (header(
    "Sat, 26 Dec 2026 15:45:00 +0900",
    (b_word("中村 四郎"), "nakamura@example.jp"), ("", "yamada@example.jp"),
    b_word("事業計画書"), "2231.1111",
    ["Content-Type: multipart/mixed; boundary=\"b2231\""],
).encode() + b"\r\n--b2231\r\nContent-Type: text/plain; charset=UTF-8\r\n"
    b"Content-Transfer-Encoding: 8bit\r\n\r\n" + "最終版を送ります。\r\n".encode() + (
    "\r\n--b2231\r\nContent-Type: application/vnd.openxmlformats-officedocument."
    "spreadsheetml.sheet\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment;\r\n filename*0*=UTF-8''%s;\r\n filename*1*=%s\r\n\r\n"
    % (pct[:60], pct[60:])).encode() + b64_lines(b"PK\x03\x04" + bytes(100)).encode() + \
    b"\r\n--b2231--\r\n")

samples["07-nested-alternative.eml"] = header(
    "Sun, 27 Dec 2026 08:00:00 +0900",
    ("=?UTF-8?B?" + base64.b64encode("ニュースレター編集部".encode()).decode() + "?=", "news@example.jp"),
    ("", "reader@example.co.jp"),
    "=?UTF-8?B?" + base64.b64encode("今月のニュースレター".encode()).decode() + "?=", "nest.2222",
    ["Content-Type: multipart/mixed; boundary=\"outer\""],
).encode() + (
    "\r\n--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
    "--inner\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
    "quoted-printable\r\n\r\n").encode() + quopri.encodestring(
        "今月の特集は「冬の京都」です。\n".encode()).replace(b"\n", b"\r\n") + (
    "\r\n--inner\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: "
    "base64\r\n\r\n").encode() + b64_lines(
        "<p>今月の特集は<b>「冬の京都」</b>です。</p>\n".encode()).encode() + (
    "\r\n--inner--\r\n\r\n--outer\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: "
    "base64\r\nContent-Disposition: inline; filename=\"kyoto.png\"\r\n\r\n").encode() + \
    b64_lines(b"\x89PNG\r\n\x1a\n" + bytes(range(64))).encode() + b"\r\n--outer--\r\n"

long_subject = "【ご案内】第十五回　日本語メール処理技術研究会　開催のお知らせと参加申し込みについて"
words = []
chunk = ""
for ch in long_subject:
    if len((chunk + ch).encode("iso2022_jp")) > 30:
        words.append(b_word(chunk))
        chunk = ""
    chunk += ch
words.append(b_word(chunk))
samples["08-long-folded-subject.eml"] = header(
    "Mon, 28 Dec 2026 11:11:11 +0900",
    (b_word("研究会事務局"), "office@example.jp"), ("", "members@example.jp"),
    "\r\n ".join(words), "long.3333",
    ["Content-Type: text/plain; charset=ISO-2022-JP", "Content-Transfer-Encoding: 7bit"],
).encode() + b"\r\n" + jis_body("会員各位\n\n研究会を下記のとおり開催します。\n")

inner = header(
    "Tue, 15 Dec 2026 16:00:00 +0900",
    (b_word("小林 五郎"), "kobayashi@example.jp"), ("", "yamada@example.jp"),
    b_word("議事録"), "inner.4444",
    ["Content-Type: text/plain; charset=ISO-2022-JP", "Content-Transfer-Encoding: 7bit"],
).encode() + b"\r\n" + jis_body("先日の議事録です。\n")
samples["09-forwarded.eml"] = header(
    "Tue, 29 Dec 2026 09:00:00 +0900",
    (b_word("山田 太郎"), "yamada@example.jp"), ("", "sato@example.co.jp"),
    "Fwd: " + b_word("議事録"), "fwd.5555",
    ["Content-Type: multipart/mixed; boundary=\"fwd\""],
).encode() + b"\r\n--fwd\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + \
    jis_body("転送します。\n") + b"\r\n--fwd\r\nContent-Type: message/rfc822\r\n\r\n" + inner + \
    b"\r\n--fwd--\r\n"

# Stored on a Unix machine: LF line ends, quoted-printable soft breaks "=" LF.
samples["10-lf-line-ends.eml"] = header(
    "Wed, 30 Dec 2026 20:20:20 +0900",
    ("=?UTF-8?Q?=E5=8A=A0=E8=97=A4?=", "kato@example.jp"), ("", "yamada@example.jp"),
    "=?UTF-8?Q?=E9=95=B7=E3=81=84=E8=A1=8C=E3=81=AE=E3=83=86=E3=82=B9=E3=83=88?=", "lf.6666",
    ["Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: quoted-printable"],
).replace("\r\n", "\n").encode() + b"\n" + quopri.encodestring(
    ("この行はとても長いので、送信したメールソフトが七十六桁で折り返しました。"
     "受け取った側では一行に戻ります。\n二行目です。\n").encode())

samples["11-broken.eml"] = header(
    "Thu, 31 Dec 2026 23:59:59 +0900",
    ("Mallory", "mallory@example.invalid"), ("", "yamada@example.jp"),
    b_word("壊れたメール") + " =?x-unknown?B?AAAA?=", "broken.7777",
    ["Content-Type: multipart/mixed; boundary=\"never-closed\""],
).encode() + b"\r\n--never-closed\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + \
    jis_body("閉じない境界と、外へ出ようとする添付ファイル名。\n") + (
    b"\r\n--never-closed\r\nContent-Type: application/octet-stream; name=\"../../.bashrc\"\r\n"
    b"Content-Disposition: attachment; filename=\"../../.bashrc\"\r\n"
    b"Content-Transfer-Encoding: base64\r\n\r\n" + b64_lines(b"echo pwned\n").encode() +
    b"\r\n--never-closed\r\nContent-Type: text/plain; charset=euc-jp\r\n\r\n" +
    "未対応の文字コード\r\n".encode("euc_jp") + b"\r\n")

samples["12-mixed-charsets.eml"] = header(
    "Fri, 1 Jan 2027 00:00:01 +0900",
    (b_word("渡辺 六郎"), "watanabe@example.jp"),
    ("=?utf-8?B?" + base64.b64encode("山田様".encode()).decode() + "?=", "yamada@example.jp"),
    # Words in two character sets in one line, and a wave dash from a Mac.
    "=?UTF-8?B?" + base64.b64encode("新年".encode()).decode() + "?= " + b_word("あけまして") + " " +
    q_word("おめでとう〜", "UTF-8", "utf-8"), "mixed.8888",
    ["Cc: " + b_word("佐藤 花子") + " <sato@example.co.jp>, " +
     "=?UTF-8?B?" + base64.b64encode("鈴木 一郎".encode()).decode() + "?= <suzuki@example.jp>",
     "Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: 8bit"],
).encode() + b"\r\n" + "本年もよろしくお願いいたします。1〜3日は休みです。\r\n".encode()


def main():
    check = "--check" in sys.argv
    bad = 0
    for name, data in samples.items():
        path = OUT / name
        if check:
            if not path.exists() or path.read_bytes() != data:
                print("differs: " + name)
                bad += 1
        else:
            path.write_bytes(data)
    if check:
        print("samples: %d differ" % bad)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
