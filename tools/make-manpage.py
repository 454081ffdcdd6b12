#!/usr/bin/env python3
"""Writes a program's manual page from its own usage text and the README.

The page is made at build time from what "<program> --help" prints and from
sections of the README, so the manual never says other things than --help
and the README do:
  SYNOPSIS      the usage lines of --help
  DESCRIPTION   the paragraphs of --help before its "Options:"
  OPTIONS       the option entries of --help's "Options:" (its remarks on
                the command line stay in --help: the README's sections say
                where settings and passwords go)
  ENVIRONMENT   --help's "Environment:" as it stands
  FILES         --help's "Where things go ...:" as it stands
  EXIT STATUS   --help's "Exit code: ..." paragraph
  then each README section named with --section (a "## " heading, with its
  "### " parts), in that order, under its heading in capitals.
The page is written compressed (gzip -9n: no name, no time stamp), as
Debian installs manual pages.

Usage: make-manpage.py [--readme README.md [--section HEADING]...] <program>
                       <name> <section> <summary> <output.gz> [see-also...]
"""

import gzip
import re
import subprocess
import sys


def escaped(text):
    """Text as roff shows it literally (without line-start handling)."""
    return text.replace("\\", "\\e").replace("-", "\\-")


def line_start(line):
    """A line of roff input that is never taken for a request."""
    if line.startswith((".", "'")):
        return "\\&" + line
    return line


def inline(text):
    """Markdown's inline code (`x`, in bold) and links, as roff."""
    out = []
    for i, part in enumerate(re.split(r"`([^`]*)`", text)):
        if i % 2:
            out.append("\\fB" + escaped(part) + "\\fR")
        else:
            part = re.sub(r"\[([^\]]*)\]\(([^)]*)\)", r"\1 (\2)", part)
            out.append(escaped(part))
    return "".join(out)


def verbatim(lines):
    """Lines shown as they are, unfilled."""
    page = [".nf"]
    page += [line_start(escaped(line)) for line in lines]
    page.append(".fi")
    return page


def table_cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def markdown(lines):
    """The roff of a README section's body (headings "###" and below,
    paragraphs, lists, tables and code blocks)."""
    page = []
    text = []  # the paragraph or list item being read, whole

    def flush():
        if text:
            page.extend(line_start(line) for line in inline("\n".join(text)).split("\n"))
            text.clear()

    i = 0
    while i < len(lines):
        line = lines[i]
        if re.match(r"\s*<!--.*-->\s*$", line):
            i += 1
            continue
        if not line.strip():
            flush()
            i += 1
            continue
        heading = re.match(r"#{3,}\s+(.*)", line)
        if heading:
            flush()
            page += [".SS " + line_start(inline(heading.group(1)))]
            i += 1
            continue
        if line.startswith("```"):
            flush()
            block = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                block.append(lines[i])
                i += 1
            i += 1
            page += [".PP", ".RS 4"] + verbatim(block) + [".RE"]
            continue
        if line.startswith("    ") and not text:
            block = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                block.append(lines[i][4:])
                i += 1
            while block and not block[-1].strip():
                block.pop()
            page += [".PP", ".RS 4"] + verbatim(block) + [".RE"]
            continue
        if line.startswith("|") and i + 1 < len(lines) and \
                re.match(r"\|[-| :]+\|?\s*$", lines[i + 1]):
            # A table: its headings once, then each row as a tagged
            # paragraph (the first cell the tag, each other cell a line).
            flush()
            headings = table_cells(line)
            page += [".PP", ", ".join("\\fI" + inline(h) + "\\fR" for h in headings) + ":"]
            i += 2
            while i < len(lines) and lines[i].startswith("|"):
                cells = table_cells(lines[i])
                page += [".TP", line_start(inline(cells[0]))]
                for n, cell in enumerate(cells[1:]):
                    if n:
                        page.append(".br")
                    page.append(line_start(inline(cell)))
                i += 1
            page.append(".PP")
            continue
        item = re.match(r"\s*[-*] (.*)", line)
        if item:
            flush()
            page.append(".IP \\(bu 2")
            text.append(item.group(1))
            i += 1
            continue
        if not text and (not page or page[-1] not in (".PP",) and not page[-1].startswith(".IP")):
            page.append(".PP")
        text.append(line.strip())
        i += 1
    flush()
    return page


def readme_section(readme, heading):
    """The lines of the README's "## heading" section, up to the next."""
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for at, line in enumerate(lines):
        if line.strip() == "## " + heading:
            end = at + 1
            while end < len(lines) and not re.match(r"#{1,2}\s", lines[end]):
                end += 1
            return lines[at + 1:end]
    sys.exit("make-manpage.py: %s has no section \"## %s\"" % (readme, heading))


def help_blocks(usage):
    """--help's text as its usage lines and its blocks (split at blank
    lines)."""
    lines = usage.rstrip("\n").split("\n")
    synopsis = []
    while lines and (lines[0].startswith("Usage: ") or (synopsis and lines[0].startswith(" "))):
        synopsis.append(lines.pop(0).replace("Usage: ", "", 1).strip())
    blocks = []
    for line in lines:
        if not line.strip():
            if blocks and blocks[-1]:
                blocks.append([])
            continue
        if not blocks:
            blocks.append([])
        blocks[-1].append(line)
    return synopsis, [b for b in blocks if b]


def main():
    arguments = sys.argv[1:]
    readme = None
    sections = []
    while arguments and arguments[0].startswith("--"):
        option = arguments.pop(0)
        if option == "--readme" and arguments:
            readme = arguments.pop(0)
        elif option == "--section" and arguments:
            sections.append(arguments.pop(0))
        else:
            sys.exit(__doc__)
    if len(arguments) < 5 or (sections and readme is None):
        sys.exit(__doc__)
    program, name, section, summary, output = arguments[:5]
    see_also = arguments[5:]
    usage = subprocess.run([program, "--help"], check=True, stdout=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=60).stdout.decode("utf-8")
    synopsis, blocks = help_blocks(usage)

    description, options, environment, files, exit_status = [], [], [], [], []
    for block in blocks:
        if block[0] == "Options:":
            options = [line for line in block[1:] if line.startswith(" ")]
        elif block[0] == "Environment:":
            environment = block[1:]
        elif block[0].startswith("Where things go"):
            files = block
        elif block[0].startswith("Exit code"):
            exit_status = block
        elif not options:
            description.append(block)

    page = [
        '.TH %s %s "" "Tessvale inventory agent" "Tessvale inventory agent"' % (name.upper(), section),
        # Names, paths and settings are never hyphenated nor spread.
        ".nh",
        ".ad l",
        ".SH NAME",
        "%s \\- %s" % (name, escaped(summary)),
        ".SH SYNOPSIS",
    ]
    for i, usage_line in enumerate(synopsis):
        if i:
            page.append(".br")
        page.append(line_start(escaped(usage_line)))
    page.append(".SH DESCRIPTION")
    for block in description:
        page += [".PP"] + [line_start(escaped(line)) for line in block]
    if options:
        page += [".SH OPTIONS"] + verbatim(options)
    if environment:
        page += [".SH ENVIRONMENT"] + verbatim(environment)
    if files:
        page += [".SH FILES"] + verbatim(files)
    if exit_status:
        page += [".SH EXIT STATUS"] + [line_start(escaped(line)) for line in exit_status]
    for heading in sections:
        page += [".SH " + line_start(escaped(heading.upper()))]
        page += markdown(readme_section(readme, heading))
    if see_also:
        page += [".SH SEE ALSO", ", ".join("\\fB%s\\fR(%s)" % tuple(s.split(":")) for s in see_also)]
    text = ("\n".join(page) + "\n").encode("utf-8")
    with open(output, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as out:
            out.write(text)


if __name__ == "__main__":
    main()
