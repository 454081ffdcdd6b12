#!/usr/bin/env python3
"""The README's "Install and schedule" and "Configure" sections, followed as
written on the live machine.

In a mount namespace of the test's own (fresh file systems over /var/lib,
/run, /opt, /srv, /root, /tmp, /etc/cron.d, /etc/systemd/system and the
system's CA folder, an overlay over /usr, so nothing of the real machine
changes), under umask 000:

- `make install` as the README gives it installs the build (the test build,
  through an overlay that keeps it as it is) into /opt/tessvale: every
  folder 0755, every program and library 0755, everything else 0644;
  `make install DESTDIR=/tmp/stage` stages a tree with a manifest of its
  own, and `make uninstall DESTDIR=/tmp/stage` takes it away again without
  touching the live installation;
- the build folder is hidden; the installed programs' run paths lead to no
  folder below the current one and find the libraries without /proc (where
  the program then says that /proc is not mounted); the service and timer
  pass `systemd-analyze verify`;
- each block of the README marked `<!-- test: NAME -->` runs word for word,
  but for the test servers' addresses in place of `inventory.example`: the
  credentials file, WebDAV over HTTPS (Apache's certificate from the tests'
  CA, without a revocation point, the CA in the system's store), FTP
  (pyftpdlib), a folder, the manual page, the cron line as cron runs it
  (/bin/sh with cron's environment; sleep is a stand-in that says how long
  it was asked to wait), the `systemctl` blocks in a container booted with
  systemd-nspawn where one can run (else links as `systemctl enable` makes
  them), the uninstall (which first refuses while the cron line is there,
  or, run as another account, while the timer is enabled; it stops the
  timer and takes its links away) and the purge;
- `make install PREFIX=/usr/local` and `PREFIX=/usr` give Debian's layout, run
  from their links in bin/, and uninstall to the tree as it was;
  `make install-strip PREFIX=/usr DESTDIR=...` stages stripped programs.

Usage: install-and-configure.py <source> <build> <servers> <fake library>
Exit code 77: skipped (not root, or no mount namespace), with the reason.
"""

import glob
import gzip
import hashlib
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

SKIP = 77
PREFIX = "/opt/tessvale"
STARTED = time.time()
LOG = "/var/lib/tessvale/temp/Tessvale/tracker.log"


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


def elapsed():
    return "[%ds]" % (time.time() - STARTED)


def run(command, **kwargs):
    kwargs.setdefault("timeout", 240)
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **kwargs)


def root_environment(**extra):
    """The environment of an administrator's root shell: the test's own,
    without what would choose for the commands (make's, an install's,
    the CA settings of the test's environment: the system's store counts)."""
    environment = dict(os.environ)
    for name in ("PREFIX", "DESTDIR", "BUILD_RELEASE", "MAKEFLAGS", "MFLAGS", "MAKELEVEL",
                 "SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE"):
        environment.pop(name, None)
    environment.update(extra)
    return environment


def run_block(name, block, replacements=None, stdin="", cwd=None, environment=None, expect=0):
    for example, actual in (replacements or {}).items():
        if example not in block:
            fail("the README's block %s no longer names %s" % (name, example))
        block = block.replace(example, actual)
    result = run(["bash", "-euo", "pipefail", "-c", block], input=stdin, cwd=cwd,
                 env=environment or root_environment())
    print("--- block %s (exit code %d) %s:\n%s" % (name, result.returncode, elapsed(),
                                                   result.stdout))
    if (expect == 0) != (result.returncode == 0):
        fail("the README's block %s ended with exit code %d; the log's end:\n%s" %
             (name, result.returncode, log_end()))
    return result.stdout


def make(source, *words, environment=None, expect=0):
    result = run(["make"] + list(words), cwd=source, env=environment or root_environment())
    print("--- make %s (exit code %d) %s:\n%s" % (" ".join(words), result.returncode, elapsed(),
                                                 result.stdout))
    if (expect == 0) != (result.returncode == 0):
        fail("make %s ended with exit code %d" % (" ".join(words), result.returncode))
    return result.stdout


def server_folder(parent, name):
    """A fresh folder below parent that the server (whose account owns
    parent) can write in."""
    folder = os.path.join(parent, name)
    os.makedirs(folder)
    owner = os.stat(parent)
    os.chown(folder, owner.st_uid, owner.st_gid)
    return folder


def log_text():
    try:
        with open(LOG, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def log_end():
    try:
        with open(LOG, errors="replace") as f:
            return f.read()[-6000:]
    except OSError as error:
        return str(error)


def inventories_in(folder):
    return sorted(glob.glob(os.path.join(folder, "**", "*.wyi.gz"), recursive=True))


def check_delivered(name, folder, count=1):
    files = inventories_in(folder)
    if len(files) != count:
        fail("%s: %d inventories in %s, not %d\n%s" % (name, len(files), folder, count, log_end()))
    with gzip.open(files[-1]) as f:
        document = f.read()
    if b"<Inventory" not in document or not document.rstrip().endswith(b"</Inventory>"):
        fail("%s: %s is no whole inventory" % (name, files[-1]))
    print("%s: delivered %s" % (name, files[-1]))


def mount(*arguments):
    result = run(["mount"] + list(arguments))
    if result.returncode != 0:
        fail("mount %s: %s" % (" ".join(arguments), result.stdout))


def tmpfs(folder, mode="0755"):
    if not os.path.isdir(folder):
        os.makedirs(folder)
    mount("-t", "tmpfs", "-o", "mode=" + mode, "tmpfs", folder)


def overlay(folder, scratch):
    """folder with a fresh file system over it that keeps what is below."""
    upper, work = os.path.join(scratch, "upper"), os.path.join(scratch, "work")
    os.makedirs(upper)
    os.makedirs(work)
    mount("-t", "overlay", "overlay", "-o",
          "lowerdir=%s,upperdir=%s,workdir=%s" % (folder, upper, work), folder)


def tree(folder):
    """Every entry below folder with its kind and mode."""
    entries = {}
    for parent, folders, names in os.walk(folder):
        for name in folders + names:
            path = os.path.join(parent, name)
            info = os.lstat(path)
            entries[os.path.relpath(path, folder)] = (stat.S_IFMT(info.st_mode),
                                                     stat.S_IMODE(info.st_mode))
    return entries


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def check_modes(root, listed, stage=""):
    """Every folder and program the manifest lists is 0755, every library
    and other file 0644 (a whole path, the units' outside the prefix, is
    below the stage the tree was installed into)."""
    for rel in listed:
        path = os.path.normpath(stage + rel if rel.startswith("/") else os.path.join(root, rel))
        info = os.lstat(path)
        if stat.S_ISLNK(info.st_mode):
            continue
        mode = stat.S_IMODE(info.st_mode)
        if stat.S_ISDIR(info.st_mode) or rel.endswith("/uninstall") or \
                (is_elf(path) and not rel.endswith(".so")):
            want = 0o755
        else:
            want = 0o644
        if mode != want:
            fail("%s is %o, not %o (installed under umask 000)" % (path, mode, want))


def manifest(root):
    with open(os.path.join(root, "share/tessvale/install-manifest")) as f:
        return [line[2:] for line in f.read().splitlines()]


def check_installed(prefix, libdir, commondir, datadir):
    for path in ("bin/wytrack", "bin/wyrecord", libdir + "/libwyos.so", libdir + "/libvrdcmn.so",
                 datadir + "/common/allcat.cat", datadir + "/wytrack.res/logo.bmp",
                 datadir + "/wmitrack.ini", commondir + "/libuploader.so",
                 "share/man/man1/wytrack.1.gz", "share/man/man8/wyrecord.8.gz",
                 "lib/systemd/system/tessvale-inventory.service",
                 "lib/systemd/system/tessvale-inventory.timer",
                 "share/tessvale/tessvale-inventory.cron", "share/tessvale/install-manifest",
                 "share/tessvale/uninstall"):
        if not os.path.exists(os.path.join(prefix, path)):
            fail("the installation in %s lacks %s" % (prefix, path))
    hive = open("/var/lib/tessvale/registry/HKLM.reg", encoding="utf-8", errors="replace").read()
    if '"QXMRInstallDir"="%s/%s/"' % (prefix, libdir) not in hive:
        fail("the installation in %s was not recorded:\n%s" % (prefix, hive))


def run_paths(script, library, folder, programs):
    """run-paths.py's checks (loaded here: the test's Python may live in a
    folder hidden now)."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("run_paths", script)
    checks = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(checks)
    failures = checks.check_files([folder]) + checks.check_programs(library, programs)
    if failures:
        fail("the run paths of the installation in %s:\n%s" % (folder, "\n".join(failures)))


def without_proc(program):
    """The installed program where /proc is not mounted: the loader finds
    its libraries, and the program says what is missing."""
    environment = root_environment(ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                                   ":detect_leaks=0")
    result = run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                  'mount -t tmpfs -o mode=0755 tmpfs /proc && exec "$0" -o Upload=False', program],
                 env=environment)
    if result.returncode != 1 or "/proc is not mounted" not in result.stdout:
        fail("%s without /proc ended with exit code %d:\n%s" %
             (program, result.returncode, result.stdout))


def cron_command(path):
    """The command of the cron file's line, as cron hands it to /bin/sh:
    after the five time fields and the user; "%" a line break (what follows
    is the standard input), "\\%" a "%"."""
    lines = [line for line in open(path).read().splitlines()
             if line.strip() and not line.lstrip().startswith("#")]
    if len(lines) != 1:
        fail("%s holds %d lines for cron, not one" % (path, len(lines)))
    fields = lines[0].split(None, 6)
    if len(fields) != 7 or fields[5] != "root":
        fail("%s: no line of a system cron table: %s" % (path, lines[0]))
    command, escaped = [], False
    for char in fields[6]:
        if escaped:
            if char == "%":
                command.pop()
            escaped = False
        elif char == "\\":
            escaped = True
        elif char == "%":
            break
        command.append(char)
    return "".join(command)


def run_as_cron(command, waits):
    """The cron line's command as cron runs it: /bin/sh -c, cron's
    environment (the build's sanitizer options beside it), sleep a stand-in
    that writes down its words."""
    environment = {"SHELL": "/bin/sh", "HOME": "/root", "LOGNAME": "root", "PATH": "/usr/bin:/bin"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            environment[name] = os.environ[name]
    stand_in = "/run/wy-sleep"
    with open(stand_in, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >>%s\n' % waits)
    os.chmod(stand_in, 0o755)
    mount("--bind", stand_in, "/usr/bin/sleep")
    try:
        return run(["/bin/sh", "-c", command], env=environment, cwd="/root")
    finally:
        run(["umount", "/usr/bin/sleep"])


class Container:
    """This machine's /usr booted with systemd in a container of its own
    (systemd-nspawn, a fresh /etc and /var), with the installation's
    folders, the agent's state, the CA folder and the checkout bound in.
    Another directory (an overlay over this machine's / that takes the
    container's writes, its package database and /usr too) boots as it is
    with volatile "no"."""

    def __init__(self, binds, read_only, directory="/", volatile="yes"):
        self.name = "wy-install-%d" % os.getpid()
        self.log = open("/run/wy-nspawn.log", "w+")
        # A network of its own: the services this machine has installed (the
        # tests' servers) start there if at all, never on this machine's
        # ports; and only as far as the basic target. That network has no
        # link to wait for (the wait would hold the service's start, which
        # wants the network online, for two minutes).
        arguments = ["systemd-nspawn", "--quiet", "--keep-unit", "--register=no",
                     "--volatile=" + volatile, "--directory=" + directory, "--boot",
                     "--machine=" + self.name,
                     "--console=pipe", "--private-network"]
        arguments += ["--bind=" + folder for folder in binds]
        arguments += ["--bind-ro=" + folder for folder in read_only]
        arguments += ["systemd.unit=basic.target",
                      "systemd.mask=systemd-networkd-wait-online.service"]
        self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.pid = None

    def ready(self):
        """None once the container's systemd has booted (within 90 s), else
        why not."""
        deadline = time.time() + 90
        state = "not started"
        while time.time() < deadline and self.process.poll() is None:
            if self.pid is None:
                self.pid = self.init_process()
            if self.pid is not None:
                state = self.run("systemctl is-system-running --wait || true",
                                 timeout=90).stdout.strip()
                if state in ("running", "degraded"):
                    return None
            time.sleep(0.5)
        self.log.seek(0)
        return "its systemd is %s: %s" % (state, self.log.read()[-2000:])

    def init_process(self):
        """The container's systemd: the child of systemd-nspawn once it runs
        systemd."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open("/proc/%s/comm" % entry) as f:
                    name = f.read().strip()
            except OSError:
                continue
            if int(fields[1]) == self.process.pid and name == "systemd":
                return int(entry)
        return None

    def run(self, command, cwd="/", timeout=240):
        return run(["nsenter", "--target", str(self.pid), "--all", "--root", "--wd", "env", "-i",
                    "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "LANG=C.UTF-8",
                    "bash", "-euo", "pipefail", "-c", "umask 022\ncd %s\n%s" % (quoted(cwd), command)],
                   timeout=timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def inside(source, build, servers, library):
    os.umask(0)
    # Fresh file systems over what the install and the runs write. The
    # checkout, the build and the servers' folders are held in /run first,
    # and bound back where a fresh file system covers them (a checkout
    # below /tmp).
    if run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/run"]).returncode != 0:
        print("SKIPPED: no file system can be mounted here")
        sys.exit(SKIP)
    keep = {"source": source, "build": build, "dpkg": "/var/lib/dpkg"}
    for kind in ("apache", "pyftpd"):
        keep[kind] = os.path.realpath(os.path.join(servers, kind))
    for name, folder in keep.items():
        os.makedirs("/run/wy-keep/" + name)
        mount("--bind", folder, "/run/wy-keep/" + name)
    for folder in ("/tmp", "/var/lib", "/root", "/opt", "/srv", "/etc/cron.d",
                   "/etc/systemd/system"):
        tmpfs(folder, "1777" if folder == "/tmp" else "0700" if folder == "/root" else "0755")
    for name in ("source", "build"):
        folder = keep[name]
        if not os.path.isdir(folder):
            os.makedirs(folder)
            mount("--bind", "/run/wy-keep/" + name, folder)
    # The package database stays in sight (make install asks it what is
    # installed), read-only.
    os.makedirs("/var/lib/dpkg")
    mount("--bind", "-o", "ro", "/run/wy-keep/dpkg", "/var/lib/dpkg")
    os.makedirs("/run/lock", mode=0o1777)
    os.chmod("/run/lock", 0o1777)
    servers = "/run/wy-keep"
    shutil.copy(library, "/run/wy-fake-library.so")
    library = "/run/wy-fake-library.so"
    check_run_paths = os.path.join(source, "tests/deliverables/install/run-paths.py")
    blocks = readme_blocks(os.path.join(source, "README.md"))
    for name in ("credentials", "webdav", "ftp", "folder", "check", "password-check", "man",
                 "cron", "systemd", "hourly", "readwrite", "uninstall", "purge"):
        if name not in blocks:
            fail("the README has no block marked <!-- test: %s -->" % name)

    # The tests' CA in the system's store, as an administrator puts a
    # private CA there.
    bundle = "/etc/ssl/certs/ca-certificates.crt"
    system_cas = open(bundle).read() if os.path.exists(bundle) else ""
    tmpfs("/etc/ssl/certs")
    with open(bundle, "w") as f:
        f.write(system_cas + open(os.path.join(servers, "apache", "certs", "ca.pem")).read())
    os.chmod(bundle, 0o644)

    # The install as the README gives it, from the build made already (an
    # overlay keeps it as it is): every folder, program and file with its
    # own mode under umask 000, the installation recorded.
    overlay(build, "/run/wy-build-overlay")
    commands = [line.split("#")[0].strip() for line in
                re.search(r"## Install and schedule\n.*?\n\n((?:    .*\n)+)",
                          open(os.path.join(source, "README.md")).read(), re.S)
                .group(1).splitlines()]
    # The line that installs make is for a machine without it (this one has it).
    commands = [command for command in commands if not command.startswith("apt-get ")]
    if commands[0] != "make install" or commands[2] != "make install DESTDIR=/tmp/stage":
        fail("the README's install lines are no longer those this test follows: %s" % commands)
    build_env = root_environment(BUILD_RELEASE=build)
    make(source, "install", environment=build_env)
    check_installed(PREFIX, "bin", "Common", "bin")
    live = manifest(PREFIX)
    check_modes(PREFIX, live)
    if any(os.path.islink(os.path.join(PREFIX, rel)) for rel in live):
        fail("the installation in %s holds links" % PREFIX)

    # A staged tree has a manifest of its own, and its uninstall leaves
    # the live installation as it is.
    before = tree(PREFIX)
    make(source, "install", "DESTDIR=/tmp/stage", environment=build_env)
    check_modes("/tmp/stage" + PREFIX, manifest("/tmp/stage" + PREFIX))
    if tree(PREFIX) != before:
        fail("the staged install changed the live installation")
    make(source, "uninstall", "DESTDIR=/tmp/stage", environment=build_env)
    left = [path for path, (kind, _) in tree("/tmp/stage").items() if kind != stat.S_IFDIR]
    if left or os.path.exists("/tmp/stage" + PREFIX) or tree(PREFIX) != before:
        fail("the staged tree's uninstall left %s, or changed the live installation" % left)

    # Nothing of the build folder is within reach from here on.
    places = [build]
    if build.startswith(source + "/"):
        places.append("/run/wy-keep/source" + build[len(source):])
    if run(["umount", "-l", "/run/wy-keep/build"]).returncode != 0:
        fail("cannot hide the build folder")
    hide(places)

    # The programs find their libraries by the installation's folder, never
    # in the current folder, and without /proc.
    run_paths(check_run_paths, library, PREFIX,
              [(PREFIX + "/bin/wytrack", "--version"), (PREFIX + "/bin/wyrecord", "--help")])
    without_proc(PREFIX + "/bin/wytrack")

    # The service and the cron line run the installed program.
    units = [os.path.join(PREFIX, "lib/systemd/system/tessvale-inventory." + kind)
             for kind in ("service", "timer")]
    for unit in units[:1] + [os.path.join(PREFIX, "share/tessvale/tessvale-inventory.cron")]:
        if PREFIX + "/bin/wytrack" not in open(unit).read():
            fail(unit + " does not run " + PREFIX + "/bin/wytrack")
    # Each unit names its manual page (which systemd-analyze verify finds).
    for unit in units:
        if "Documentation=" not in open(unit).read():
            fail(unit + " names no documentation")
    analyze = shutil.which("systemd-analyze")
    if analyze is None:
        print("systemd-analyze is not installed: the units are not verified")
    else:
        result = run([analyze, "verify"] + units)
        print(result.stdout)
        if result.returncode != 0 or result.stdout.strip():
            fail("systemd-analyze verify does not accept the units")

    apache = server_state(servers, "apache")
    ftp = server_state(servers, "pyftpd")["ftp"]
    ftp_password = open(os.path.join(servers, "pyftpd", "password")).read().strip()
    tag = "readme-%d" % os.getpid()

    # WebDAV over HTTPS: Apache's folder that asks for Basic authentication,
    # its certificate from the CA without a revocation point.
    run_block("credentials", blocks["credentials"],
              stdin="https://127.0.0.1:%s\nuploader\ns3cret pass\n" % apache["https_nodp"])
    webdav = server_folder(os.path.join(servers, "apache", "htdocs", "basic"), tag)
    run_block("webdav", blocks["webdav"], {"https://inventory.example/in/":
                                           "https://127.0.0.1:%s/basic/%s/" %
                                           (apache["https_nodp"], tag)})
    check_delivered("webdav", webdav)
    # The password stays where only root reads it: no warning of one
    # other accounts could read.
    log = open(LOG, errors="replace").read()
    if "other accounts can read" in log or "every account can read" in log:
        fail("the run warns of a password others can read:\n" + log[-4000:])
    output = run_block("password-check", blocks["password-check"])
    if "-rw-------" not in output:
        fail("the credentials file is not kept 0600")

    # FTP: pyftpdlib's account, its password in a credentials file made by
    # the same recipe.
    run_block("credentials", blocks["credentials"],
              stdin="ftp://127.0.0.1:%s\nwyup\n%s\n" % (ftp, ftp_password))
    ftp_folder = server_folder(os.path.join(servers, "pyftpd", "root"), tag)
    run_block("ftp", blocks["ftp"],
              {"ftp://inventory.example/in/": "ftp://127.0.0.1:%s/%s/" % (ftp, tag)})
    check_delivered("ftp", ftp_folder)

    # A folder: word for word, /srv being the test's own.
    run_block("folder", blocks["folder"])
    check_delivered("folder", "/srv/inventories")

    # The check of the settings: no inventory, no delta's number taken.
    hive = open("/var/lib/tessvale/registry/HKLM.reg", errors="replace").read()
    inventories = sorted(glob.glob("/var/lib/tessvale/ProgramData/**/*.wyi*", recursive=True))
    run_block("check", blocks["check"])
    if "A new inventory will not be performed" not in log_text() or \
            open("/var/lib/tessvale/registry/HKLM.reg", errors="replace").read() != hive or \
            sorted(glob.glob("/var/lib/tessvale/ProgramData/**/*.wyi*", recursive=True)) != \
            inventories:
        fail("the check of the settings ran an inventory or changed the machine's hive")

    # `make run` of the build on the machine where it is installed: the
    # build's run is no installation, says so, and leaves the installation
    # recorded, so the cron line and the service below still deliver with
    # the site's settings.
    unhide(places)
    said = make(source, "run", environment=build_env)
    hide(places)
    if "the registry records %s/bin/ as the agent's installation, and it is kept" % PREFIX \
            not in said or "is not the agent's installation, which the registry records as " \
            "'%s/bin/'" % PREFIX not in said:
        fail("make run did not say that it leaves the installation in %s recorded:\n%s" %
             (PREFIX, said))
    check_installed(PREFIX, "bin", "Common", "bin")

    # A password left empty: the recipe refuses it and writes nothing.
    before = open("/var/lib/tessvale/upload.cred", "rb").read()
    for stdin in ("ftp://127.0.0.1:%s\nwyup\n\n" % ftp, "ftp://127.0.0.1:%s\n\nsecret\n" % ftp):
        said = run_block("credentials", blocks["credentials"], stdin=stdin, expect=1)
        if open("/var/lib/tessvale/upload.cred", "rb").read() != before or "empty" not in said:
            fail("the recipe took an empty user or password:\n" + said)

    # The manual page carries the settings, the files, the schedule and the
    # exit codes, and never says to keep a password in the registry.
    page = run_block("man", blocks["man"], environment=root_environment(MANWIDTH="100"))
    page = " ".join(page.split())
    configure = open(os.path.join(source, "README.md")).read().split("\n## Configure\n")[1]
    configure = configure.split("\n## ")[0]
    settings = re.findall(r"^\| `([A-Za-z]+)`", configure, re.M)
    wanted = settings + ["/var/lib/tessvale/upload.cred", "OnCalendar=hourly",
                         "tessvale-inventory.cron", "EXIT STATUS", "Exit code: 0"]
    missing = [word for word in wanted if word not in page]
    if len(settings) < 5 or missing:
        fail("the manual page lacks %s" % missing)
    if re.search(r"passwords? [^.]*in the registry", page):
        fail("the manual page tells to keep passwords in the registry")
    warnings = subprocess.run(["man", "--warnings", "-M", PREFIX + "/share/man", "wytrack"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              env=root_environment(), timeout=60)
    if warnings.returncode != 0 or warnings.stderr.strip():
        fail("man finds faults in the manual page:\n" + warnings.stderr[:2000])

    # The cron line, as cron runs it: a bounded random wait, then the run.
    run_block("cron", blocks["cron"])
    waits = "/run/wy-waits"
    result = run_as_cron(cron_command("/etc/cron.d/tessvale-inventory"), waits)
    print("--- the cron line (exit code %d):\n%s" % (result.returncode, result.stdout))
    asked = open(waits).read().split() if os.path.exists(waits) else []
    if result.returncode != 0 or len(asked) != 1 or not asked[0].isdigit() or \
            not 0 <= int(asked[0]) < 3600:
        fail("the cron line ended with %d, its waits %s" % (result.returncode, asked))
    check_delivered("cron", "/srv/inventories", 2)

    # A folder whose name holds blanks and "%": the service names the
    # program as systemd reads it, the cron line as cron and the shell do;
    # a folder that cannot be carried so is refused, saying why.
    odd = "/opt/a 100% odd folder"
    unhide(places)
    # A staged tree's uninstall looks at nothing of this machine's: the live
    # cron line names the same program as the staged tree's.
    before = tree(PREFIX)
    make(source, "install", "DESTDIR=/tmp/stage", environment=build_env)
    make(source, "uninstall", "DESTDIR=/tmp/stage", environment=build_env)
    left = [path for path, (kind, _) in tree("/tmp/stage").items() if kind != stat.S_IFDIR]
    if left or tree(PREFIX) != before:
        fail("the staged tree's uninstall beside the live cron line left %s, or changed the "
             "live installation" % left)
    make(source, "install", "PREFIX=" + odd, environment=build_env)
    for refused, holds in (("/opt/a:b", 'a ":"'), ("/opt/a$b", 'a "$"'),
                           ("/opt/a\\b", 'a "\\"'), ("/opt/it's", "a quote")):
        said = make(source, "install", "PREFIX=" + refused, environment=build_env, expect=1)
        if "PREFIX='%s' holds %s" % (refused, holds) not in said or os.path.exists(refused):
            fail("the install into %s was not refused saying why" % refused)
    hide(places)
    if analyze is not None:
        result = run([analyze, "verify"] + [os.path.join(odd, "lib/systemd/system", os.path.basename(unit))
                                            for unit in units])
        if result.returncode != 0 or result.stdout.strip():
            fail("systemd-analyze verify does not accept the units in %s:\n%s" % (odd, result.stdout))
    result = run_as_cron(cron_command(os.path.join(odd, "share/tessvale/tessvale-inventory.cron")),
                         waits)
    if result.returncode != 0:
        fail("the cron line of %s ended with %d:\n%s" % (odd, result.returncode, result.stdout))
    check_delivered("cron, " + odd, "/srv/inventories", 3)
    make(source, "uninstall", "PREFIX=" + odd)
    if os.path.exists(odd):
        fail("the uninstall left " + odd)
    run([PREFIX + "/bin/wyrecord"], env=root_environment())

    # While a cron line runs its program, the uninstall removes nothing and
    # says so.
    before = tree(PREFIX)
    said = make(source, "uninstall", expect=1)
    if "/etc/cron.d/tessvale-inventory" not in said or tree(PREFIX) != before:
        fail("the uninstall went ahead with the cron line in place")
    os.remove("/etc/cron.d/tessvale-inventory")

    # systemd: the README's blocks in a booted container, where one can run.
    container = None
    if shutil.which("systemd-nspawn") is None:
        why = "systemd-nspawn is not installed"
    else:
        container = Container(["/opt", "/var/lib", "/srv"], ["/etc/ssl/certs", source])
        why = container.ready()
    try:
        if why is None:
            in_container(container, blocks, source)
        else:
            print("SKIPPED (the systemctl blocks): no systemd can run here: " + why)
            without_systemd(blocks, source)
    finally:
        if container is not None:
            container.stop()
    if os.path.exists(PREFIX) or not os.path.isdir("/opt"):
        fail("the uninstall left %s or took /opt" % PREFIX)
    for folder in (webdav, ftp_folder):
        shutil.rmtree(folder, ignore_errors=True)

    debian_layouts(source, build_env, check_run_paths, library, places)
    print("PASSED")


def in_container(container, blocks, source):
    def run_in(name, command, cwd="/", expect=0):
        result = container.run(command, cwd=cwd)
        print("--- %s in the container (exit code %d) %s:\n%s" % (name, result.returncode,
                                                                   elapsed(), result.stdout))
        if (expect == 0) != (result.returncode == 0):
            journal = container.run("journalctl --no-pager -n 200").stdout
            fail("%s ended with exit code %d in the container; its journal:\n%s" %
                 (name, result.returncode, journal[-6000:]))
        return result.stdout

    # The test build carries the sanitizers, whose options go with it; the
    # README's drop-in for an upload to a folder, as `systemctl edit`
    # writes it.
    options = "".join('Environment="%s=%s"\n' % (name, os.environ[name])
                      for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
                      if name in os.environ)
    drop_ins = "/etc/systemd/system/tessvale-inventory.service.d"
    run_in("the drop-ins",
           "mkdir -p {d} && printf %s {a} > {d}/sanitizers.conf && printf %s {b} > {d}/override.conf"
           .format(d=drop_ins, a=quoted("[Service]\n" + options), b=quoted(blocks["readwrite"])))
    run_in("systemd", blocks["systemd"])
    shown = run_in("the service's result",
                   "systemctl show -p Result -p ExecMainStatus tessvale-inventory; "
                   "systemctl is-active tessvale-inventory.timer; "
                   "journalctl --no-pager -u tessvale-inventory")
    if "Result=success" not in shown or "ExecMainStatus=0" not in shown or \
            "\nactive\n" not in shown:
        fail("the service's run or the timer failed:\n" + shown)
    check_delivered("the service", "/srv/inventories", 4)

    # systemctl stop while a run works (held by a program it waits for):
    # the run says it was stopped, and the unit counts the stop as one,
    # not as a failure.
    hold = "/var/lib/tessvale/registry/Hold.reg"
    with open(hold, "w") as f:
        f.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                "WOW6432Node\\Tessvale Corp\\Tessvale\\Tracker\\CurrentVersion]\r\n"
                "\"LibsmbiosCmdLine\"=\"sleep 600\"\r\n")
    os.chmod(hold, 0o644)
    held = 'Execute "sleep 600"'
    before = log_text().count(held)
    run_in("a run held", "systemctl start --no-block tessvale-inventory")
    deadline = time.time() + 120
    while log_text().count(held) <= before and time.time() < deadline:
        time.sleep(0.2)
    os.remove(hold)
    stopped = run_in("systemctl stop", "systemctl stop tessvale-inventory; "
                     "systemctl show -p Result -p ActiveState -p ExecMainStatus "
                     "tessvale-inventory; journalctl --no-pager -u tessvale-inventory -n 5")
    if "Result=success" not in stopped or "ActiveState=inactive" not in stopped or \
            "ExecMainStatus=143" not in stopped or "stopped by SIGTERM" not in stopped:
        fail("the run stopped by systemctl stop left the unit failed, or did not say so:\n" +
             stopped)

    # Another schedule, as `systemctl edit tessvale-inventory.timer` saves
    # the README's lines.
    run_in("hourly", "mkdir -p /etc/systemd/system/tessvale-inventory.timer.d && printf %%s %s > "
           "/etc/systemd/system/tessvale-inventory.timer.d/override.conf && systemctl daemon-reload"
           % quoted(blocks["hourly"]))
    calendar = run_in("the schedule", "systemctl show -p TimersCalendar tessvale-inventory.timer")
    if "OnCalendar=hourly" not in calendar and "*-*-* *:00:00" not in calendar:
        fail("the timer does not run hourly: " + calendar)

    # The timer enabled and running: run as another account, the uninstall
    # removes nothing (the links are root's to take away); the README's
    # uninstall stops the timer and takes its links away, and nothing of
    # the installation is left, no link to it either; then the purge.
    said = run_in("the uninstall as another account", "setpriv --reuid=65534 --regid=65534 "
                  "--clear-groups %s/share/tessvale/uninstall 2>&1" % PREFIX, expect=1)
    if "run the uninstall as root" not in said or not os.path.exists(PREFIX + "/bin/wytrack"):
        fail("the uninstall as another account went ahead with the timer enabled:\n" + said)
    said = run_in("uninstall", blocks["uninstall"], cwd=source)
    wants = "/etc/systemd/system/timers.target.wants/tessvale-inventory.timer"
    if "removed %s (a link to this installation's tessvale-inventory.timer)" % wants not in said:
        fail("the uninstall did not say that it took the timer's link away:\n" + said)
    links = run_in("links", "find /etc/systemd/system -xtype l; systemctl list-unit-files "
                   "'tessvale*' --no-legend || true; systemctl is-active "
                   "tessvale-inventory.timer || true")
    if "tessvale" in links or "\ninactive\n" not in "\n" + links:
        fail("links to the removed units are left, or the timer runs on:\n" + links)
    run_in("purge", blocks["purge"])
    if os.path.exists("/var/lib/tessvale"):
        fail("the purge left /var/lib/tessvale")


def without_systemd(blocks, source):
    """The links `systemctl link` and `enable` make: the uninstall takes
    them away with the installation."""
    unit = PREFIX + "/lib/systemd/system/tessvale-inventory.timer"
    os.makedirs("/etc/systemd/system/timers.target.wants")
    link = "/etc/systemd/system/timers.target.wants/tessvale-inventory.timer"
    os.symlink(unit, link)
    said = make(source, "uninstall")
    if os.path.lexists(link) or "removed " + link not in said:
        fail("the uninstall left the link of the timer it enabled")
    run_block("purge", blocks["purge"])


def quoted(text):
    return "'" + text.replace("'", "'\\''") + "'"


# The folders an installation below /usr or /usr/local shares with other
# software.
SHARED = (".", "bin", "lib", "lib/systemd", "lib/systemd/system", "share", "share/man",
          "share/man/man1", "share/man/man8")


def shared_folders(prefix):
    """The entries of each shared folder, with their kinds and modes."""
    listing = {}
    for rel in SHARED:
        folder = os.path.normpath(os.path.join(prefix, rel))
        if os.path.isdir(folder):
            listing[rel] = sorted((name, os.lstat(os.path.join(folder, name)).st_mode)
                                  for name in os.listdir(folder))
        else:
            listing[rel] = None
    return listing


def hide(places):
    """The build folder out of reach, where it is and where the checkout
    holds it."""
    for place in places:
        if run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", place]).returncode != 0:
            fail("cannot hide the build folder at " + place)
    if any(os.path.exists(os.path.join(place, "bin")) for place in places):
        fail("cannot hide the build folder")


def unhide(places):
    for place in places:
        if run(["umount", place]).returncode != 0:
            fail("cannot bring the build folder back at " + place)


def debian_layouts(source, build_env, check_run_paths, library, places):
    """Below /usr/local and /usr: only the programs' links in bin/, the
    libraries in lib/tessvale, the data in share/; the programs run from
    their links and deliver (the upload library found); the uninstall
    leaves the shared folders as they were. Staged for a package,
    stripped, the manual pages compressed."""
    overlay("/usr", "/run/wy-usr-overlay")
    for prefix in ("/usr/local", "/usr"):
        before = shared_folders(prefix)
        unhide(places)
        make(source, "install", "PREFIX=" + prefix, environment=build_env)
        hide(places)
        check_installed(prefix, "lib/tessvale/bin", "lib/tessvale/Common", "share/tessvale")
        check_modes(prefix, manifest(prefix))
        after = shared_folders(prefix)
        added = sorted(set(name for name, _ in after["bin"]) -
                       set(name for name, _ in before["bin"] or []))
        if added != ["wyrecord", "wytrack"] or \
                any(not os.path.islink(prefix + "/bin/" + name) for name in added):
            fail("%s/bin gained %s, not the programs' links alone" % (prefix, added))
        for name in ("Common", "common", "wytrack.res"):
            if os.path.exists(os.path.join(prefix, name)):
                fail("the installation made %s/%s" % (prefix, name))
        run_paths(check_run_paths, library, prefix + "/lib/tessvale",
                  [(prefix + "/bin/wytrack", "--version")])
        without_proc(prefix + "/bin/wytrack")
        folder = "/srv/layout" + prefix.replace("/", "-")
        result = run([prefix + "/bin/wytrack", "-o", "Hardware=False", "-o", "NetworkSense=False",
                      "-o", "UploadLocation=file://%s/" % folder], env=root_environment())
        print("--- %s/bin/wytrack (exit code %d):\n%s" % (prefix, result.returncode, result.stdout))
        if result.returncode != 0:
            fail("%s/bin/wytrack ended with %d:\n%s" % (prefix, result.returncode, log_end()))
        check_delivered(prefix + "/bin/wytrack", folder)
        make(source, "uninstall", "PREFIX=" + prefix)
        if shared_folders(prefix) != before or os.path.exists(prefix + "/lib/tessvale") or \
                os.path.exists(prefix + "/share/tessvale"):
            fail("the uninstall of %s left its folders changed" % prefix)
        # The record of the removed installation goes with it; the site's
        # settings stay.
        hive = open("/var/lib/tessvale/registry/HKLM.reg", errors="replace").read()
        if "QXMRInstallDir" in hive or not glob.glob("/var/lib/tessvale/registry/*.reg"):
            fail("the uninstall of %s left its record, or took the hives:\n%s" % (prefix, hive))

    stage = "/tmp/package"
    unhide(places)
    make(source, "install-strip", "PREFIX=/usr", "DESTDIR=" + stage, environment=build_env)
    for path in glob.glob(stage + "/usr/lib/tessvale/*/*"):
        if not os.path.islink(path) and os.path.isfile(path) and is_elf(path):
            if ".symtab" in run(["readelf", "-S", "-W", path]).stdout:
                fail("%s is not stripped" % path)
    for page in glob.glob(stage + "/usr/share/man/*/*"):
        if not page.endswith(".gz") or run(["gzip", "-t", page]).returncode != 0:
            fail("%s is no compressed manual page" % page)
    check_modes(stage + "/usr", manifest(stage + "/usr"), stage)
    # The units where Debian's systemd and debhelper look for them.
    units = run(["pkg-config", "--variable=systemdsystemunitdir", "systemd"]).stdout.strip()
    if units and not os.path.exists(stage + units + "/tessvale-inventory.timer"):
        fail("the staged tree has no %s/tessvale-inventory.timer" % units)
    # Every symbol is bound as a program starts (lintian's bindnow).
    for path in glob.glob(stage + "/usr/lib/tessvale/*/*"):
        if not os.path.islink(path) and os.path.isfile(path) and is_elf(path):
            if "BIND_NOW" not in run(["readelf", "-d", "-W", path]).stdout:
                fail("%s is not linked to bind every symbol at start (-z now)" % path)
    package_of_the_stage(stage)
    make(source, "uninstall", "PREFIX=/usr", "DESTDIR=" + stage)
    left = [path for path, (kind, _) in tree(stage).items() if kind != stat.S_IFDIR]
    if left:
        fail("the staged tree's uninstall left " + ", ".join(left))


def package_of_the_stage(stage):
    """A package made of the staged tree, installed by dpkg (over an overlay
    of its database): the shipped uninstall removes none of its files and
    names the command that removes the package, which then takes them
    all."""
    root = "/tmp/package-root"
    shutil.copytree(stage, root, symlinks=True)
    os.makedirs(root + "/DEBIAN", 0o755)
    architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
    sums = []
    for parent, _, names in os.walk(root):
        for name in sorted(names):
            path = os.path.join(parent, name)
            if not os.path.islink(path) and "/DEBIAN" not in path:
                with open(path, "rb") as f:
                    sums.append("%s  %s\n" % (hashlib.md5(f.read()).hexdigest(),
                                              os.path.relpath(path, root)))
    with open(root + "/DEBIAN/md5sums", "w") as f:
        f.write("".join(sums))
    with open(root + "/DEBIAN/control", "w") as f:
        f.write("Package: tessvale\nVersion: 0.0-1\nArchitecture: %s\n"
                "Maintainer: The suite <suite@example.invalid>\n"
                "Description: the agent as a package of the staged tree\n" % architecture)
    for name in ("control", "md5sums"):
        os.chmod(root + "/DEBIAN/" + name, 0o644)
    # Uncompressed: the test build's programs are large, and nothing here
    # reads the package but dpkg.
    built = run(["dpkg-deb", "-Znone", "--root-owner-group", "--build", root,
                 "/tmp/tessvale.deb"])
    if built.returncode != 0:
        fail("dpkg-deb could not build a package of the staged tree:\n" + built.stdout)
    print("--- dpkg-deb --build (exit code 0) %s" % elapsed())
    overlay("/var/lib/dpkg", "/run/wy-dpkg-overlay")
    dpkg = ["dpkg", "--log=/dev/null", "--no-triggers"]
    try:
        installed = run(dpkg + ["-i", "/tmp/tessvale.deb"])
        if installed.returncode != 0:
            fail("dpkg could not install the package of the staged tree:\n" + installed.stdout)
        print("--- dpkg -i (exit code %d) %s" % (installed.returncode, elapsed()))
        said = run(["/usr/share/tessvale/uninstall"])
        print("--- the shipped uninstall (exit code %d) %s:\n%s" % (said.returncode, elapsed(),
                                                                   said.stdout))
        verified = run(["dpkg", "-V", "tessvale"])
        if said.returncode == 0 or "apt-get remove tessvale" not in said.stdout or \
                verified.stdout.strip() or not os.path.exists("/usr/bin/wytrack"):
            fail("the shipped uninstall went ahead with the package's files (exit code %d):\n%s"
                 "\ndpkg -V:\n%s" % (said.returncode, said.stdout, verified.stdout))
        removed = run(dpkg + ["-r", "tessvale"])
        if removed.returncode != 0 or os.path.exists("/usr/lib/tessvale"):
            fail("dpkg -r did not remove the package:\n" + removed.stdout)
    finally:
        run(["umount", "/var/lib/dpkg"])
        shutil.rmtree(root, ignore_errors=True)


def in_namespace(script, arguments):
    """Runs script --inside with the arguments (as real paths) in a mount
    namespace of its own and exits with its exit code; 77 where no such
    namespace can be made."""
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if probe.returncode != 0:
        print("SKIPPED: no mount namespace: " + probe.stdout.strip())
        sys.exit(SKIP)
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                             os.path.abspath(script), "--inside"] +
                            [os.path.realpath(a) for a in arguments])
    sys.exit(result.returncode)


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "--inside":
        inside(*sys.argv[2:])
        return
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    if os.geteuid() != 0:
        print("SKIPPED: the install into /opt/tessvale and the live runs need root")
        sys.exit(SKIP)
    in_namespace(__file__, sys.argv[1:])


if __name__ == "__main__":
    main()
