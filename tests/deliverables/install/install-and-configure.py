#!/usr/bin/env python3
"""The README's "Install and schedule" and "Configure" sections, followed as
written on the live machine.

In a mount namespace of the test's own (so nothing of the real machine's
/var/lib, /run, /opt, /srv, /root or /tmp is touched), the build is
installed into /opt/tessvale as `make install` does it (`cmake --install`,
which records the installation with wyrecord), the build folder is hidden,
the installed service and timer go through `systemd-analyze verify` where
it exists, and each block of the README marked `<!-- test: NAME -->` runs
word for word, but for the test servers' addresses and ports in place of
the examples' ones, against the Apache WebDAV and pyftpdlib test servers.
Each worked example must deliver a whole inventory where its location
says. Last, `make uninstall`'s step takes the installation away again.

Usage: install-and-configure.py <source> <build> <servers> <cmake>
Exit code 77: skipped (not root, or no mount namespace), with the reason.
"""

import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
PREFIX = "/opt/tessvale"


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def server_state(servers, kind):
    state = {}
    with open(os.path.join(servers, kind, "state")) as f:
        for line in f:
            name, _, value = line.strip().partition("=")
            state[name] = value
    return state


def readme_blocks(readme):
    """The fenced blocks of the README marked <!-- test: NAME -->, by name."""
    blocks = {}
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    for match in re.finditer(r"<!-- test: ([a-z-]+) -->\n```[a-z]*\n(.*?)```", text, re.S):
        blocks[match.group(1)] = match.group(2)
    return blocks


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=240, **kwargs)


def run_block(name, block, replacements, stdin=""):
    for example, actual in replacements.items():
        if example not in block:
            fail("the README's block %s no longer names %s" % (name, example))
        block = block.replace(example, actual)
    result = run(["bash", "-euo", "pipefail", "-c", block], input=stdin)
    print("--- block %s (exit code %d):\n%s" % (name, result.returncode, result.stdout))
    if result.returncode != 0:
        fail("the README's block %s ended with exit code %d; the log's end:\n%s" %
             (name, result.returncode, log_end()))
    return result.stdout


def server_folder(parent, name):
    """A fresh folder below parent that the server (whose account owns
    parent) can write in."""
    folder = os.path.join(parent, name)
    os.makedirs(folder)
    owner = os.stat(parent)
    os.chown(folder, owner.st_uid, owner.st_gid)
    return folder


def log_end():
    try:
        with open("/var/lib/tessvale/temp/Tessvale/tracker.log", errors="replace") as f:
            return f.read()[-6000:]
    except OSError as error:
        return str(error)


def inventories_in(folder):
    return sorted(glob.glob(os.path.join(folder, "**", "*.wyi.gz"), recursive=True))


def check_delivered(name, folder):
    files = inventories_in(folder)
    if len(files) != 1:
        fail("%s: %d inventories in %s, not one\n%s" % (name, len(files), folder, log_end()))
    with gzip.open(files[0]) as f:
        document = f.read()
    if b"<Inventory" not in document or not document.rstrip().endswith(b"</Inventory>"):
        fail("%s: %s is no whole inventory" % (name, files[0]))
    print("%s: delivered %s" % (name, files[0]))


def mount(*arguments):
    result = run(["mount"] + list(arguments))
    if result.returncode != 0:
        fail("mount %s: %s" % (" ".join(arguments), result.stdout))


def inside(source, build, servers, cmake):
    # Fresh file systems over what the install and the runs write. The
    # checkout, the build and the servers' folders are held in /run first,
    # and bound back where a fresh file system covers them (a checkout
    # below /tmp).
    if run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/run"]).returncode != 0:
        print("SKIPPED: no file system can be mounted here")
        sys.exit(SKIP)
    # A server's folder is a link to its real one below the system's
    # temporary folder (tests/servers/serverlib.py): the real one is held.
    keep = {"source": source, "build": build}
    for kind in ("apache", "pyftpd"):
        keep[kind] = os.path.realpath(os.path.join(servers, kind))
    for name, folder in keep.items():
        os.makedirs("/run/wy-keep/" + name)
        mount("--bind", folder, "/run/wy-keep/" + name)
    for folder in ("/tmp", "/var/lib", "/root", "/opt", "/srv"):
        if not os.path.isdir(folder):
            os.makedirs(folder)
        mode = "1777" if folder == "/tmp" else "0700" if folder == "/root" else "0755"
        mount("-t", "tmpfs", "-o", "mode=" + mode, "tmpfs", folder)
    for name in ("source", "build"):
        folder = keep[name]
        if not os.path.isdir(folder):
            os.makedirs(folder)
            mount("--bind", "/run/wy-keep/" + name, folder)
    os.makedirs("/run/lock", mode=0o1777)
    os.chmod("/run/lock", 0o1777)
    servers = "/run/wy-keep"

    # The install step, as `make install` runs it: without DESTDIR, as
    # root, it ends by recording the installed folder.
    environment = dict(os.environ)
    environment.pop("DESTDIR", None)
    result = run([cmake, "--install", build, "--prefix", PREFIX], env=environment)
    print(result.stdout)
    if result.returncode != 0:
        fail("cmake --install ended with exit code %d" % result.returncode)
    try:
        hive = open("/var/lib/tessvale/registry/HKLM.reg", encoding="utf-8",
                    errors="replace").read()
    except OSError as error:
        fail("the installation was not recorded: %s" % error)
    if '"QXMRInstallDir"="%s/bin/"' % PREFIX not in hive:
        fail("the installation was not recorded:\n" + hive)
    for path in ("bin/wytrack", "bin/wyrecord", "bin/libwyos.so", "bin/libvrdcmn.so",
                 "bin/common/allcat.cat", "Common/libuploader.so", "share/man/man1/wytrack.1",
                 "share/man/man8/wyrecord.8", "lib/systemd/system/tessvale-inventory.service",
                 "lib/systemd/system/tessvale-inventory.timer",
                 "share/tessvale/tessvale-inventory.cron"):
        if not os.path.exists(os.path.join(PREFIX, path)):
            fail("the installation lacks " + path)
    manifest = open(os.path.join(build, "install_manifest.txt")).read()

    # Nothing of the build folder is within reach from here on, where it
    # is and where the checkout holds it.
    places = [build]
    if build.startswith(source + "/"):
        places.append("/run/wy-keep/source" + build[len(source):])
    for place in places:
        if run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", place]).returncode != 0:
            fail("cannot hide the build folder at " + place)
    if (run(["umount", "-l", "/run/wy-keep/build"]).returncode != 0 or
            any(os.path.exists(os.path.join(place, "bin")) for place in places)):
        fail("cannot hide the build folder")

    # The service and the cron line run the installed program.
    units = [os.path.join(PREFIX, "lib/systemd/system/tessvale-inventory." + kind)
             for kind in ("service", "timer")]
    for unit in units[:1] + [os.path.join(PREFIX, "share/tessvale/tessvale-inventory.cron")]:
        text = open(unit).read()
        if PREFIX + "/bin/wytrack" not in text:
            fail(unit + " does not run " + PREFIX + "/bin/wytrack")
    analyze = shutil.which("systemd-analyze")
    if analyze is None:
        print("systemd-analyze is not installed: the units are not verified")
    else:
        result = run([analyze, "verify"] + units)
        print(result.stdout)
        if result.returncode != 0 or result.stdout.strip():
            fail("systemd-analyze verify does not accept the units")

    blocks = readme_blocks("/run/wy-keep/source/README.md")
    for name in ("credentials", "webdav", "ftp", "folder", "password-check"):
        if name not in blocks:
            fail("the README has no block marked <!-- test: %s -->" % name)
    apache = server_state(servers, "apache")["http"]
    ftp = server_state(servers, "pyftpd")["ftp"]
    ftp_password = open(os.path.join(servers, "pyftpd", "password")).read().strip()
    tag = "readme-%d" % os.getpid()

    # WebDAV: Apache's folder that asks for Basic authentication.
    run_block("credentials", blocks["credentials"], {},
              "http://127.0.0.1:%s\nuploader\ns3cret pass\n" % apache)
    webdav = server_folder(os.path.join(servers, "apache", "htdocs", "basic"), tag)
    run_block("webdav", blocks["webdav"],
              {"https://inventory.example/in/": "http://127.0.0.1:%s/basic/%s/" % (apache, tag)})
    check_delivered("webdav", webdav)
    # The password stays where only root reads it: no warning of one
    # other accounts could read.
    log = open("/var/lib/tessvale/temp/Tessvale/tracker.log", errors="replace").read()
    if "other accounts can read" in log or "every account can read" in log:
        fail("the run warns of a password others can read:\n" + log[-4000:])
    output = run_block("password-check", blocks["password-check"], {})
    if "-rw-------" not in output:
        fail("the credentials file is not kept 0600")

    # FTP: pyftpdlib's account, its password in a credentials file made by
    # the same recipe.
    run_block("credentials", blocks["credentials"], {},
              "ftp://127.0.0.1:%s\nwyup\n%s\n" % (ftp, ftp_password))
    ftp_folder = server_folder(os.path.join(servers, "pyftpd", "root"), tag)
    run_block("ftp", blocks["ftp"],
              {"ftp://inventory.example/in/": "ftp://127.0.0.1:%s/%s/" % (ftp, tag)})
    check_delivered("ftp", ftp_folder)

    # A folder: word for word, /srv being the test's own.
    run_block("folder", blocks["folder"], {})
    check_delivered("folder", "/srv/inventories")

    # `make uninstall`'s step removes the installation, and nothing above it.
    manifest_copy = tempfile.NamedTemporaryFile("w", delete=False)
    manifest_copy.write(manifest)
    manifest_copy.close()
    result = run([cmake, "-DMANIFEST=" + manifest_copy.name, "-DROOT=" + PREFIX, "-P",
                  "/run/wy-keep/source/packaging/Uninstall.cmake"])
    print(result.stdout)
    if result.returncode != 0 or os.path.exists(PREFIX) or not os.path.isdir("/opt"):
        fail("the uninstall step left %s or took /opt" % PREFIX)
    for folder in (webdav, ftp_folder):
        shutil.rmtree(folder, ignore_errors=True)
    print("PASSED")


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "--inside":
        inside(*sys.argv[2:])
        return
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    if os.geteuid() != 0:
        print("SKIPPED: the install into /opt/tessvale and the live runs need root")
        sys.exit(SKIP)
    source, build, servers, cmake = (os.path.realpath(a) for a in sys.argv[1:])
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if probe.returncode != 0:
        print("SKIPPED: no mount namespace: " + probe.stdout.strip())
        sys.exit(SKIP)
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                             os.path.abspath(__file__), "--inside", source, build, servers, cmake])
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
