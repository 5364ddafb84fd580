#!/usr/bin/env python3
"""Runs cp932_vectors from the Linux build natively and from the Windows build
under Wine, and compares their lines: every input must give the same bytes.

Exits 77 (skipped) when the Windows program or Wine is not there.

Usage: compare.py --linux EXE --windows EXE --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys

SKIP = 77


def run(command, env=None):
    result = subprocess.run(command, stdout=subprocess.PIPE, env=env, check=False)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed with status {result.returncode}")
    return result.stdout.replace(b"\r\n", b"\n").decode("ascii").splitlines()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    wine = shutil.which("wine")
    if not args.windows or not os.path.isfile(args.windows):
        print(f"skipped: no Windows build of cp932_vectors at '{args.windows}'"
              " (configure with -DTEGAMIX_WIN_BUILD_DIR=<the mingw build>)")
        return SKIP
    if wine is None:
        print("skipped: wine is not installed")
        return SKIP

    os.makedirs(args.work, exist_ok=True)
    env = dict(os.environ)
    # Wine's ANSI code page is 932 only under a Japanese locale.
    env.update(LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", WINEDEBUG="-all")
    env.setdefault("WINEPREFIX", os.path.join(args.work, "wineprefix"))

    linux = run([args.linux])
    windows = run([wine, args.windows], env)
    with open(os.path.join(args.work, "vectors-linux.txt"), "w") as f:
        f.write("\n".join(linux) + "\n")
    with open(os.path.join(args.work, "vectors-windows.txt"), "w") as f:
        f.write("\n".join(windows) + "\n")

    if len(linux) != len(windows):
        print(f"the programs printed {len(linux)} and {len(windows)} lines")
        return 1
    differing = []
    for mine, theirs in zip(linux, windows):
        a, b = mine.split(" "), theirs.split(" ")
        if a[:2] != b[:2]:
            print(f"the programs ran different inputs: '{mine}' and '{theirs}'")
            return 1
        if a[2] != b[2]:
            differing.append((a[0], a[1], a[2], b[2]))
    counts = {}
    for line in linux:
        counts[line[0]] = counts.get(line[0], 0) + 1
    summary = ", ".join(f"{n} {'code page 932 -> UTF-8' if k == 'A' else 'UTF-8 -> code page 932'}"
                        for k, n in sorted(counts.items()))
    print(f"{len(linux)} inputs ({summary}): {len(differing)} differ")
    for kind, text, mine, theirs in differing[:50]:
        print(f"  {kind} {text}: linux {mine}, windows {theirs}")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
