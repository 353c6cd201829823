#!/usr/bin/env python3
"""Writes a program's manual page, gzipped, from what its --help says, so
that the page and the program never disagree.

  make-man.py PROGRAM OUT.1.gz VERSION [--commands]

With --commands the page also holds the --help of every command that the
program's --help lists under "Subcommands:".
"""
import gzip
import os
import re
import subprocess
import sys


def help_of(program, *args):
    done = subprocess.run([program, *args, "--help"], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        sys.exit("make-man.py: %s %s --help failed: %s" % (program, " ".join(args), done.stderr.strip()))
    # The program's own path as it was called is no part of the page.
    return done.stdout.replace(program, os.path.basename(program))


def roff(text):
    """Help text as no-fill roff: escapes kept literal, no line taken as a request."""
    lines = []
    for line in text.rstrip("\n").split("\n"):
        line = line.replace("\\", "\\e").replace("-", "\\-")
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return ".nf\n" + "\n".join(lines) + "\n.fi\n"


def commands_of(text):
    listed = text.split("Subcommands:\n", 1)[1] if "Subcommands:\n" in text else ""
    names = []
    for line in listed.split("\n"):
        if not line.strip():
            break
        m = re.match(r"^  ([a-z][a-z0-9-]*)\s", line)
        if m:
            names.append(m.group(1))
    return names


def page(program, version, with_commands):
    name = os.path.basename(program)
    text = help_of(program)
    summary = {
        "atlasmind": "inspect, drive and feed an Atlasmind component; check, import and draw area-info files",
        "AtlasmindComp": "host one Atlasmind RT-Component: a site's grid map and areas, persons counted into them",
        "TrackerComp": "a simulated person tracker component that walks persons through a site",
    }.get(name, name)
    out = ['.TH %s 1 "" "Atlasmind %s" "User Commands"\n' % (name.upper(), version),
           ".SH NAME\n%s \\- %s\n" % (name, summary.replace("-", "\\-")),
           ".SH DESCRIPTION\n", roff(text)]
    if with_commands:
        out.append(".SH COMMANDS\n")
        for command in commands_of(text):
            out.append('.SS "%s"\n' % command)
            out.append(roff(help_of(program, command)))
    others = [p for p in ("atlasmind", "AtlasmindComp", "TrackerComp") if p != name]
    out.append(".SH SEE ALSO\n" + ",\n".join(".BR %s (1)" % p for p in others) + "\n")
    return "".join(out)


def main():
    args = [a for a in sys.argv[1:] if a != "--commands"]
    if len(args) != 3:
        sys.exit(__doc__)
    program, target, version = args
    text = page(program, version, "--commands" in sys.argv)
    # No name and no time in the gzip header: the same page gives the same bytes.
    with open(target, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as z:
            z.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
