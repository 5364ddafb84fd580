#!/usr/bin/env python3
"""The bash completion written from the command's option lists completes
each command's options and the command names, and the zsh one parses (when
zsh is there).

  check_completion.py BASH_FILE ZSH_FILE TEGAMIX
"""
import re
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from checking import check, exit_status  # noqa: E402

bash_file, zsh_file, command = sys.argv[1], sys.argv[2], sys.argv[3:]


def complete(*words):
    script = 'source "%s"; COMP_WORDS=(tegamix %s); COMP_CWORD=%d; _tegamix; printf "%%s\\n" "${COMPREPLY[@]}"' % (
        bash_file, " ".join("'%s'" % w for w in words), len(words))
    p = subprocess.run(["bash", "-c", script], capture_output=True, text=True)
    return p.stdout.split()


check("the bash completion parses", subprocess.run(["bash", "-n", bash_file]).returncode == 0)
check("a command name completes", complete("sendm") == ["sendmail"], str(complete("sendm")))
check("a function name completes", "subheader" in complete("subh"))
check("an option completes", complete("send", "--att") == ["--attach"], str(complete("send", "--att")))
help_text = subprocess.run(command + ["--help"], capture_output=True, text=True).stdout
for name in dict.fromkeys(re.findall(r"^  tegamix ([a-z][a-z0-9_-]*)", help_text, re.M)):
    listed = subprocess.run(command + [name, "--list-options"], capture_output=True, text=True).stdout.split()
    offered = complete(name, "-")
    for option in listed:
        if option in ("--wait-ms", "--structure", "--deadline-ms"):
            continue
        option = option[:-3] if option.endswith("...") else option
        check("tegamix %s offers %s" % (name, option), option in offered)
if shutil.which("zsh"):
    check("the zsh completion parses", subprocess.run(["zsh", "-n", zsh_file]).returncode == 0)
else:
    print("note: no zsh; its completion is not parsed")
sys.exit(exit_status())
