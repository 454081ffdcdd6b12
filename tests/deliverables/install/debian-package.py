#!/usr/bin/env python3
"""The README's "A package from the staged tree", followed as written: the
package made with debhelper from a copy of the checkout, out of the build
made already, then installed, run, upgraded, removed and purged by dpkg in
a container booted with systemd.

In a mount namespace of the test's own (fresh file systems over /tmp and
/run, overlays over the build folder and /, so nothing of the real machine
changes):

- the README's package block runs word for word in a copy of the checkout
  (its debian/ copied from packaging/debian/), with BUILD_RELEASE naming
  this build, so nothing is built a second time (DEB_BUILD_OPTIONS=nostrip
  and an uncompressed package: the test build's programs are large);
- in a container that boots this machine's / under an overlay of the
  test's own (dpkg writes /usr and its database there only), with a site's
  hive naming a file:// location:
  - dpkg -i: the installation recorded, the timer enabled and started, the
    service not started (no inventory taken at install);
  - the service started as the timer starts it: the inventory delivered to
    the site's location;
  - a run whose location fails leaves its delta queued; an upgrade to a
    higher version keeps the queued file, the delta count (Generation) and
    the record, starts no run, and the next run delivers what was queued;
  - dpkg -r while a run is under way (held by a server that never
    answers): the run stopped as any stop stops it, its file queued; the
    programs, the units and the record gone, the timer stopped, the site's
    hive, the delta count and the agent's data kept, the timer's link left
    until the purge (as the README says);
  - dpkg -P: the agent's data and the link gone;
  - `make install` of this build in the checkout's copy and the README's
    systemd block, then the package: it says which units of /opt/tessvale
    shadow its own; the README's uninstall of /opt/tessvale leaves the
    package's timer enabled and running, and its run delivers;
  - the README's blocks from the package to `make install` (a later purge
    keeps that installation's data and its timer) and back to the package,
    whose run delivers.

Usage: debian-package.py <source> <build>
Exit code 77: skipped (not root, no mount namespace, no debhelper, or no
systemd container can run here), with the reason.
"""

import glob
import importlib.util
import os
import re
import shutil
import sys
import time

SKIP = 77
STARTED = time.time()
HERE = os.path.dirname(os.path.abspath(__file__))
# The container's root: this machine's / under an overlay of the test's
# own, where the test reads and writes the container's files.
ROOT = "/run/wy-root"
DATA = ROOT + "/var/lib/tessvale"
REGISTRY = DATA + "/registry"
PRODUCT = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale"
# The port of a server in the container that takes a request and never
# answers (its network is the container's own).
SILENT = 8099


def install_test():
    """install-and-configure.py, whose Container and helpers this test
    shares."""
    spec = importlib.util.spec_from_file_location(
        "install_and_configure", os.path.join(HERE, "install-and-configure.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


shared = install_test()
fail, run, mount, tmpfs, overlay = (shared.fail, shared.run, shared.mount, shared.tmpfs,
                                    shared.overlay)


def elapsed():
    return "[%ds]" % (time.time() - STARTED)


def package_block(readme):
    """The README's block marked <!-- test: package -->."""
    blocks = shared.readme_blocks(readme)
    if "package" not in blocks:
        fail("the README has no block marked <!-- test: package -->")
    return blocks["package"]


def site_hive(location, difference=True):
    text = ("Windows Registry Editor Version 5.00\r\n\r\n[%s\\Common]\r\n"
            "\"UploadLocation\"=\"%s\"\r\n\r\n[%s\\Tracker\\CurrentVersion]\r\n"
            "\"NetworkSense\"=\"False\"\r\n\"Hardware\"=\"False\"\r\n"
            "\"Difference\"=\"%s\"\r\n" % (PRODUCT, location, PRODUCT,
                                          "True" if difference else "False"))
    path = os.path.join(REGISTRY, "Site.reg")
    with open(path, "w", newline="") as f:
        f.write(text)
    os.chmod(path, 0o644)


def hklm():
    try:
        with open(os.path.join(REGISTRY, "HKLM.reg"), errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def generation():
    found = re.search(r'"Generation"="([^"]*)"', hklm())
    return found.group(1) if found else None


def queued():
    """The inventories waiting in the agent's upload folders."""
    return sorted(os.path.relpath(path, DATA) for path in
                  glob.glob(DATA + "/ProgramData/**/Uploads/**/*.wyi*",
                            recursive=True))


def delivered(folder):
    """The inventories below the container's folder."""
    return sorted(glob.glob(os.path.join(ROOT + folder, "**", "*.wyi*"), recursive=True))


def log_text():
    """root's runs' log in the container."""
    try:
        with open(ROOT + shared.LOG, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def build_package(source, build):
    """The README's block in a copy of the checkout, from this build."""
    copy = "/tmp/wy-package/tessvale"
    shutil.copytree(source, copy, symlinks=True,
                    ignore=lambda folder, names: [name for name in names if folder == source and
                                                  name in ("build", ".git", "Testing")])
    environment = shared.root_environment(BUILD_RELEASE=build, DEB_BUILD_OPTIONS="nostrip",
                                          DPKG_DEB_COMPRESSOR_TYPE="none")
    block = package_block(os.path.join(source, "README.md"))
    result = run(["bash", "-euo", "pipefail", "-c", block], cwd=copy, env=environment,
                 timeout=900)
    print("--- the package block (exit code %d) %s:\n%s" % (result.returncode, elapsed(),
                                                            result.stdout[-6000:]))
    if result.returncode != 0:
        fail("the README's package block ended with exit code %d" % result.returncode)
    packages = glob.glob("/tmp/wy-package/tessvale_*.deb")
    if len(packages) != 1:
        fail("the package block made %s, not one package" % packages)
    return packages[0]


def higher_version(package):
    """The same package with a higher version, as the next release's."""
    unpacked = "/tmp/wy-package/upgrade"
    result = run(["dpkg-deb", "-R", package, unpacked])
    if result.returncode != 0:
        fail("dpkg-deb -R: " + result.stdout)
    control = os.path.join(unpacked, "DEBIAN", "control")
    text = open(control).read()
    text = re.sub(r"^Version: (.*)$", r"Version: \1+1", text, flags=re.M)
    with open(control, "w") as f:
        f.write(text)
    upgraded = "/tmp/wy-package/tessvale-upgrade.deb"
    result = run(["dpkg-deb", "-Znone", "--root-owner-group", "-b", unpacked, upgraded])
    if result.returncode != 0:
        fail("dpkg-deb could not make the higher version: " + result.stdout)
    shutil.rmtree(unpacked)
    return upgraded


def in_container(container, package, upgrade, build):
    def run_in(name, command, expect=0, cwd="/"):
        result = container.run(command, cwd=cwd)
        print("--- %s in the container (exit code %d) %s:\n%s" % (name, result.returncode,
                                                                   elapsed(), result.stdout))
        if expect is not None and (expect == 0) != (result.returncode == 0):
            journal = container.run("journalctl --no-pager -n 100").stdout
            fail("%s ended with exit code %d in the container; its journal:\n%s" %
                 (name, result.returncode, journal[-5000:]))
        return result.stdout

    def state(unit):
        return run_in("the state of " + unit, "systemctl is-enabled %s || true; "
                      "systemctl is-active %s || true" % (unit, unit)).split()

    def start_service(expect_success):
        shown = run_in("a run of the service", "systemctl start tessvale-inventory.service "
                       "|| true; systemctl show -p Result -p ExecMainStatus "
                       "tessvale-inventory.service")
        if ("Result=success" in shown) != expect_success:
            fail("the service's run ended %s:\n%s\n%s" % (
                shown, run_in("its journal", "journalctl --no-pager -u tessvale-inventory"),
                log_text()[-6000:]))

    # The sanitizers' options of the test build, as a drop-in; the
    # README's drop-in for an upload to a folder.
    sanitizers = {name: os.environ[name] for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS",
                                                      "LSAN_OPTIONS") if name in os.environ}
    options = "".join('Environment="%s=%s"\n' % item for item in sanitizers.items())

    def drop_ins():
        run_in("the drop-ins", "mkdir -p {d} && printf %s {a} > {d}/sanitizers.conf && "
               "printf %s {b} > {d}/override.conf".format(
                   d="/etc/systemd/system/tessvale-inventory.service.d",
                   a=shared.quoted("[Service]\n" + options),
                   b=shared.quoted("[Service]\nReadWritePaths=/srv\n")))
    drop_ins()

    # A machine image may forbid maintainer scripts to start services
    # (policy-rc.d, as container images ship it); Debian's own has none.
    run_in("no service policy", "rm -f /usr/sbin/policy-rc.d")
    run_in("dpkg -i", "dpkg -i %s" % package)
    if '"QXMRInstallDir"="/usr/lib/tessvale/bin/"' not in hklm():
        fail("the install did not record the installation:\n" + hklm())
    if state("tessvale-inventory.timer") != ["enabled", "active"]:
        fail("the timer is not enabled and started after the install")
    if state("tessvale-inventory.service")[-1] != "inactive" or queued() or \
            delivered("/srv/inv") or log_text():
        fail("the install started the service (an inventory was taken)")

    # The timer's run: delivered where the site's hive says.
    start_service(True)
    if len(delivered("/srv/inv")) != 1:
        fail("the service's run delivered %s to /srv/inv" % delivered("/srv/inv"))

    # A run whose location cannot be reached keeps its delta queued; the
    # upgrade keeps it, the delta count and the record, and starts no run.
    with open(ROOT + "/srv/blocked", "w") as f:
        f.write("a file where the location wants a folder\n")
    site_hive("file:///srv/blocked/in/")
    start_service(False)
    waiting, count, record = queued(), generation(), hklm().count("QXMRInstallDir")
    if not waiting or count is None:
        fail("the failed run left nothing queued (%s) or no Generation:\n%s" % (waiting, hklm()))
    runs = log_text().count("Program exited")
    run_in("the upgrade", "dpkg -i %s" % upgrade)
    if queued() != waiting or generation() != count or \
            '"QXMRInstallDir"="/usr/lib/tessvale/bin/"' not in hklm() or \
            hklm().count("QXMRInstallDir") != record:
        fail("the upgrade lost the queue %s (now %s) or the Generation %s (now %s):\n%s" %
             (waiting, queued(), count, generation(), hklm()))
    if log_text().count("Program exited") != runs:
        fail("the upgrade started a run")
    if state("tessvale-inventory.timer") != ["enabled", "active"]:
        fail("the timer is not enabled and started after the upgrade")
    site_hive("file:///srv/inv/")
    start_service(True)
    if queued() or len(delivered("/srv/inv")) < 3:
        fail("the run after the upgrade left %s queued and delivered %s" %
             (queued(), delivered("/srv/inv")))
    count = generation()

    # The removal: the package's files and the record go; the site's
    # settings, the delta count and the data stay, and so does the
    # timer's link, until the purge.
    link = "/etc/systemd/system/timers.target.wants/tessvale-inventory.timer"
    run_in("dpkg -r", "dpkg -r tessvale")
    left = run_in("what the removal left", "ls /usr/lib/tessvale /usr/bin/wytrack "
                  "/lib/systemd/system/tessvale-inventory.timer 2>&1 || true; "
                  "systemctl is-active tessvale-inventory.timer || true; "
                  "test -L %s && echo link-kept" % link, expect=None)
    if "No such file" not in left or left.count("No such file") != 3 or \
            "\ninactive\n" not in left or "link-kept" not in left:
        fail("dpkg -r left the package's files or the timer running, or took the link:\n" + left)
    if "QXMRInstallDir" in hklm() or generation() != count or \
            not os.path.exists(os.path.join(REGISTRY, "Site.reg")):
        fail("dpkg -r kept the record, or took the site's hive or the delta count:\n" + hklm())
    run_in("dpkg -P", "dpkg -P tessvale")
    left = run_in("what the purge left", "test -e /var/lib/tessvale && echo data-kept; "
                  "test -L %s && echo link-kept; true" % link)
    if "kept" in left:
        fail("dpkg -P left " + left)

    # From `make install` to the package and back, in the checkout the
    # package was made in, with this build: the README's blocks, then the
    # other way round. The machine's data (the site's hive) carries over.
    checkout = "/tmp/wy-package/tessvale"
    blocks = shared.readme_blocks(os.path.join(checkout, "README.md"))
    for name in ("systemd", "uninstall", "to-package", "from-package"):
        if name not in blocks:
            fail("the README has no block marked <!-- test: %s -->" % name)
    environment = "export BUILD_RELEASE=%s%s\n" % (build, "".join(
        " %s=%s" % (name, shared.quoted(value)) for name, value in sanitizers.items()))

    def block(name):
        return run_in("the README's block " + name, environment + blocks[name], cwd=checkout)

    def scheduled(folder, recorded):
        """The timer that runs is the unit in folder, enabled and active,
        and the registry records the installation in recorded."""
        shown = run_in("the schedule", "systemctl is-enabled tessvale-inventory.timer || true; "
                       "systemctl is-active tessvale-inventory.timer || true; "
                       "readlink -f $(systemctl show -p FragmentPath --value "
                       "tessvale-inventory.timer tessvale-inventory.service)").split()
        units = [folder + "/tessvale-inventory." + kind for kind in ("timer", "service")]
        if shown != ["enabled", "active"] + units or \
                '"QXMRInstallDir"="%s/"' % recorded not in hklm():
            fail("the timer is not %s's, enabled and running, or the record not %s: %s\n%s" %
                 (folder, recorded, shown, hklm()))

    os.makedirs(REGISTRY, 0o755)
    site_hive("file:///srv/inv/")
    drop_ins()
    opt = "/opt/tessvale/lib/systemd/system"
    package_units = run_in("the package's units", "readlink -f /lib/systemd/system").strip()

    # The other way round: the package installed while the units of the
    # installation in /opt/tessvale are linked says that they shadow its
    # own; that installation's uninstall then takes its links away and
    # leaves the package's timer enabled and running its program.
    run_in("make install", environment + "make install", cwd=checkout)
    block("systemd")
    scheduled(opt, "/opt/tessvale/bin")
    said = run_in("dpkg -i beside /opt/tessvale", "dpkg -i %s 2>&1" % package)
    for unit in ("service", "timer"):
        warning = ("tessvale: WARNING: /etc/systemd/system/tessvale-inventory.{u} (a link to "
                   "{o}/tessvale-inventory.{u}) shadows this package's tessvale-inventory.{u}"
                   .format(u=unit, o=opt))
        if warning not in said or "/opt/tessvale/share/tessvale/uninstall" not in said:
            fail("the package's install did not say that /opt/tessvale's %s shadows its own:\n%s"
                 % (unit, said))
    block("uninstall")
    scheduled(package_units, "/usr/lib/tessvale/bin")
    runs = len(delivered("/srv/inv"))
    start_service(True)
    if len(delivered("/srv/inv")) != runs + 1:
        fail("the package's run after the uninstall delivered nothing")

    # And back as the README says, while a run of the package is under way
    # (a full inventory held by a server that takes its request and never
    # answers): the removal stops it as any stop stops it, before its
    # program is gone (the unit counts the stop as one, the file stays
    # queued for the installation that follows); the installation in
    # /opt/tessvale runs; a later purge of the package keeps its data and
    # its timer.
    run_in("a silent server", "systemd-run --unit=wy-silent python3 -c %s" % shared.quoted(
        "import socket, time\n"
        "s = socket.socket()\n"
        "s.bind(('127.0.0.1', %d))\n"
        "s.listen(8)\n"
        "time.sleep(3600)\n" % SILENT))
    site_hive("http://127.0.0.1:%d/in/" % SILENT, difference=False)
    asked = log_text().count("Uploading file")
    run_in("a run held", "systemctl start --no-block tessvale-inventory.service")
    deadline = time.time() + 180
    while log_text().count("Uploading file") <= asked and time.time() < deadline:
        time.sleep(0.2)
    held = queued()
    if log_text().count("Uploading file") <= asked or not held:
        fail("the run did not reach the silent server with its file queued (%s):\n%s" %
             (held, log_text()[-4000:]))

    block("from-package")
    stopped = run_in("the held run", "systemctl show -p ActiveState -p Result "
                     "tessvale-inventory.service; systemctl stop wy-silent")
    if "ActiveState=inactive" not in stopped or "Result=success" not in stopped or \
            "stopped by SIGTERM" not in log_text() or queued() != held:
        fail("dpkg -r left the run under way going on without its program, or took its file "
             "(%s, now %s):\n%s\n%s" % (held, queued(), stopped, log_text()[-3000:]))
    site_hive("file:///srv/inv/")
    scheduled(opt, "/opt/tessvale/bin")
    said = run_in("dpkg -P beside /opt/tessvale", "dpkg -P tessvale 2>&1")
    if not os.path.exists(os.path.join(REGISTRY, "Site.reg")) or \
            not os.path.isdir(ROOT + "/etc/systemd/system/tessvale-inventory.service.d"):
        fail("the purge took the data of the installation in /opt/tessvale:\n" + said)
    scheduled(opt, "/opt/tessvale/bin")

    # To the package as the README says.
    said = block("to-package")
    scheduled(package_units, "/usr/lib/tessvale/bin")
    if "WARNING" in said or os.path.exists(ROOT + "/opt/tessvale"):
        fail("the move to the package left /opt/tessvale or a unit that shadows the package's:\n"
             + said)
    start_service(True)
    names = [os.path.basename(path) for path in delivered("/srv/inv")]
    if len(names) != runs + 3 or os.path.basename(held[0]) not in names or queued():
        fail("the package's run after the move did not deliver its own inventory and the one "
             "queued before (%s): %s, %s left queued" % (held, names, queued()))


def inside(source, build):
    os.umask(0o022)
    if run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/run"]).returncode != 0:
        print("SKIPPED: no file system can be mounted here")
        sys.exit(SKIP)
    keep = {"source": source, "build": build}
    for name, folder in keep.items():
        os.makedirs("/run/wy-keep/" + name)
        mount("--bind", folder, "/run/wy-keep/" + name)
    tmpfs("/tmp", "1777")
    for name, folder in keep.items():
        if not os.path.isdir(folder):
            os.makedirs(folder)
            mount("--bind", "/run/wy-keep/" + name, folder)
    # The build stays as it is (make install asks ninja whether it is up
    # to date, which writes its log).
    overlay(build, "/run/wy-build-overlay")
    package = build_package(source, build)
    upgrade = higher_version(package)

    # This machine's / under a layer of the container's own (systemd-nspawn
    # boots no overlay of / itself), without this machine's agent data and
    # /srv (the layer hides them, they stay as they are).
    os.makedirs(ROOT)
    layer = "/run/wy-root-layer"
    os.makedirs(layer + "/upper")
    os.makedirs(layer + "/work")
    mount("-t", "overlay", "overlay", "-o",
          "lowerdir=/,upperdir=%s/upper,workdir=%s/work" % (layer, layer), ROOT)
    for folder in (DATA, ROOT + "/srv"):
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(REGISTRY, 0o755)
    os.makedirs(ROOT + "/srv/inv")
    site_hive("file:///srv/inv/")
    container = shared.Container([], ["/tmp/wy-package"], directory=ROOT, volatile="no")
    try:
        why = container.ready()
        if why is not None:
            print("SKIPPED: no systemd can run here: " + why)
            sys.exit(SKIP)
        in_container(container, package, upgrade, build)
    finally:
        container.stop()
    print("PASSED %s" % elapsed())


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--inside":
        inside(*sys.argv[2:])
        return
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    if os.geteuid() != 0:
        print("SKIPPED: dpkg's install of the package and its systemd need root")
        sys.exit(SKIP)
    for tool in ("dpkg-buildpackage", "dh", "systemd-nspawn"):
        if shutil.which(tool) is None:
            print("SKIPPED: %s is not installed (tools/install-deps test installs it)" % tool)
            sys.exit(SKIP)
    shared.in_namespace(__file__, sys.argv[1:])


if __name__ == "__main__":
    main()
