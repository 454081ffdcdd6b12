#!/usr/bin/env python3
"""Apache HTTP server with WebDAV for the tests (port "http").

Serves <folder>/htdocs with DAV on; the access log (<folder>/access.log)
records "%{remote}p %r %>s %B" so tests can tell whether two requests
shared one connection (the client port), and <folder>/hosts.log records
"%{Host}i %r %>s", the host each request named.

HTTPS: make_certs.sh makes <folder>/certs (the CA in certs/ca.pem) and
every certificate has a port of its own serving the same folder: "https"
(localhost), "https_wrongname", "https_expired", "https_revoked",
"https_offline" (its CRL point is a closed port), "https_nodp" (no CRL
point), "https_selfsigned". The CRL is served over plain HTTP at
/crl/ca.crl. "https_clientcert" serves localhost's certificate and admits
only a client that shows a certificate the CA signed (certs/client.pem,
certs/client-large.pem). "https_idn" serves the certificate of
xn--bcher-kva.wy.test, the ASCII form of bücher.wy.test.
"""

import base64
import errno
import hashlib
import os
import pwd
import shutil
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402

MODULES = "/usr/lib/apache2/modules"
HERE = os.path.dirname(os.path.abspath(__file__))
# The HTTPS ports and the certificate each serves.
TLS_CERTS = {"https": "localhost", "https_wrongname": "wrongname", "https_expired": "expired",
             "https_revoked": "revoked", "https_offline": "offline", "https_nodp": "nodp",
             "https_selfsigned": "selfsigned", "https_clientcert": "localhost",
             "https_idn": "idn"}
# What a port adds to its virtual host.
# (No session tickets there: a ticket carries the client's certificate, and
# a certificate of over 64 KiB does not fit in one.)
TLS_EXTRA = {"https_clientcert": """  SSLVerifyClient require
  SSLVerifyDepth 1
  SSLCACertificateFile "{c}/ca.pem"
  SSLSessionTickets off
"""}


def free_port6():
    """A free port on ::1 outside the kernel's range for connecting sockets
    (see serverlib.free_port), or None where the machine has no IPv6
    loopback."""
    for _ in range(100):
        port = serverlib.free_port()
        try:
            with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
                s.bind(("::1", port))
                return port
        except OSError as e:
            if e.errno in (errno.EADDRNOTAVAIL, errno.EAFNOSUPPORT):
                return None
    return None


def start(folder, extra_modules=(), extra_conf="", env=None):
    """extra_modules, extra_conf, env: what a script building on this one
    adds (modules, configuration text with "{f}" for the folder, the
    server's whole environment, whose values may hold "{f}" too). Returns
    the server's real folder."""
    # Apache's children run as www-data when started as root: the folder must
    # be theirs to reach (see serverlib.fresh_folder), and the configuration
    # names it by its real path.
    folder = serverlib.fresh_folder(folder, 0o755, "www-data")
    if env is not None:
        env = {name: value.replace("{f}", folder) for name, value in env.items()}
    htdocs = os.path.join(folder, "htdocs")
    os.makedirs(htdocs, exist_ok=True)
    lock_folder = os.path.join(folder, "davlock")
    os.makedirs(lock_folder, exist_ok=True)
    with open(os.path.join(htdocs, "hello.txt"), "w") as f:
        f.write("hello from apache\n")
    user = ""
    if os.geteuid() == 0:
        entry = pwd.getpwnam("www-data")
        for path in (htdocs, lock_folder):
            os.chown(path, entry.pw_uid, entry.pw_gid)
        user = "User www-data\nGroup www-data\n"
    port = serverlib.free_port()
    # Upload locations: /basic/ asks for Basic authentication ("uploader",
    # password "s3cret pass"), /forbidden/ answers 403 to everything, below
    # /nodots/ names that begin with "." are denied (403), as a site that
    # hides them does, and below /denied/ names that hold "secret" (403), as
    # a site's deny rule on a name.
    for name in ("basic", "forbidden", "nodots", "denied"):
        os.makedirs(os.path.join(htdocs, name), exist_ok=True)
        if os.geteuid() == 0:
            os.chown(os.path.join(htdocs, name), entry.pw_uid, entry.pw_gid)
    digest = base64.b64encode(hashlib.sha1(b"s3cret pass").digest()).decode()
    with open(os.path.join(folder, "htpasswd"), "w") as f:
        f.write("uploader:{SHA}%s\n" % digest)
    # TLS: one port per certificate, the CRL under htdocs/crl.
    certs = os.path.join(folder, "certs")
    subprocess.run([os.path.join(HERE, "make_certs.sh"), certs,
                    "http://127.0.0.1:%d/crl/ca.crl" % port], check=True)
    crl_folder = os.path.join(htdocs, "crl")
    os.makedirs(crl_folder, exist_ok=True)
    shutil.copy(os.path.join(certs, "ca.crl"), os.path.join(crl_folder, "ca.crl"))
    os.chmod(certs, 0o755)
    os.chmod(os.path.join(certs, "ca.pem"), 0o644)
    tls_ports = {name: serverlib.free_port() for name in TLS_CERTS}
    # The same folder on the IPv6 loopback ("http6"), where there is one.
    port6 = free_port6()
    modules = [m for m in ("mpm_event", "authz_core", "log_config", "mime", "dav", "dav_fs", "dir",
                           "auth_basic", "authn_core", "authn_file", "authz_user",
                           "socache_shmcb", "ssl")
               + tuple(m for m in extra_modules if m not in ("authn_core", "authz_user"))
               if os.path.exists("%s/mod_%s.so" % (MODULES, m))]
    conf = "".join("LoadModule %s_module %s/mod_%s.so\n" % (m, MODULES, m) for m in modules)
    conf += """ServerRoot "{f}"
ServerName 127.0.0.1
Listen 127.0.0.1:{port}
PidFile "{f}/httpd.pid"
DefaultRuntimeDir "{f}"
Mutex file:{f} default
ErrorLog "{f}/error.log"
LogFormat "%{{remote}}p %r %>s %B" netlog
CustomLog "{f}/access.log" netlog
LogFormat "%{{Host}}i %r %>s" hostlog
CustomLog "{f}/hosts.log" hostlog
{user}KeepAlive On
MaxKeepAliveRequests 100
KeepAliveTimeout 15
StartServers 1
DocumentRoot "{f}/htdocs"
DavLockDB "{f}/davlock/lockdb"
TypesConfig /dev/null
<Directory "{f}/htdocs">
  Dav On
  Require all granted
</Directory>
<Location "/basic/">
  AuthType Basic
  AuthName "upload"
  AuthUserFile "{f}/htpasswd"
  Require valid-user
</Location>
<Location "/forbidden/">
  Require all denied
</Location>
<Location "/nofolders/">
  <Limit MKCOL>
    Require all denied
  </Limit>
</Location>
<Location "/unlisted/">
  <Limit MKCOL PROPFIND DELETE>
    Require all denied
  </Limit>
</Location>
<Location "/unlistedrm/">
  <Limit MKCOL PROPFIND>
    Require all denied
  </Limit>
</Location>
<Directory "{f}/htdocs/nodots">
  <FilesMatch "^\.">
    Require all denied
  </FilesMatch>
</Directory>
<Directory "{f}/htdocs/denied">
  <FilesMatch "secret">
    Require all denied
  </FilesMatch>
</Directory>
""".format(f=folder, port=port, user=user) + extra_conf.replace("{f}", folder)
    if port6 is not None:
        conf += "Listen [::1]:%d\n" % port6
    conf += "SSLSessionCache none\nSSLProtocol -all +TLSv1.2 +TLSv1.3\n"
    for name, tls_port in tls_ports.items():
        conf += """Listen 127.0.0.1:{p}
<VirtualHost 127.0.0.1:{p}>
  SSLEngine on
  SSLCertificateFile "{c}/{n}.pem"
  SSLCertificateKeyFile "{c}/{n}.key"
{x}</VirtualHost>
""".format(p=tls_port, c=certs, n=TLS_CERTS[name], x=TLS_EXTRA.get(name, "").format(c=certs))
    conf_path = os.path.join(folder, "httpd.conf")
    with open(conf_path, "w") as f:
        f.write(conf)
    ports = {"http": port}
    ports.update(tls_ports)
    serverlib.launch(folder, ["/usr/sbin/apache2", "-f", conf_path, "-DFOREGROUND"], ports, env=env)
    if port6 is not None:
        with open(os.path.join(folder, "state"), "a") as f:
            f.write("http6=%d\n" % port6)
    return folder


if __name__ == "__main__":
    serverlib.main(start)
