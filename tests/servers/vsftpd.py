#!/usr/bin/env python3
"""vsftpd as the tests' FTP server of that kind, in its common settings for
uploads: anonymous logins writing below <folder>/root/in (folders made,
files renamed and removed as the account's own), passive data connections
on free loopback ports. Port "ftp" speaks plain FTP; port "ftps" implicit
TLS (certificates made by make_certs.sh into <folder>/certs, the CA in
certs/ca.pem), where logins and data must use TLS and each data connection
must resume the control connection's TLS session (vsftpd's default); port
"ftps_wrongname" the same with a certificate for another name; port
"ftpes" plain FTP that takes no login before AUTH TLS (explicit TLS
required); port "ftp_nomkd" plain FTP where the account may make no
folder (cmds_denied=MKD,XMKD); port "ftp_deny" plain FTP that denies
every name holding "secret" (deny_file, 550); port "ftp_noanon" plain FTP
without anonymous logins (local accounts only, none of which the tests
log in as: every login is refused, "530 Login incorrect."). Protocol and
transfer logs in <folder>/vsftpd-<port>.log."""

import os
import pwd
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# Passive ports a server takes, from a free one on: sessions at once (runs
# that race) each get one.
RANGE = 8


def config(folder, root, port, mode):
    first = serverlib.free_ports(RANGE)
    lines = [
        "listen=YES", "listen_address=127.0.0.1", "listen_port=%d" % port, "background=NO",
        "anonymous_enable=YES", "local_enable=NO", "write_enable=YES", "anon_upload_enable=YES",
        "anon_mkdir_write_enable=YES", "anon_other_write_enable=YES",
        "anon_world_readable_only=NO", "anon_umask=022", "no_anon_password=YES",
        "anon_root=" + root, "secure_chroot_dir=" + os.path.join(folder, "empty"),
        "pasv_enable=YES", "pasv_address=127.0.0.1",
        "pasv_min_port=%d" % first, "pasv_max_port=%d" % (first + RANGE - 1),
        "seccomp_sandbox=NO",
        "log_ftp_protocol=YES", "xferlog_enable=YES", "dual_log_enable=YES",
        "vsftpd_log_file=" + os.path.join(folder, "vsftpd-%d.log" % port),
        "xferlog_file=" + os.path.join(folder, "xfer-%d.log" % port),
    ]
    if mode == "ftp_noanon":
        # The server of a site that has no anonymous account: the local
        # accounts' logins (through PAM) are all it takes.
        lines = [line for line in lines if not line.startswith("anonymous_enable=")
                 and not line.startswith("local_enable=")]
        lines += ["anonymous_enable=NO", "local_enable=YES"]
    elif mode == "ftp_nomkd":
        # An account without folder rights; names beginning with "." are
        # left out of listings, as vsftpd has it.
        lines += ["cmds_denied=MKD,XMKD"]
    elif mode == "ftp_deny":
        # A deny rule on a name, as an administrator sets one.
        lines += ["deny_file={*secret*}"]
    elif mode != "ftp":
        certificate = "wrongname" if mode == "ftps_wrongname" else "localhost"
        implicit = mode.startswith("ftps")
        lines += ["ssl_enable=YES", "implicit_ssl=%s" % ("YES" if implicit else "NO"),
                  "allow_anon_ssl=YES",
                  "force_anon_logins_ssl=YES", "force_anon_data_ssl=YES",
                  "rsa_cert_file=" + os.path.join(folder, "certs", certificate + ".pem"),
                  "rsa_private_key_file=" + os.path.join(folder, "certs", certificate + ".key")]
    path = os.path.join(folder, "vsftpd-%s.conf" % mode)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def start(folder):
    vsftpd = shutil.which("vsftpd") or "/usr/sbin/vsftpd"
    if not os.path.exists(vsftpd) or os.geteuid() != 0:
        # The tests of this kind skip, naming why.
        serverlib.fresh_folder(folder, 0o755)
        with open(os.path.join(folder, "state"), "w") as f:
            f.write("unavailable=%s\n" % ("vsftpd is missing (tools/install-deps installs it)"
                                          if not os.path.exists(vsftpd) else
                                          "vsftpd runs only as root"))
        return
    # vsftpd's anonymous account enters every folder on the way.
    folder = serverlib.fresh_folder(folder, 0o755, account="root")
    root = os.path.join(folder, "root")
    os.makedirs(os.path.join(root, "in"))
    os.makedirs(os.path.join(folder, "empty"))
    os.chmod(root, 0o755)
    account = pwd.getpwnam("ftp")
    os.chown(os.path.join(root, "in"), account.pw_uid, account.pw_gid)
    subprocess.run([os.path.join(HERE, "make_certs.sh"), os.path.join(folder, "certs"),
                    "http://127.0.0.1:1/ca.crl"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    ports = {mode: serverlib.free_port()
             for mode in ("ftp", "ftps", "ftps_wrongname", "ftpes", "ftp_nomkd", "ftp_deny",
                          "ftp_noanon")}
    confs = [config(folder, root, port, mode) for mode, port in ports.items()]
    serverlib.launch(folder, ["/bin/sh", "-c",
                              '"$0" "$1" & "$0" "$2" & "$0" "$3" & "$0" "$4" & "$0" "$5" & '
                              '"$0" "$6" & exec "$0" "$7"', vsftpd] + confs, ports)


if __name__ == "__main__":
    serverlib.main(start)
