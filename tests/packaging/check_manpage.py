#!/usr/bin/env python3
"""The manual page tegamix(1) formats without a warning, names the project's
version, and has an entry for every function and command that
`tegamix --help` lists (a function as a .TP item under FILTERS, a command
as a subsection .SS "tegamix NAME ...") and names every option the help
shows. Each command's options, as the command itself reads them
(`tegamix NAME --list-options`), are all in its usage text and in its
subsection of the page, and its usage text names no option it does not read.
The synopses of the README, of the page and of `tegamix --help` name no
option the command does not read, and the README and the page name every key
of the accounts file and no other.

  check_manpage.py PAGE VERSION README ACCOUNT_SOURCE COMMAND...
"""
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from checking import check, exit_status, failures  # noqa: E402

page_path, version, readme_path, account_source, command = (sys.argv[1], sys.argv[2], sys.argv[3],
                                                             sys.argv[4], sys.argv[5:])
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


def in_text(option, text):
    """Whether plain text (a usage, the README) names the option: "--to",
    "-t", "--" as words, "-o..." (a prefix with its value joined) as -oNAME."""
    if option.endswith("..."):
        return re.search(r"(?<![\w-])%s[A-Z]" % re.escape(option[:-3]), text) is not None
    return re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(option), text) is not None


def in_page(option, text):
    """The same in the page's source, where a dash is written \\-."""
    if option.endswith("..."):
        return (option[:-3].replace("-", r"\-")) in text
    return re.search(r"(?<!\\-)%s(?![\w\\])" % re.escape(option.replace("-", r"\-")), text) is not None


def long_options(text):
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z0-9-]*)", text))


def page_options(text):
    return set(o.replace(r"\-", "-") for o in re.findall(r"(?<![\w\\-])((?:\\-){2}[a-z][a-z0-9\\-]*[a-z0-9])", text))


# Options the tests use and users need not know.
HIDDEN = {"--structure", "--wait-ms", "--deadline-ms"}
readme = open(readme_path, encoding="utf-8").read()
readme_synopsis = re.search(r"## The tegamix command\n\n```sh\n(.*?)```", readme, re.S)
check("the README has the command's synopsis", readme_synopsis is not None)
readme_synopsis = readme_synopsis.group(1) if readme_synopsis else ""
page_synopsis = re.search(r"^\.SH SYNOPSIS\n(.*?)^\.SH ", page, re.M | re.S)
page_synopsis = page_synopsis.group(1) if page_synopsis else ""
for name in re.findall(r"^  tegamix ([a-z][a-z0-9_-]*)", help_text, re.M):
    p = subprocess.run(command + [name, "--list-options"], capture_output=True, text=True)
    accepted = set(p.stdout.split()) - HIDDEN
    check("tegamix %s --list-options lists its options" % name, p.returncode == 0)
    usage = subprocess.run(command + [name, "--help"], capture_output=True, text=True).stdout
    shown = long_options(usage) - {"--help"}
    m = re.search(r'^\.SS "?tegamix %s\b.*?(?=^\.S[SH] )' % re.escape(name), page, re.M | re.S)
    section = m.group(0) if m else ""
    check("the page has a subsection for " + name, m is not None)
    for option in sorted(accepted):
        check("tegamix %s --help names %s" % (name, option), in_text(option, usage))
        check("the page's %s names %s" % (name, option), in_page(option, section))
    for option in sorted(shown - accepted):
        check("tegamix %s reads the %s its usage names" % (name, option), False)
    # The synopses of the README, of the page and of tegamix --help name only
    # what the command reads.
    lines = re.findall(r"^tegamix %s .*(?:\\\n .*)*" % re.escape(name), readme_synopsis, re.M)
    check("the README's synopsis has tegamix " + name, lines != [])
    for option in sorted(long_options("\n".join(lines)) - accepted):
        check("the README's synopsis of %s: tegamix %s reads %s" % (name, name, option), False)
    blocks = re.findall(r"^\.B tegamix %s\n(.*?)(?=^\.br|\Z)" % re.escape(name), page_synopsis, re.M | re.S)
    check("the page's SYNOPSIS has tegamix " + name, blocks != [])
    for option in sorted(page_options("\n".join(blocks)) - accepted):
        check("the page's SYNOPSIS of %s: tegamix %s reads %s" % (name, name, option), False)
    own = re.findall(r"^  tegamix %s .*\n(?:^ {10,}.*\n)*" % re.escape(name), help_text, re.M)
    for option in sorted(long_options("".join(own)) - accepted):
        check("tegamix --help's synopsis of %s: tegamix %s reads %s" % (name, name, option), False)
check("the page's SYNOPSIS writes HOST[:PORT], never HOST:PORT alone for a server",
      "HOST:PORT" not in page_synopsis.replace("\\fI", "").replace("\\fR", "") or
      re.search(r"\\-\\-(smtp|pop3|imap)\n\.I HOST:PORT", page_synopsis) is None)

# The accounts file's keys: the ones the command reads, in the README and in
# the page alike.
keys = re.search(r"keys\[\] = \{(.*?)\};", open(account_source, encoding="utf-8").read(), re.S)
keys = re.findall(r'"([a-z0-9-]+)"', keys.group(1)) if keys else []
check("the accounts file's keys are found in the source", len(keys) >= 10)
keys_text = re.search(r"the keys are (.*?)\.\s", readme, re.S)
# Without the values in parentheses: "`tls` (`yes`, `starttls`, `auto`)".
keys_text = re.sub(r"\([^)]*\)", "", keys_text.group(1)) if keys_text else ""
readme_keys = set(re.findall(r"`([a-z0-9-]+)`", keys_text))
check("the README lists the accounts keys", readme_keys != set())
for key in keys:
    check("the README names the accounts key " + key, key in readme_keys)
    check("the page names the accounts key " + key, key.replace("-", r"\-") in page)
for key in sorted(readme_keys - set(keys)):
    check("the README's accounts key %s is one the command reads" % key, False)

print("manpage: %d entries checked, %d failed" % (len(names), len(failures)))
sys.exit(exit_status())
