#!/usr/bin/env python3
"""pure-ftpd as the tests' FTP server of that kind, in the common settings
of an anonymous upload folder (port "ftp"): anonymous logins only, uploads
taken below <folder>/anon/incoming, and, as pure-ftpd has it for anonymous
users, no folder made or removed, no file renamed, removed or
overwritten ("550 Anonymous users may not overwrite existing files") and
no name beginning with a dot ("553 Prohibited file name"). Its upload
script (pure-uploadscript, the hook such folders run) is told of every
upload and appends the path it got (as the server names it, below the
anonymous root) to <folder>/uploads.log.

The anonymous root is the home of the "ftp" account, which the server
finds in the account database: the server runs in a mount namespace of
its own where <folder>/anon is mounted over that home and a tmpfs over
/run (where the server and its upload script meet), so nothing outside
the test's folder is touched. Passive data connections on a range of
free loopback ports, 16 or 32 of them: pure-ftpd takes half as many
sessions at once.

pure-ftpd's package conflicts with vsftpd's, so tools/install-deps unpacks
it into a folder of its own (PUREFTPD_ROOT, or the one below), which this
script runs from."""

import os
import pwd
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402

UNPACKED = os.environ.get("PUREFTPD_ROOT", "/var/cache/wy-test-servers/pure-ftpd")


def unavailable(folder, why):
    # The tests of this kind skip, naming why.
    serverlib.fresh_folder(folder, 0o755)
    with open(os.path.join(folder, "state"), "w") as f:
        f.write("unavailable=%s\n" % why)


def start(folder):
    sbin = os.path.join(UNPACKED, "usr", "sbin")
    server = os.path.join(sbin, "pure-ftpd")
    script = os.path.join(sbin, "pure-uploadscript")
    if not os.access(server, os.X_OK) or not os.access(script, os.X_OK):
        unavailable(folder, "pure-ftpd is missing (tools/install-deps unpacks it into %s)" %
                    UNPACKED)
        return
    if os.geteuid() != 0:
        unavailable(folder, "pure-ftpd runs only as root (in a mount namespace of its own)")
        return
    try:
        account = pwd.getpwnam("ftp")
    except KeyError:
        unavailable(folder, "there is no \"ftp\" account for anonymous logins")
        return
    if not os.path.isdir(account.pw_dir):
        unavailable(folder, "the \"ftp\" account's home %s is missing" % account.pw_dir)
        return
    folder = serverlib.fresh_folder(folder, 0o755, account="root")
    anon = os.path.join(folder, "anon")
    incoming = os.path.join(anon, "incoming")
    os.makedirs(incoming)
    os.chmod(anon, 0o755)
    os.chown(incoming, account.pw_uid, account.pw_gid)
    log = os.path.join(folder, "uploads.log")
    open(log, "w").close()
    hook = os.path.join(folder, "upload-hook")
    with open(hook, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> %s\n" % shlex.quote(log))
    os.chmod(hook, 0o755)
    port = serverlib.free_port()
    # pure-ftpd takes no more sessions at once than half its passive
    # ports: 8 at least (five runs that race), more where the machine has
    # a longer range free.
    for count in (32, 16):
        try:
            passive = serverlib.free_ports(count)
            break
        except RuntimeError:
            if count == 16:
                raise
    inside = " && ".join([
        "mount --make-rprivate /",
        "mount --bind %s %s" % (shlex.quote(anon), shlex.quote(account.pw_dir)),
        "mount -t tmpfs -o mode=0755 tmpfs /run",
        "{ %s -r %s & }" % (shlex.quote(script), shlex.quote(hook)),
        # The upload script's pipe is there before the server opens it.
        "sleep 0.2",
        "exec %s -e -o -H -S 127.0.0.1,%d -p %d:%d -c 64 -C 64" % (
            shlex.quote(server), port, passive, passive + count - 1),
    ])
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}
    serverlib.launch(folder, ["unshare", "--mount", "/bin/sh", "-c", inside], {"ftp": port},
                     env=env)


if __name__ == "__main__":
    serverlib.main(start)
