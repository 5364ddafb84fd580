"""Header lines as Japanese mail carries them, built from corpus text.

Subject, From and attachment-name lines with RFC 2047 encoded words (B and
Q; ISO-2022-JP, UTF-8 and Shift_JIS) and RFC 2231 values, in the spellings
that mail programs write. Each line holds words of one character set, as
mail does. Python's email.header writes lower-case encoding letters
("=?utf-8?b?"), which many programs never emit, so the words are put together
here from base64 and hand-made Q and percent escapes.
"""

import base64
import re

WORD_LIMIT = 75  # the longest encoded word RFC 2047 allows

_ROFF_ESCAPE = re.compile(r"\\f(\[[^]]*\]|\(..|.)|\\\(..|\\[&|^%]|\\s[-+]?\d")
_Q_SAFE = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!*+-/")
_ATTR_SAFE = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$&+-.^_`|~")


def phrases(lines, min_japanese=4, max_chars=40):
    """Short pieces of Japanese text: the text lines of the pages with roff
    markup taken out."""
    for line in lines:
        if line.startswith(".") or line.startswith("'"):
            continue
        text = _ROFF_ESCAPE.sub("", line).replace("\\-", "-").replace("\\e", "\\").strip()
        text = text.replace("?", "")  # left by characters that had no form everywhere
        if sum(1 for c in text if ord(c) > 0x2000) < min_japanese:
            continue
        yield text[:max_chars]


def _encode_jis(s):
    return s.encode("iso2022_jp")


def _q(data):
    out = []
    for b in data:
        if b == 0x20:
            out.append("_")
        elif b in _Q_SAFE:
            out.append(chr(b))
        else:
            out.append("=%02X" % b)
    return "".join(out)


def _percent(data):
    return "".join(chr(b) if b in _ATTR_SAFE else "%%%02X" % b for b in data)


def _b(data):
    return base64.b64encode(data).decode("ascii")


def encoded_words(text, prefix, charset_encode, mode):
    """text as one or more encoded words of at most 75 characters, each
    complete in itself (an ISO-2022-JP word starts and ends in ASCII),
    separated by spaces. Returns (the words, the text they decode to: the
    pieces with the spaces between them, which a decoder keeps)."""
    pieces = []
    piece = ""
    for c in text:
        trial = piece + c
        body = _b(charset_encode(trial)) if mode == "B" else _q(charset_encode(trial))
        if piece and len(prefix) + len(body) + 2 > WORD_LIMIT:
            pieces.append(piece)
            piece = c
        else:
            piece = trial
    if piece:
        pieces.append(piece)
    enc = _b if mode == "B" else _q
    return " ".join(prefix + enc(charset_encode(w)) + "?=" for w in pieces), " ".join(pieces)


# UTF-8 of the text as code page 932 reads it (see make_corpus.py).
UTF8 = lambda s: s.encode("cp932").decode("cp932").encode("utf-8")  # noqa: E731
SJIS = lambda s: s.encode("cp932")  # noqa: E731


def _subject(i, words):
    lead = "Subject: Re: " if i % 3 == 0 else "Subject: "
    return lead + words[0], lead + words[1]


def _from(i, words):
    tail = " <user%d@example.jp>" % i
    return words[0] + tail, words[1] + tail


def _from_line(i, words):
    line, text = _from(i, words)
    return "From: " + line, "From: " + text


def _param(lead, name, charset, encode, value):
    """An RFC 2231 value: it decodes to name=value (the '*' goes)."""
    return "%s%s*=%s''%s" % (lead, name, charset, _percent(encode(value))), "%s%s=%s" % (lead, name, value)


def _plain(line):
    return line, line


_JIS = _encode_jis

# One cycle of line kinds, about as often as each turns up in Japanese mail:
# ISO-2022-JP most, then UTF-8, a little Shift_JIS, RFC 2231 names, and some
# lines with nothing encoded. Each gives (the line, the text it stands for).
KINDS = [
    lambda t, i: _subject(i, encoded_words(t, "=?ISO-2022-JP?B?", _JIS, "B")),
    lambda t, i: _from_line(i, encoded_words(t[:12], "=?ISO-2022-JP?B?", _JIS, "B")),
    lambda t, i: _subject(i, encoded_words(t, "=?UTF-8?B?", UTF8, "B")),
    lambda t, i: _subject(i, encoded_words(t, "=?iso-2022-jp?B?", _JIS, "B")),
    lambda t, i: _from_line(i, encoded_words(t[:12], "=?UTF-8?B?", UTF8, "B")),
    lambda t, i: _subject(i, encoded_words(t, "=?UTF-8?Q?", UTF8, "Q")),
    lambda t, i: _subject(i, encoded_words(t, "=?ISO-2022-JP?B?", _JIS, "B")),
    lambda t, i: _param("Content-Disposition: attachment; ", "filename", "UTF-8", UTF8, t[:20] + ".txt"),
    lambda t, i: _from_line(i, encoded_words(t[:12], "=?Shift_JIS?B?", SJIS, "B")),
    lambda t, i: _subject(i, encoded_words(t, "=?utf-8?B?", UTF8, "B")),
    lambda t, i: _plain("To: user%d@example.com" % i),
    lambda t, i: _subject(i, encoded_words(t, "=?ISO-2022-JP?Q?", _JIS, "Q")),
    lambda t, i: _param("Content-Type: application/pdf; ", "name", "ISO-2022-JP", _JIS, t[:20] + ".pdf"),
    lambda t, i: _subject(i, encoded_words(t, "=?SJIS?B?", SJIS, "B")),
    lambda t, i: _from_line(i, encoded_words(t[:12], "=?iso-2022-jp?B?", _JIS, "B")),
    lambda t, i: _plain("Date: Mon, %d Jan 2024 10:%02d:00 +0900" % (1 + i % 28, i % 60)),
    lambda t, i: _subject(i, encoded_words(t, "=?UTF-8?B?", UTF8, "B")),
    lambda t, i: _param("Content-Disposition: attachment; ", "filename", "Shift_JIS", SJIS, t[:20] + ".xls"),
    lambda t, i: _subject(i, encoded_words(t, "=?ISO-2022-JP?B?", _JIS, "B")),
    lambda t, i: _subject(i, encoded_words(t, "=?utf-8?Q?", UTF8, "Q")),
]


def header_lines(text_lines, size_limit):
    """Header lines up to size_limit bytes in all, LF after each, and beside
    each the Shift_JIS text it decodes to."""
    out = []
    decoded = []
    size = 0
    i = 0
    while True:
        for t in phrases(text_lines):
            line, text = KINDS[i % len(KINDS)](t, i)
            line = line.encode("ascii")
            if size + len(line) + 1 > size_limit:
                return out, decoded
            out.append(line)
            decoded.append(text.encode("cp932"))
            size += len(line) + 1
            i += 1
        if i == 0:
            return out, decoded


def scaling_words(text_lines, count, style):
    """count encoded words, one per item, for lines of many words: 'jis' gives
    ISO-2022-JP B words; 'utf8' alternates UTF-8 B and Q words, so that a
    decoder that searches for each prefix in turn meets prefixes that stand
    far ahead or nowhere."""
    words = []
    while len(words) < count:
        for t in phrases(text_lines):
            piece = t[:8]
            if style == "jis":
                w = encoded_words(piece, "=?ISO-2022-JP?B?", _JIS, "B")[0].split(" ")[0]
            elif len(words) % 2 == 0:
                w = encoded_words(piece, "=?UTF-8?B?", UTF8, "B")[0].split(" ")[0]
            else:
                w = encoded_words(piece[:4], "=?UTF-8?Q?", UTF8, "Q")[0].split(" ")[0]
            words.append(w.encode("ascii"))
            if len(words) == count:
                break
    return words
