#!/usr/bin/env python3
"""proftpd as the tests' FTP server of that kind, in its common settings for
uploads (port "ftp"): the user "wyup" with the password in <folder>/password
logs in from a user file of the server's own (no system account, no PAM)
and writes below <folder>/root, making folders, renaming and removing its
files. Two folders of that root show the settings users add: "nodots"
hides names that begin with a dot and refuses them (HideFiles ^\\. with
IgnoreHidden on), "nodotsflat" does the same and makes no folder (a
local account without folder rights), "drop" takes files and folders but
lets nothing be read
or listed and nothing renamed or removed (READ, DIRS and WRITE denied
but for changing folders, storing and making folders: the classic drop
folder). Port "ftps" (where the unpacked package holds mod_tls) speaks
implicit TLS to the same user and root, in mod_tls's common settings:
logins and data over TLS only, each data connection resuming the control
connection's session (certificates made by make_certs.sh into
<folder>/certs, the CA in certs/ca.pem); port "ftps13" the same with TLS
1.3 alone, as a server that takes no older version. Passive
data connections on a range of free loopback ports. Command and transfer logs in
<folder>/proftpd-ext.log and <folder>/xfer.log.

proftpd's package conflicts with vsftpd's, so tools/install-deps unpacks
it (and its TLS module's package) into a folder of its own (PROFTPD_ROOT, or the one below), which this
script runs from."""

import os
import pwd
import grp
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
USER = "wyup"
PASSWORD = "ftp-Secret-7"
UNPACKED = os.environ.get("PROFTPD_ROOT", "/var/cache/wy-test-servers/proftpd")


def unavailable(folder, why):
    # The tests of this kind skip, naming why.
    serverlib.fresh_folder(folder, 0o755)
    with open(os.path.join(folder, "state"), "w") as f:
        f.write("unavailable=%s\n" % why)


def account():
    """The account the server drops to and the user's files belong to."""
    for name in ("ftp", "nobody"):
        try:
            return pwd.getpwnam(name)
        except KeyError:
            continue
    raise SystemExit("no account for proftpd to run as")


def start(folder):
    proftpd = os.path.join(UNPACKED, "usr", "sbin", "proftpd")
    if not os.access(proftpd, os.X_OK):
        unavailable(folder, "proftpd is missing (tools/install-deps unpacks it into %s)" %
                    UNPACKED)
        return
    if os.geteuid() != 0:
        unavailable(folder, "proftpd runs only as root")
        return
    user = account()
    group = grp.getgrgid(user.pw_gid).gr_name
    folder = serverlib.fresh_folder(folder, 0o755, account=user.pw_name)
    root = os.path.join(folder, "root")
    for sub in ("", "nodots", "nodotsflat", "drop"):
        path = os.path.join(root, sub)
        os.makedirs(path, exist_ok=True)
        os.chown(path, user.pw_uid, user.pw_gid)
    with open(os.path.join(folder, "password"), "w") as f:
        f.write(PASSWORD)
    digest = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=PASSWORD, text=True,
                            capture_output=True, check=True).stdout.strip()
    users = os.path.join(folder, "passwd")
    with open(users, "w") as f:
        f.write("%s:%s:%d:%d::%s:/bin/sh\n" % (USER, digest, user.pw_uid, user.pw_gid, root))
    groups = os.path.join(folder, "group")
    with open(groups, "w") as f:
        f.write("%s:x:%d:\n" % (group, user.pw_gid))
    os.chmod(users, 0o600)
    os.chmod(groups, 0o644)
    port = serverlib.free_port()
    # Passive ports for runs that race, many rounds in a row: proftpd takes
    # one at random and fails the transfer where it is still in use. As
    # many as the machine has free in a row, of 32, 16 or 8.
    for count in (32, 16, 8):
        try:
            passive = serverlib.free_ports(count)
            break
        except RuntimeError:
            if count == 8:
                raise
    ports = {"ftp": port}
    # The user's login and files, on every port.
    account_settings = """AuthOrder mod_auth_file.c
AuthUserFile {users}
AuthGroupFile {groups}
RequireValidShell off
DefaultRoot ~
Umask 022
AllowOverwrite on
AllowStoreRestart on
""".format(users=users, groups=groups)
    modules = os.path.join(UNPACKED, "usr", "lib", "proftpd")
    tls = ""
    if os.path.exists(os.path.join(modules, "mod_tls.so")):
        certs = os.path.join(folder, "certs")
        subprocess.run([os.path.join(HERE, "make_certs.sh"), certs, "http://127.0.0.1:1/ca.crl"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        tls = "ModulePath {modules}\nLoadModule mod_tls.c\n".format(modules=modules)
        for name, protocols in (("ftps", "TLSv1.2 TLSv1.3"), ("ftps13", "TLSv1.3")):
            ports[name] = serverlib.free_port()
            tls_passive = serverlib.free_ports(8)
            tls += """<VirtualHost 127.0.0.1>
  Port {tls_port}
  PassivePorts {passive} {last}
{account}  TransferLog {folder}/xfer.log
  ExtendedLog {folder}/proftpd-ext.log ALL all
  TLSEngine on
  TLSLog {folder}/tls.log
  TLSProtocol {protocols}
  TLSRequired on
  TLSOptions UseImplicitSSL
  TLSVerifyClient off
  TLSRSACertificateFile {certs}/localhost.pem
  TLSRSACertificateKeyFile {certs}/localhost.key
</VirtualHost>
""".format(tls_port=ports[name], passive=tls_passive, last=tls_passive + 7,
               account=account_settings, folder=folder, certs=certs, protocols=protocols)
    conf = os.path.join(folder, "proftpd.conf")
    with open(conf, "w") as f:
        f.write(tls)
        f.write("""ServerType standalone
ServerName "wy test"
DefaultServer on
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
Port {port}
PassivePorts {passive} {last}
MaxInstances 64
User {user}
Group {group}
PidFile {folder}/proftpd.pid
ScoreboardFile {folder}/proftpd.scoreboard
DelayTable none
WtmpLog off
UseReverseDNS off
UseLastlog off
AuthPAM off
{account}TimeoutIdle 60
SystemLog {folder}/system.log
TransferLog {folder}/xfer.log
LogFormat all "%t %a %u \\"%r\\" %s"
ExtendedLog {folder}/proftpd-ext.log ALL all
<Directory {root}/nodots>
  HideFiles ^\\.
  <Limit ALL>
    IgnoreHidden on
  </Limit>
</Directory>
<Directory {root}/nodotsflat>
  HideFiles ^\\.
  <Limit ALL>
    IgnoreHidden on
  </Limit>
  <Limit MKD XMKD>
    DenyAll
  </Limit>
</Directory>
<Directory {root}/drop>
  <Limit READ DIRS WRITE>
    DenyAll
  </Limit>
  <Limit CWD XCWD PWD XPWD STOR MKD XMKD>
    AllowAll
  </Limit>
</Directory>
""".format(port=port, passive=passive, last=passive + count - 1, user=user.pw_name, group=group, folder=folder,
           account=account_settings, root=root))
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}
    serverlib.launch(folder, [proftpd, "-n", "-q", "-c", conf], ports,
                     pid_file=os.path.join(folder, "proftpd.pid"), env=env)


if __name__ == "__main__":
    serverlib.main(start)
