#!/usr/bin/env python3
"""The manual page tegamix(1) formats without a warning, names the project's
version, and has an entry for every function and command that
`tegamix --help` lists (a function as a .TP item under FILTERS, a command
as a subsection .SS "tegamix NAME ...") and names every option the help
shows. Each command's options, as the command itself reads them
(`tegamix NAME --list-options`), are all in its usage text and in its
subsection of the page, and its usage text names no option it does not read.

  check_manpage.py PAGE VERSION COMMAND...
"""
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from checking import check, exit_status, failures  # noqa: E402

page_path, version, command = sys.argv[1], sys.argv[2], sys.argv[3:]
page = open(page_path, encoding="utf-8").read()


p = subprocess.run(["groff", "-man", "-ww", "-z", page_path], capture_output=True, text=True)
check("groff formats the page without a warning: " + p.stderr.strip(), p.returncode == 0 and not p.stderr)
check("the page names tegamix " + version, re.search(r'^\.TH TEGAMIX 1 "[^"]*" "tegamix %s"' % re.escape(version),
                                                     page, re.M) is not None)

help_text = subprocess.run(command + ["--help"], capture_output=True, text=True).stdout
# Lines of the help's lists: two spaces, a name and its description (a
# function), or "tegamix NAME ..." (a command with arguments).
names = re.findall(r"^  ([a-z][a-z0-9_-]*)\s{2,}\S", help_text, re.M)
check("tegamix --help lists functions", len(names) >= 10)
names += re.findall(r"^  tegamix ([a-z][a-z0-9_-]*)", help_text, re.M)
entries = set(re.findall(r"^\.TP\n\.B (\S+)", page, re.M))
entries |= set(re.findall(r'^\.SS "?tegamix (\S+)', page, re.M))
for name in names:
    check("the page has an entry for " + name, name in entries)
for option in set(re.findall(r"(?<![\w-])(--[a-z][a-z0-9-]*)", help_text)) | {"--help", "--version"}:
    check("the page describes " + option, option.replace("-", r"\-") in page)
check("the page has the exit status", ".SH EXIT STATUS" in page)

# Options the tests use and users need not know.
HIDDEN = {"--structure", "--wait-ms", "--deadline-ms"}
for name in re.findall(r"^  tegamix ([a-z][a-z0-9_-]*)", help_text, re.M):
    p = subprocess.run(command + [name, "--list-options"], capture_output=True, text=True)
    accepted = set(p.stdout.split()) - HIDDEN
    check("tegamix %s --list-options lists its options" % name, p.returncode == 0)
    usage = subprocess.run(command + [name, "--help"], capture_output=True, text=True).stdout
    shown = set(re.findall(r"(?<![\w-])(--[a-z][a-z0-9-]*)", usage)) - {"--help"}
    m = re.search(r'^\.SS "?tegamix %s\b.*?(?=^\.S[SH] )' % re.escape(name), page, re.M | re.S)
    section = m.group(0) if m else ""
    check("the page has a subsection for " + name, m is not None)
    for option in sorted(accepted):
        check("tegamix %s --help names %s" % (name, option), option in shown)
        check("the page's %s names %s" % (name, option), option.replace("-", r"\-") in section)
    for option in sorted(shown - accepted):
        check("tegamix %s reads the %s its usage names" % (name, option), False)

print("manpage: %d entries checked, %d failed" % (len(names), len(failures)))
sys.exit(exit_status())
