"""A generated corpus of real-shaped Japanese messages: every combination of
header word charset and spelling, body charset and transfer encoding, line
ends, attachment naming and nesting that Japanese mail software produces,
drawn with a fixed seed."""
import base64
import datetime
import email.utils
import quopri
import random

PHRASES = [
    "打ち合わせ", "ご案内", "【重要】お知らせ", "見積書の件", "議事録", "請求書（十二月分）",
    "ｶﾞｲﾄﾞﾌﾞｯｸ", "年末年始の休業", "第十五回　研究会", "ありがとうございました",
    "Re: 会議の日程", "ファイル送付", "２０２６年度計画", "東京・大阪", "資料 Ver.2",
    "1〜3日", "−5℃", "価格は¢50", "‖区切り‖", "―ダッシュ—",
]
NAMES = ["山田 太郎", "佐藤 花子", "鈴木 一郎", "高橋 次郎", "田中", "ヤマダ", "Taro Yamada"]
LINES = [
    "いつもお世話になっております。", "来週の打ち合わせは午後二時からです。",
    "資料を添付いたしますので、ご確認ください。", "よろしくお願いいたします。",
    "ﾊﾝｶｸｶﾀｶﾅも混ざります。", "Please find the file attached.", "営業時間：9:00〜18:00",
    "記号：①②③ ㈱ №", "", "以上です。", "=は等号、?は疑問符です。",
    "とても長い行" * 12,
]
CHARSETS = {"jis": "iso2022_jp", "utf8": "utf-8", "sjis": "cp932"}
SPELL = {
    "jis": ["ISO-2022-JP", "iso-2022-jp", "Iso-2022-Jp"],
    "utf8": ["UTF-8", "utf-8", "Utf-8"],
    "sjis": ["Shift_JIS", "shift_jis", "SHIFT_JIS"],
}


def encodable(text, cs):
    try:
        text.encode(CHARSETS[cs] if cs != "sjis" else "shift_jis")
        text.encode(CHARSETS[cs])
        return True
    except UnicodeEncodeError:
        return False


def word(rng, text, cs):
    data = text.encode(CHARSETS[cs])
    spelling = rng.choice(SPELL[cs])
    if rng.random() < 0.5 or cs == "jis":
        enc = rng.choice("Bb")
        return "=?%s?%s?%s?=" % (spelling, enc, base64.b64encode(data).decode())
    out = ""
    for b in data:
        c = chr(b)
        out += c if (c.isalnum() and b < 0x80) else "_" if c == " " else "=%02X" % b
    return "=?%s?%s?%s?=" % (spelling, rng.choice("Qq"), out)


def header_value(rng, text):
    """Encoded words for text, in one or several charsets, folded or not."""
    pieces = []
    i = 0
    while i < len(text):
        n = rng.randint(2, 8)
        pieces.append(text[i:i + n])
        i += n
    words = []
    for p in pieces:
        choices = [c for c in CHARSETS if encodable(p, c)] or ["utf8"]
        cs = rng.choice(choices) if rng.random() < 0.4 else (
            "jis" if "jis" in choices else choices[0])
        if p.isascii() and rng.random() < 0.3 and not p.startswith(" ") and not p.endswith(" "):
            words.append(("plain", p))
        else:
            words.append((cs, p))
    out = ""
    prev_plain = True
    for kind, p in words:
        if kind == "plain":
            # Plain text stands apart from encoded words by blanks.
            out += ("" if prev_plain or not out else " ") + p
            prev_plain = True
            continue
        sep = "" if not out else (" " if prev_plain else rng.choice([" ", "\r\n ", "\r\n\t"]))
        if prev_plain and out:
            sep = " "
        out += sep + word(rng, p, kind)
        prev_plain = False
    return out


def address(rng):
    name = rng.choice(NAMES)
    addr = "user%d@example.jp" % rng.randint(1, 999)
    if rng.random() < 0.2:
        return addr
    if name.isascii():
        return "%s <%s>" % (name, addr)
    cs = rng.choice(["jis", "utf8", "sjis"])
    return "%s <%s>" % (word(rng, name, cs), addr)


def text_body(rng, cs, cte, lines):
    text = "\r\n".join(lines) + "\r\n"
    data = text.encode(CHARSETS[cs])
    if cte == "base64":
        s = base64.b64encode(data).decode()
        return ("\r\n".join(s[i:i + 76] for i in range(0, len(s), 76)) + "\r\n").encode()
    if cte == "quoted-printable":
        return quopri.encodestring(data.replace(b"\r\n", b"\n")).replace(b"\n", b"\r\n")
    return data


def text_part(rng):
    lines = [l for l in rng.sample(LINES, rng.randint(1, 5))]
    cs = rng.choice(["jis", "utf8", "sjis"])
    lines = [l for l in lines if encodable(l, cs)] or ["よろしく"]
    if cs == "jis":
        # ISO-2022-JP has no half-width katakana.
        lines = [l for l in lines if not any("\uff61" <= ch <= "\uff9f" for ch in l)] or ["以上"]
    cte = {"jis": rng.choice(["7bit", "base64", "quoted-printable"]),
           "utf8": rng.choice(["8bit", "base64", "quoted-printable"]),
           "sjis": rng.choice(["8bit", "base64"])}[cs]
    ct = "text/plain; charset=%s" % rng.choice(
        [SPELL[cs][0], '"%s"' % SPELL[cs][0], SPELL[cs][1]])
    head = "Content-Type: %s\r\nContent-Transfer-Encoding: %s\r\n\r\n" % (ct, cte)
    return head.encode() + text_body(rng, cs, cte, lines)


def attachment_part(rng, index):
    name = rng.choice(["資料", "見積書", "写真", "議事録", "２０２６年度計画", "report"]) + \
        "%d.%s" % (index, rng.choice(["pdf", "xlsx", "png", "bin"]))
    data = bytes(rng.randrange(256) for _ in range(rng.randint(0, 3000)))
    style = rng.choice(["word", "2231", "2231cont", "both"])
    ctype = "Content-Type: application/octet-stream"
    if style in ("word", "both"):
        w = word(rng, name, rng.choice(["jis", "utf8"])) if not name.isascii() else name
        ctype += ';\r\n name="%s"' % w
    disp = "Content-Disposition: attachment"
    if style == "word":
        disp += ';\r\n filename="%s"' % w
    else:
        pct = "".join("%%%02X" % b for b in name.encode())
        if style == "2231cont" and len(pct) > 30:
            disp += ";\r\n filename*0*=UTF-8''%s;\r\n filename*1*=%s" % (pct[:30], pct[30:])
        else:
            disp += ";\r\n filename*=UTF-8''%s" % pct
    s = base64.b64encode(data).decode()
    body = "\r\n".join(s[i:i + 76] for i in range(0, len(s), 76))
    return ("%s\r\n%s\r\nContent-Transfer-Encoding: base64\r\n\r\n%s" % (ctype, disp, body)).encode()


def multipart(rng, kind, parts, boundary):
    out = b"Content-Type: multipart/%s;\r\n boundary=\"%s\"\r\n\r\n" % (kind.encode(), boundary.encode())
    if rng.random() < 0.5:
        out += b"This is a multi-part message in MIME format.\r\n"
    for p in parts:
        out += b"\r\n--" + boundary.encode() + b"\r\n" + p
    out += b"\r\n--" + boundary.encode() + b"--\r\n"
    if rng.random() < 0.3:
        out += b"epilogue\r\n"
    return out


def message(rng, n, depth=0):
    subject = "".join(rng.sample(PHRASES, rng.randint(1, 3)))
    heads = [
        "Date: " + email.utils.format_datetime(datetime.datetime(
            2026, 12, rng.randint(1, 28), rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59),
            tzinfo=datetime.timezone(datetime.timedelta(hours=9)))),
        "From: " + address(rng),
        "To: " + ", ".join(address(rng) for _ in range(rng.randint(1, 3))),
        "Subject: " + header_value(rng, subject),
        "Message-ID: <%d.%d@example.jp>" % (n, depth),
        "MIME-Version: 1.0",
    ]
    if rng.random() < 0.4:
        heads.insert(3, "Cc: " + address(rng))
    shape = rng.choice(["plain", "plain", "mixed", "alternative", "nested", "forward"] if depth == 0
                       else ["plain", "mixed"])
    b = "b%d_%d=_%d" % (n, depth, rng.randint(0, 99999))
    if shape == "plain":
        body = text_part(rng)
    elif shape == "mixed":
        body = multipart(rng, "mixed", [text_part(rng)] + [
            attachment_part(rng, i) for i in range(rng.randint(1, 3))], b)
    elif shape == "alternative":
        html = b"Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + \
            "<p>本文</p>\r\n".encode()
        body = multipart(rng, "alternative", [text_part(rng), html], b)
    elif shape == "nested":
        inner = multipart(rng, "alternative", [text_part(rng), text_part(rng)], b + "i")
        body = multipart(rng, "mixed", [inner, attachment_part(rng, 1)], b)
    else:
        inner = message(rng, n, depth + 1)
        body = multipart(rng, "mixed", [
            text_part(rng), b"Content-Type: message/rfc822\r\n\r\n" + inner], b)
    raw = ("\r\n".join(heads) + "\r\n").encode() + body
    if depth == 0 and rng.random() < 0.25:
        raw = raw.replace(b"\r\n", b"\n")  # stored on a Unix machine
    return raw


def corpus(count, seed=2026):
    rng = random.Random(seed)
    return [message(rng, n) for n in range(count)]
