#!/usr/bin/env python3
"""squid as an authenticating forward proxy (ports "negotiate" and "basic"),
on the realm that realm.py started in the sibling folder "realm".

Port "negotiate" asks for Negotiate (Kerberos, any service of the realm's
keytab, checked by negotiate_kerberos_auth), port "basic" for Basic (the
realm's users in an htpasswd file, basic_ncsa_auth). Both relay to any
port, CONNECT included. Port "open" asks for nothing: a client's CONNECT
carries no proxy credentials, and the servers behind it authenticate the
client themselves (squid pins the client's connection to the server's
for NTLM and Negotiate). Port "cache" asks for nothing either and keeps
what it relays in its memory cache, with Debian's default refresh_pattern
lines (the only port whose answers may come from the cache). The helper
gets its own copy of the keytab and its
own replay cache folder. Every request squid ends is logged with the
headers the client sent (headers.log: "method URL headers", the headers
percent-coded). Stopped with KILL: squid takes seconds on TERM.
"""

import os
import pwd
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402

HELPERS = "/usr/lib/squid"


def start(folder):
    # squid and its helpers run as proxy: its folder and the realm's files
    # by their real paths, which proxy reaches (see serverlib.fresh_folder).
    realm = os.path.realpath(os.path.join(os.path.dirname(folder), "realm"))
    state = serverlib.read_state(realm)
    if "realm" not in state:
        sys.stdout.write("the realm in %s is not running\n" % realm)
        sys.exit(1)
    folder = serverlib.fresh_folder(folder, 0o755, "proxy")
    keytab = os.path.join(folder, "proxy.keytab")
    shutil.copyfile(os.path.join(realm, "http.keytab"), keytab)
    os.chmod(keytab, 0o600)
    rcache = os.path.join(folder, "rcache")
    os.makedirs(rcache)
    passwd = os.path.join(folder, "passwd")
    for i, (user, pw) in enumerate(((state["user"], state["password"]),
                                    (state["other"], state["other_password"]))):
        subprocess.run(["htpasswd", "-b" + ("c" if i == 0 else ""), passwd, user, pw],
                       check=True, capture_output=True)
    os.chmod(passwd, 0o644)
    user = ""
    if os.geteuid() == 0:
        owner = pwd.getpwnam("proxy")
        for path in (folder, keytab, rcache):
            os.chown(path, owner.pw_uid, owner.pw_gid)
        user = "cache_effective_user proxy\n"
    negotiate, basic = serverlib.free_port(), serverlib.free_port()
    open_port = serverlib.free_port()
    cache_port = serverlib.free_port()
    conf = """http_port 127.0.0.1:{neg} name=negotiate
http_port 127.0.0.1:{basic} name=basic
http_port 127.0.0.1:{open} name=open
http_port 127.0.0.1:{cache} name=cache
{user}pid_filename {f}/squid.pid
cache_log {f}/cache.log
access_log stdio:{f}/access.log
logformat headers %>rm %ru %>h
access_log stdio:{f}/headers.log headers
coredump_dir {f}
acl cache_port myportname cache
cache allow cache_port
cache deny all
refresh_pattern ^ftp:		1440	20%	10080
refresh_pattern ^gopher:	1440	0%	1440
refresh_pattern -i (/cgi-bin/|\\?) 0	0%	0
refresh_pattern .		0	20%	4320
cache_mem 8 MB
pinger_enable off
dns_nameservers 127.0.0.1
shutdown_lifetime 0 seconds
auth_param negotiate program {h}/negotiate_kerberos_auth -s GSS_C_NO_NAME
auth_param negotiate children 2
auth_param basic program {h}/basic_ncsa_auth {f}/passwd
auth_param basic children 2
auth_param basic realm proxy
acl negotiate_port myportname negotiate
acl basic_port myportname basic
auth_schemes negotiate negotiate_port
auth_schemes basic basic_port
acl open_port myportname open
http_access allow open_port
http_access allow cache_port
acl authed proxy_auth REQUIRED
http_access allow authed
http_access deny all
""".format(f=folder, h=HELPERS, neg=negotiate, basic=basic, open=open_port,
           cache=cache_port, user=user)
    conf_path = os.path.join(folder, "squid.conf")
    with open(conf_path, "w") as f:
        f.write(conf)
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
           "KRB5_CONFIG": os.path.join(realm, "krb5.conf"),
           "KRB5_KTNAME": "FILE:" + keytab,
           "KRB5RCACHEDIR": rcache}
    serverlib.launch(folder, ["/usr/sbin/squid", "-N", "-f", conf_path],
                     {"negotiate": negotiate, "basic": basic, "open": open_port,
                      "cache": cache_port}, env=env)


def stop(folder):
    # TERM makes squid wait for its clients: KILL at once.
    state = serverlib.read_state(folder)
    pid = int(state.get("pid", "0") or 0)
    if pid > 0 and serverlib.alive(pid):
        try:
            os.killpg(os.getpgid(pid), 9)
        except OSError:
            pass
    serverlib.stop(folder)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "stop":
        stop(os.path.abspath(sys.argv[2]))
    else:
        serverlib.main(start)
