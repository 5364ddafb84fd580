#!/usr/bin/env python3
"""Regenerates the code page 932 tables from the platform: cross-builds
cp932_dump.c with mingw-w64, runs it under Wine with a Japanese locale, and
turns its output into the tables with gen_tables.py.

  regenerate.py --build DIR            writes the tables to DIR
  regenerate.py --build DIR --check    and compares them with the checked-in ones
  regenerate.py --build DIR --write    and replaces the checked-in ones

Each table records the platform that produced it (Wine's build, the locale
and the ANSI code page); --check says which tables it compared against which
platform, and holds the tables' content to the platform's answers whatever
Wine made them. A table that records no platform is stale.

Exits 77 (skipped) when mingw-w64 or Wine is missing.
"""
import argparse
import difflib
import os
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
TABLES = ROOT / "src" / "charset" / "posix"
SKIP = 77

sys.path.insert(0, str(HERE))
import gen_tables  # noqa: E402


def find_tool(*names):
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="folder for the program, its dump and the tables")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--check", action="store_true")
    mode.add_argument("--write", action="store_true")
    args = parser.parse_args()

    compiler = find_tool("i686-w64-mingw32-gcc-posix", "i686-w64-mingw32-gcc")
    wine = find_tool("wine")
    if compiler is None or wine is None:
        print(f"skipped: needs mingw-w64 and Wine (compiler: {compiler}, wine: {wine})")
        return SKIP

    build = Path(args.build).resolve()
    build.mkdir(parents=True, exist_ok=True)
    program = build / "cp932_dump.exe"
    subprocess.run([compiler, "-O2", "-Wall", "-Wextra", "-Werror", "-o", str(program),
                    str(HERE / "cp932_dump.c")], check=True)

    env = dict(os.environ)
    # Wine's ANSI code page is 932 only under a Japanese locale.
    locale = "ja_JP.UTF-8"
    env.update(LANG=locale, LC_ALL=locale, WINEDEBUG="-all")
    env.setdefault("WINEPREFIX", str(build / "wineprefix"))
    dump = build / "cp932_dump.txt"
    with open(dump, "wb") as out:
        result = subprocess.run([wine, str(program)], stdout=subprocess.PIPE, env=env, check=False)
        out.write(f"# locale LANG={locale}\n".encode("ascii"))
        out.write(result.stdout.replace(b"\r\n", b"\n"))
    if result.returncode != 0:
        print(f"cp932_dump.exe failed under Wine (status {result.returncode})")
        return 1

    try:
        files = gen_tables.generate(dump)
    except gen_tables.DumpError as e:
        print(f"the platform no longer behaves as the converter assumes: {e}")
        return 1
    for name, text in files.items():
        (build / name).write_text(text, encoding="ascii", newline="\n")

    if args.write:
        for name, text in files.items():
            (TABLES / name).write_text(text, encoding="ascii", newline="\n")
        print(f"wrote {', '.join(files)} to {TABLES}")
        return 0
    if args.check:
        stale = []
        for name, text in files.items():
            checked_in = (TABLES / name).read_text(encoding="ascii")
            recorded = gen_tables.provenance_of(checked_in)
            print(f"{name}: checked in from {recorded or 'an unrecorded platform'}")
            if recorded is None:
                stale.append(name)
            print(f"{name}: regenerated under {gen_tables.provenance_of(text)}")
            # The tables must agree; the platform that made them may differ.
            if gen_tables.without_provenance(checked_in) != gen_tables.without_provenance(text):
                if name not in stale:
                    stale.append(name)
                diff = difflib.unified_diff(checked_in.splitlines(), text.splitlines(),
                                            f"checked in/{name}", f"regenerated/{name}",
                                            lineterm="", n=1)
                for line in list(diff)[:60]:
                    print(line)
        if stale:
            print(f"stale tables: {', '.join(stale)}; run tools/cp932/regenerate.py --build DIR --write")
            return 1
        print(f"{', '.join(files)}: the same as regenerated from the platform")
        for name, text in files.items():
            if gen_tables.provenance_of((TABLES / name).read_text(encoding="ascii")) != gen_tables.provenance_of(text):
                print(f"{name}: same tables from another platform; --write records this one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
