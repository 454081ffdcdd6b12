#!/usr/bin/env python3
"""The Debian packages of the installation, read from this machine's package
database (where `make test` installed them all):

- what `make install` and `make run` install (tools/install-deps without a
  list's name) brings, with every package it depends on, nothing that starts
  a service at boot (a systemd service or socket the multi-user, graphical
  or sockets target wants, or an init script of runlevels 2 to 5), while
  what `make test` installs does (its servers: the check sees one);
- the README's list of the packages a machine to inventory needs
  (<!-- list: runtime-packages -->) names the package of every library that
  an installed program or library of the build needs (the sanitizers'
  runtime of a test build aside).

Usage: packages.py <source> <build>
Exit code 77: skipped (no package database).
"""

import configparser
import glob
import os
import re
import subprocess
import sys

SKIP = 77
BOOT_TARGETS = ("multi-user.target", "graphical.target", "sockets.target", "default.target")
UNIT = re.compile(r"^(/usr)?/lib/systemd/system/[^/]+\.(service|socket)$")
# The agent's own libraries, and the sanitizers' runtime a test build links.
OWN = re.compile(r"^lib(wy[a-z0-9]*|vrdcmn|uploader)\.so$|^lib(asan|ubsan|lsan)\.so")


def run(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          check=False)


def listed(source, *words):
    result = run([os.path.join(source, "tools", "install-deps"), "--print"] + list(words))
    if result.returncode != 0:
        sys.exit("FAILED: tools/install-deps --print %s: %s" % (" ".join(words), result.stderr))
    return result.stdout.split()


def closure(packages):
    """The packages and everything they depend on, as installed here."""
    result = run(["apt-cache", "depends", "--recurse", "--installed", "--no-recommends",
                  "--no-suggests", "--no-conflicts", "--no-breaks", "--no-replaces",
                  "--no-enhances"] + packages)
    names = {line.strip() for line in result.stdout.splitlines()
             if line and not line.startswith(" ") and not line.startswith("<")}
    return sorted(names)


def files_of(package):
    for name in (package, package + ":amd64", package + ":all"):
        path = "/var/lib/dpkg/info/%s.list" % name
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read().split("\n")
    return []


def starts_at_boot(path):
    if path.startswith("/etc/init.d/"):
        try:
            text = open(path, encoding="utf-8", errors="replace").read()
        except OSError:
            return False
        match = re.search(r"^#\s*Default-Start:(.*)$", text, re.M)
        return bool(match and set(match.group(1).split()) & {"2", "3", "4", "5"})
    if UNIT.match(path):
        unit = configparser.ConfigParser(strict=False, interpolation=None)
        try:
            unit.read(path, encoding="utf-8")
        except (configparser.Error, OSError):
            return False
        wanted = " ".join(unit.get("Install", key, fallback="")
                          for key in ("WantedBy", "RequiredBy"))
        return any(target in wanted.split() for target in BOOT_TARGETS)
    return False


def services(packages):
    found = []
    for package in closure(packages):
        for path in files_of(package):
            if (path.startswith("/etc/init.d/") or UNIT.match(path)) and starts_at_boot(path):
                found.append("%s (%s)" % (package, path))
    return found


def readme_runtime_packages(source):
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"<!-- list: runtime-packages -->\n((?:\|.*\n)+)", text)
    if not match:
        sys.exit("FAILED: the README has no table marked <!-- list: runtime-packages -->")
    names = set()
    for row in match.group(1).splitlines()[2:]:
        names.update(re.findall(r"`([^`]+)`", row.split("|")[1]))
    return names


def needed_packages(build):
    """The package of each outside library that an installed program or
    library of the build needs, by library."""
    files = [os.path.join(build, "bin", name) for name in ("wytrack", "wyrecord")]
    files += glob.glob(os.path.join(build, "bin", "*.so"))
    files += glob.glob(os.path.join(build, "Common", "*.so"))
    needed = set()
    for path in files:
        for line in run(["readelf", "-d", "-W", path]).stdout.splitlines():
            match = re.search(r"\(NEEDED\).*\[(.*)\]", line)
            if match and not OWN.match(match.group(1)):
                needed.add(match.group(1))
    cache = run(["ldconfig", "-p"]).stdout
    packages = {}
    for library in sorted(needed):
        match = re.search(r"^\s*%s \(libc6,x86-64[^)]*\) => (\S+)$" % re.escape(library), cache, re.M)
        if not match:
            packages[library] = None
            continue
        path = os.path.realpath(match.group(1))
        owner = None
        for candidate in (match.group(1), path, path.replace("/usr/lib/", "/lib/", 1)):
            result = run(["dpkg-query", "-S", candidate])
            if result.returncode == 0:
                owner = result.stdout.split(":")[0]
                break
        packages[library] = owner
    return packages


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, build = sys.argv[1:]
    if not os.path.isdir("/var/lib/dpkg/info"):
        print("SKIPPED: no Debian package database here")
        sys.exit(SKIP)
    failures = []

    installed = services(listed(source))
    if installed:
        failures.append("make install brings packages that start a service at boot:\n  " +
                        "\n  ".join(installed))
    if not services(listed(source, "test")):
        failures.append("no package of make test's list starts a service at boot: the check "
                        "sees none")

    named = readme_runtime_packages(source)
    for library, package in sorted(needed_packages(build).items()):
        if package is None:
            failures.append("%s, which the build needs, belongs to no package here" % library)
        elif package not in named:
            failures.append("the README's list of the packages a machine to inventory needs "
                            "lacks %s (of %s)" % (package, library))
    for failure in failures:
        print("FAILED: " + failure)
    if failures:
        sys.exit(1)
    print("PASSED")


if __name__ == "__main__":
    main()
