#!/usr/bin/env python3
"""Checks that the header, the export list, the generated .def and version
script and the built artefact agree on what the library exports.

The header declares all 32 functions and res/exports.txt lists the same 32,
those not built yet marked "pending". The DLL must export exactly the built
names at their ordinals (ASCII order over all 32 names, from 1), every
second name on its entry point, and import only system DLLs. The shared
object must export exactly the built names.
"""
import argparse
import os
import re
import subprocess
import sys

# Binutils speak the locale; their output is parsed here.
C_LOCALE = dict(os.environ, LC_ALL="C")

SYSTEM_DLLS = {"KERNEL32.dll", "USER32.dll", "WS2_32.dll", "msvcrt.dll"}


def header_names(path):
    text = open(path, encoding="ascii").read()
    return re.findall(r"TEGAMIX_API\s+[\w\s\*]*?TEGAMIX_CALL\s+(\w+)\s*\(", text)


def listed_names(path):
    """Returns ({name: entry point}, [built names]) from the export list."""
    entry, built = {}, []
    for line in open(path, encoding="ascii"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        m = re.fullmatch(r"(\w+)(?:\s*=\s*(\w+))?(\s+pending)?", line)
        if not m:
            raise SystemExit("FAIL: cannot read the export list line %r" % line)
        entry[m.group(1)] = m.group(2) or m.group(1)
        if not m.group(3):
            built.append(m.group(1))
    return entry, built


def def_entries(path):
    entries = {}
    for line in open(path, encoding="ascii"):
        m = re.match(r"\s+(\w+)(?:\s*=\s*(\w+))?\s+@(\d+)\s*$", line)
        if m:
            entries[m.group(1)] = (int(m.group(3)), m.group(2) or m.group(1))
    return entries


def map_names(path):
    text = open(path, encoding="ascii").read()
    glob = text.split("global:")[1].split("local:")[0]
    return re.findall(r"(\w+);", glob)


def fail(msg):
    print("FAIL: " + msg)
    return 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--header", required=True)
    ap.add_argument("--list", required=True)
    ap.add_argument("--def", dest="deffile", required=True)
    ap.add_argument("--map", required=True)
    ap.add_argument("--so")
    ap.add_argument("--dll")
    ap.add_argument("--objdump", default="objdump")
    a = ap.parse_args()

    errors = 0
    all_names = header_names(a.header)
    if len(all_names) != 32 or len(set(all_names)) != 32:
        errors += fail("header declares %d names, expected 32 distinct" % len(all_names))
    entry_of, built = listed_names(a.list)
    if set(entry_of) != set(all_names):
        errors += fail("export list and header differ: %s" % sorted(set(entry_of) ^ set(all_names)))
    ordinal = {n: i + 1 for i, n in enumerate(sorted(entry_of, key=lambda s: s.encode()))}
    if entry_of.get("jis64_decode") != "subheader":
        errors += fail("jis64_decode is not listed as a second name of subheader")
    for name in built:
        if entry_of[name] not in built:
            errors += fail("%s is built but its entry point %s is not" % (name, entry_of[name]))

    entries = def_entries(a.deffile)
    if set(entries) != set(built):
        errors += fail(".def names differ: %s" % sorted(set(entries) ^ set(built)))
    for name, (ord_, target) in entries.items():
        if ord_ != ordinal.get(name):
            errors += fail("%s has ordinal %d in .def, expected %s" % (name, ord_, ordinal.get(name)))
        want_target = entry_of.get(name)
        if target != want_target:
            errors += fail("%s points at %s in .def" % (name, target))
    if set(map_names(a.map)) != set(built):
        errors += fail("version script names differ: %s" % sorted(set(map_names(a.map)) ^ set(built)))

    if a.so:
        out = subprocess.run(["nm", "-D", "--defined-only", a.so], capture_output=True, text=True, check=True, env=C_LOCALE).stdout
        syms = {}
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 3:
                syms[parts[2]] = parts[0]
        if set(syms) != set(built):
            errors += fail("libtegamix.so exports differ: %s" % sorted(set(syms) ^ set(built)))
        for name in built:
            if name in syms and syms.get(entry_of[name]) != syms[name]:
                errors += fail("%s and %s differ in address" % (name, entry_of[name]))
        soname = subprocess.run(["objdump", "-p", a.so], capture_output=True, text=True, check=True, env=C_LOCALE).stdout
        if not re.search(r"SONAME\s+libtegamix\.so\.\d+", soname):
            errors += fail("no SONAME libtegamix.so.N")

    if a.dll:
        out = subprocess.run([a.objdump, "-p", a.dll], capture_output=True, text=True, check=True, env=C_LOCALE).stdout
        base = int(re.search(r"Ordinal Base\s+(\d+)", out).group(1))
        # Export Address Table: "[   4] +base[   5] 1d40 Export RVA"
        rva = {}
        for m in re.finditer(r"\[\s*(\d+)\]\s+\+base\[\s*(\d+)\]\s+([0-9a-f]+)\s+Export RVA", out):
            rva[int(m.group(2))] = m.group(3)
        names = {}
        table = out.split("[Ordinal/Name Pointer] Table")[1].split("\n\n")[0]
        for m in re.finditer(r"\[\s*(\d+)\]\s+(\w+)", table):
            names[m.group(2)] = int(m.group(1)) + base
        if set(names) != set(built):
            errors += fail("tegamix.dll exports differ: %s" % sorted(set(names) ^ set(built)))
        for name, ord_ in names.items():
            if ord_ != ordinal.get(name):
                errors += fail("tegamix.dll: %s at ordinal %d, expected %s" % (name, ord_, ordinal.get(name)))
        for name in built:
            if entry_of[name] != name and name in names and entry_of[name] in names and \
                    rva.get(names[name]) != rva.get(names[entry_of[name]]):
                errors += fail("tegamix.dll: %s and %s are not one entry point" % (name, entry_of[name]))
        dlls = set(re.findall(r"DLL Name:\s+(\S+)", out))
        if not dlls <= SYSTEM_DLLS:
            errors += fail("tegamix.dll imports non-system DLLs: %s" % sorted(dlls - SYSTEM_DLLS))
        print("imports: %s" % sorted(dlls))

    pending = sorted(set(entry_of) - set(built))
    print("checked %d exported names; %d pending: %s" % (len(built), len(pending), " ".join(pending)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
