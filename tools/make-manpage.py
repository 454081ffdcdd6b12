#!/usr/bin/env python3
"""Writes a program's manual page from its own usage text.

The page is made at build time from what "<program> --help" prints, so the
manual and --help never say different things: the usage lines become the
synopsis, the rest the description, verbatim.

Usage: make-manpage.py <program> <name> <section> <summary> <output> [see-also...]
"""

import subprocess
import sys


def escaped(line):
    """A line of text as roff shows it literally."""
    line = line.replace("\\", "\\e").replace("-", "\\-")
    # A line starting with "." or "'" would be a request.
    if line.startswith((".", "'")):
        line = "\\&" + line
    return line


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    program, name, section, summary, output = sys.argv[1:6]
    see_also = sys.argv[6:]
    usage = subprocess.run([program, "--help"], check=True, stdout=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=60).stdout.decode("utf-8")
    lines = usage.rstrip("\n").split("\n")
    synopsis = []
    while lines and (lines[0].startswith("Usage: ") or (synopsis and lines[0].startswith(" "))):
        synopsis.append(lines.pop(0).replace("Usage: ", "", 1).strip())
    while lines and not lines[0].strip():
        lines.pop(0)
    page = [
        '.TH %s %s "" "Tessvale inventory agent" "Tessvale inventory agent"' % (name.upper(), section),
        ".SH NAME",
        "%s \\- %s" % (name, escaped(summary)),
        ".SH SYNOPSIS",
    ]
    for i, usage_line in enumerate(synopsis):
        if i:
            page.append(".br")
        page.append(escaped(usage_line))
    page += [".SH DESCRIPTION", ".nf"]
    page += [escaped(line) for line in lines]
    page.append(".fi")
    if see_also:
        page += [".SH SEE ALSO", ", ".join("\\fB%s\\fR(%s)" % tuple(s.split(":")) for s in see_also)]
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(page) + "\n")


if __name__ == "__main__":
    main()
