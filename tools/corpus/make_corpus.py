#!/usr/bin/env python3
"""Makes the benchmark corpora from the Japanese manual pages on this machine.

usage: make_corpus.py OUTDIR [--sjis-mib N] [--header-mib N] [--man-dir DIR]

Writes into OUTDIR, all from one text (characters that code page 932 and
ISO-2022-JP cannot both carry become "?", so that no converter meets an
error):
  sjis.txt      the text in Shift_JIS (code page 932), LF line ends
  jis.txt       the same lines in ISO-2022-JP, each encoded by itself with
                Python's iso2022_jp codec (each line returns to ASCII before
                its LF, as the library's own encoder does)
  utf8.txt      the same lines in UTF-8, as code page 932 reads sjis.txt
  utf8crlf.txt  utf8.txt with CR LF line ends: what quoted-printable carries
  b64.txt       base64 of utf8.txt in 76-column lines ended by CR LF
  qp.txt        quoted-printable of utf8crlf.txt by binascii.b2a_qp
                ("=" CR LF soft breaks)
  headers.txt   header lines, LF after each
  headers_sjis.txt  what each header line stands for, in Shift_JIS: the
                words decoded, the white space between them kept
  scale_jis.txt, scale_utf8.txt  one encoded word a line, for lines of many words
  manifest.json sizes and where the text came from
"""

import argparse
import binascii
import base64
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headers  # noqa: E402
import mantext  # noqa: E402

SCALE_WORDS = 100_000


def base64_lines(data):
    """base64 in lines of 76 characters, CR LF after every full line."""
    text = base64.b64encode(data)
    lines = [text[i : i + 76] for i in range(0, len(text), 76)]
    out = b"\r\n".join(lines)
    if lines and len(lines[-1]) == 76:
        out += b"\r\n"
    return out


def package_version(name):
    try:
        return subprocess.run(
            ["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True, check=True
        ).stdout
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def write(outdir, name, data):
    with open(os.path.join(outdir, name), "wb") as f:
        f.write(data)
    return len(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--sjis-mib", type=float, default=8.0)
    ap.add_argument("--header-mib", type=float, default=3.0)
    ap.add_argument("--man-dir", default=mantext.MAN_DIR)
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)

    lines, stats = mantext.collect(int(args.sjis_mib * 1024 * 1024), args.man_dir)
    if not lines:
        sys.exit("make_corpus: no manual pages under %s" % args.man_dir)

    sjis = b"".join(l.encode("cp932") + b"\n" for l in lines)
    jis = b"".join(l.encode("iso2022_jp") + b"\n" for l in lines)
    # UTF-8 as code page 932 reads the Shift_JIS bytes: a few characters have
    # two Unicode forms (WAVE DASH U+301C is FULLWIDTH TILDE U+FF5E in code
    # page 932), and the library, like Windows, gives the code page's.
    utf8 = sjis.decode("cp932").encode("utf-8")
    utf8crlf = utf8.replace(b"\n", b"\r\n")

    sizes = {}
    sizes["sjis.txt"] = write(args.outdir, "sjis.txt", sjis)
    sizes["jis.txt"] = write(args.outdir, "jis.txt", jis)
    sizes["utf8.txt"] = write(args.outdir, "utf8.txt", utf8)
    sizes["utf8crlf.txt"] = write(args.outdir, "utf8crlf.txt", utf8crlf)
    sizes["b64.txt"] = write(args.outdir, "b64.txt", base64_lines(utf8))
    sizes["qp.txt"] = write(args.outdir, "qp.txt", binascii.b2a_qp(utf8crlf))

    hl, decoded = headers.header_lines(lines, int(args.header_mib * 1024 * 1024))
    sizes["headers.txt"] = write(args.outdir, "headers.txt", b"".join(l + b"\n" for l in hl))
    sizes["headers_sjis.txt"] = write(args.outdir, "headers_sjis.txt", b"".join(l + b"\n" for l in decoded))
    for style in ("jis", "utf8"):
        words = headers.scaling_words(lines, SCALE_WORDS, style)
        name = "scale_%s.txt" % style
        sizes[name] = write(args.outdir, name, b"".join(w + b"\n" for w in words))

    manifest = {
        "source": "manpages-ja %s, %s" % (package_version("manpages-ja"), args.man_dir),
        "pages_read": stats["pages"],
        "lines": len(lines),
        "header_lines": len(hl),
        "characters_replaced": stats["replaced"],
        "sizes": sizes,
    }
    write(args.outdir, "manifest.json", json.dumps(manifest, indent=1).encode())
    print(
        "corpus: %d lines from %d pages of %s; Shift_JIS %d, ISO-2022-JP %d, UTF-8 %d bytes; "
        "%d header lines (%d bytes)"
        % (len(lines), stats["pages"], manifest["source"], sizes["sjis.txt"], sizes["jis.txt"],
           sizes["utf8.txt"], len(hl), sizes["headers.txt"])
    )


if __name__ == "__main__":
    main()
