#!/usr/bin/env python3
"""The run paths of the programs and libraries: the loader looks for a
library in each folder of an ELF file's run path (DT_RUNPATH, DT_RPATH)
before the system's, and takes an empty or relative folder as one below the
current folder, which any account may choose. So no ELF file below the
folders given has such an entry ($ORIGIN, the file's own folder, is
fine), and each program named with --program, started in a folder that
holds a library named as one it needs (a libexpat.so.1 that says so on its
standard error when it is loaded: --library), does what it does elsewhere
and never loads that library.

Usage: run-paths.py [--library <lib> (--program <file> <argument>)...] <folder>...
"""

import os
import shutil
import subprocess
import sys
import tempfile

ELF_MAGIC = b"\x7fELF"
# e_type: executables and shared objects have run paths.
LINKED_TYPES = (2, 3)
FAKE_SAYS = b"wy-fake-library"


def elf_files(folder):
    for parent, folders, names in os.walk(folder):
        folders.sort()
        for name in sorted(names):
            path = os.path.join(parent, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                head = f.read(18)
            if len(head) == 18 and head[:4] == ELF_MAGIC and \
                    int.from_bytes(head[16:18], "little" if head[5] == 1 else "big") in LINKED_TYPES:
                yield path


def run_path_entries(path):
    """The entries of the file's DT_RUNPATH and DT_RPATH, as readelf reads
    them (a dynamic entry's text in brackets)."""
    out = subprocess.run(["readelf", "-d", "-W", path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=False).stdout.decode("utf-8", "replace")
    entries = []
    for line in out.splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            text = line[line.index("[") + 1:line.rindex("]")]
            entries += text.split(":")
    return entries


def unsafe_entries(entries):
    return [e for e in entries
            if not e.startswith("/") and not e.startswith("$ORIGIN") and not e.startswith("${ORIGIN}")]


def check_files(folders):
    failures = []
    count = 0
    for folder in folders:
        for path in elf_files(folder):
            count += 1
            bad = unsafe_entries(run_path_entries(path))
            if bad:
                failures.append("%s: run path entries %s (the current folder's, or one below it)"
                                % (path, ", ".join(repr(e) for e in bad)))
    if count == 0:
        failures.append("no program or library below " + ", ".join(folders))
    print("%d programs and libraries checked" % count)
    return failures


def check_programs(library, programs):
    failures = []
    for program, argument in programs:
        elsewhere = subprocess.run([program, argument], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(library, os.path.join(folder, "libexpat.so.1"))
            here = subprocess.run([program, argument], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60,
                                  cwd=folder)
        if FAKE_SAYS in here.stderr or here.returncode != elsewhere.returncode or \
                here.stdout != elsewhere.stdout:
            failures.append("%s %s in a folder holding a libexpat.so.1 loaded it or did "
                            "otherwise (exit code %d, elsewhere %d):\n%s" %
                            (program, argument, here.returncode, elsewhere.returncode,
                             here.stderr.decode("utf-8", "replace")))
    return failures


def main():
    arguments = sys.argv[1:]
    library = None
    programs = []
    while arguments and arguments[0].startswith("--"):
        option = arguments.pop(0)
        if option == "--library" and arguments:
            library = arguments.pop(0)
        elif option == "--program" and len(arguments) >= 2:
            programs.append((os.path.abspath(arguments.pop(0)), arguments.pop(0)))
        else:
            sys.exit(__doc__)
    if not arguments or (programs and library is None):
        sys.exit(__doc__)
    failures = check_files(arguments) + check_programs(library, programs)
    for failure in failures:
        print("FAILED: " + failure)
    if failures:
        sys.exit(1)
    print("PASSED")


if __name__ == "__main__":
    main()
