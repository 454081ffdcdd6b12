#!/usr/bin/env python3
"""A Kerberos realm on loopback for the authentication tests (port "kdc").

Writes krb5.conf (the tests and every server name it by KRB5_CONFIG: no DNS
lookups, no host name canonicalisation, localhost and 127.0.0.1 in the
realm) and kdc.conf (KRB5_KDC_PROFILE, the KDC on loopback only), creates
the database, adds the users and the HTTP services of localhost and
127.0.0.1 to http.keytab (0640, group www-data so Apache's children read
it), starts the KDC and puts a ticket of the first user into the FILE:
cache "ccache", which krb5.conf names as the default cache. Two copies of
that cache hold tickets that cannot serve: "ccache-expired" (every ticket
ended an hour ago) and "ccache-other" (the same tickets as of the realm
OTHER_REALM, whose KDC krb5.conf does not know).

The names, users and passwords are in REALM and USERS below; the tests
read the same values from the state file ("realm", "user", "other").
gss-ntlmssp's users are in ntlm_users (DOMAIN:user:password lines).
"""

import grp
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402

REALM = "WY.TEST"
DOMAIN = "WYDOM"
# user -> password. The first holds the ticket in the default cache; the
# second is the one a location that refuses the first admits.
USERS = [("alice", "alice-pw-1"), ("bob", "bob-pw-2")]
SERVICES = ["HTTP/localhost", "HTTP/127.0.0.1"]
# The realm of "ccache-other": no KDC of it is known.
OTHER_REALM = "OTHER.TEST"


def krb5_conf(folder, port):
    return """[libdefaults]
  default_realm = {realm}
  default_ccache_name = FILE:{f}/ccache
  dns_lookup_kdc = false
  dns_lookup_realm = false
  dns_canonicalize_hostname = false
  rdns = false
  udp_preference_limit = 1
[realms]
  {realm} = {{
    kdc = 127.0.0.1:{port}
  }}
[domain_realm]
  localhost = {realm}
  127.0.0.1 = {realm}
""".format(f=folder, port=port, realm=REALM)


def kdc_conf(folder, port):
    return """[kdcdefaults]
  kdc_listen = 127.0.0.1:{port}
  kdc_tcp_listen = 127.0.0.1:{port}
[realms]
  {realm} = {{
    database_name = {f}/principal
    key_stash_file = {f}/stash
    acl_file = {f}/kadm5.acl
    max_life = 1d
  }}
[logging]
  kdc = FILE:{f}/kdc.log
""".format(f=folder, port=port, realm=REALM)


class Reader:
    """Big-endian fields of a credentials cache file (format 0x0504)."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, fmt):
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += struct.calcsize(fmt)
        return values if len(values) > 1 else values[0]

    def counted(self):
        length = self.take(">I")
        value = self.data[self.pos:self.pos + length]
        self.pos += length
        return value

    def principal(self):
        name_type, count = self.take(">II")
        return [name_type, self.counted(), [self.counted() for _ in range(count)]]


def counted(value):
    return struct.pack(">I", len(value)) + value


def principal(p):
    name_type, realm, parts = p
    return struct.pack(">II", name_type, len(parts)) + counted(realm) + b"".join(
        counted(x) for x in parts)


def rewrite_cache(source, target, realm=None, ended=None):
    """A copy of the cache source with its principals' realm (and the
    realm named as a component, the ticket-granting service's) replaced by
    realm, or with every ticket ended at the time ended; the cache's own
    configuration entries are left out."""
    old = REALM.encode()
    new = realm.encode() if realm is not None else old

    def moved(p):
        return [p[0], new if p[1] == old else p[1], [new if x == old else x for x in p[2]]]

    r = Reader(open(source, "rb").read())
    version, header_length = r.take(">HH")
    out = struct.pack(">HH", version, header_length) + r.data[r.pos:r.pos + header_length]
    r.pos += header_length
    out += principal(moved(r.principal()))
    while r.pos < len(r.data):
        client = r.principal()
        server = r.principal()
        enctype = r.take(">H")
        key = r.counted()
        authtime, starttime, endtime, renew_till = r.take(">IIII")
        is_skey, flags = r.take(">BI")
        addresses = [(r.take(">H"), r.counted()) for _ in range(r.take(">I"))]
        authdata = [(r.take(">H"), r.counted()) for _ in range(r.take(">I"))]
        ticket = r.counted()
        second = r.counted()
        if server[1].startswith(b"X-CACHECONF:"):
            continue
        if ended is not None:
            authtime = starttime = ended - 3600
            endtime = ended
            renew_till = 0
        out += principal(moved(client)) + principal(moved(server))
        out += struct.pack(">H", enctype) + counted(key)
        out += struct.pack(">IIIIBI", authtime, starttime, endtime, renew_till, is_skey, flags)
        out += struct.pack(">I", len(addresses)) + b"".join(
            struct.pack(">H", kind) + counted(value) for kind, value in addresses)
        out += struct.pack(">I", len(authdata)) + b"".join(
            struct.pack(">H", kind) + counted(value) for kind, value in authdata)
        out += counted(ticket) + counted(second)
    with open(target, "wb") as f:
        f.write(out)
    os.chmod(target, 0o644)


def run(argv, env, stdin=None):
    done = subprocess.run(argv, env=env, input=stdin, capture_output=True, text=True)
    if done.returncode != 0:
        sys.stdout.write("%s failed:\n%s%s" % (" ".join(argv), done.stdout, done.stderr))
        sys.exit(1)


def start(folder):
    # The KDC runs as root, but Apache's children and squid's helpers read
    # krb5.conf, the keytab and the NTLM users: the realm lives where they
    # reach it (see serverlib.fresh_folder).
    folder = serverlib.fresh_folder(folder, 0o755, "root")
    port = serverlib.free_port()
    conf = os.path.join(folder, "krb5.conf")
    with open(conf, "w") as f:
        f.write(krb5_conf(folder, port))
    profile = os.path.join(folder, "kdc.conf")
    with open(profile, "w") as f:
        f.write(kdc_conf(folder, port))
    open(os.path.join(folder, "kadm5.acl"), "w").close()
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "KRB5_CONFIG": conf, "KRB5_KDC_PROFILE": profile,
           "KRB5CCNAME": "FILE:" + os.path.join(folder, "ccache")}
    run(["kdb5_util", "create", "-s", "-r", REALM, "-P", "master-pw-wy"], env)
    keytab = os.path.join(folder, "http.keytab")
    queries = ["addprinc -pw %s %s" % (pw, user) for user, pw in USERS]
    queries += ["addprinc -randkey %s" % s for s in SERVICES]
    queries += ["ktadd -k %s %s" % (keytab, " ".join(SERVICES))]
    for q in queries:
        run(["kadmin.local", "-r", REALM, "-q", q], env)
    try:
        os.chown(keytab, 0, grp.getgrnam("www-data").gr_gid)
    except (KeyError, PermissionError):
        pass
    os.chmod(keytab, 0o640)
    with open(os.path.join(folder, "ntlm_users"), "w") as f:
        for user, pw in USERS:
            f.write("%s:%s:%s\n" % (DOMAIN, user, pw))
    os.chmod(os.path.join(folder, "ntlm_users"), 0o644)
    # The KDC runs in the foreground (-n) so that the shared stop ends it.
    serverlib.launch(folder, ["/usr/sbin/krb5kdc", "-n", "-r", REALM, "-P", os.path.join(folder, "kdc.pid")],
                     {"kdc": port}, env=env)
    run(["kinit", USERS[0][0] + "@" + REALM], env, stdin=USERS[0][1] + "\n")
    cache = os.path.join(folder, "ccache")
    rewrite_cache(cache, os.path.join(folder, "ccache-expired"), ended=int(time.time()) - 3600)
    rewrite_cache(cache, os.path.join(folder, "ccache-other"), realm=OTHER_REALM)
    with open(os.path.join(folder, "state"), "a") as f:
        f.write("realm=%s\ndomain=%s\nuser=%s\npassword=%s\nother=%s\nother_password=%s\n"
                % (REALM, DOMAIN, USERS[0][0], USERS[0][1], USERS[1][0], USERS[1][1]))


if __name__ == "__main__":
    serverlib.main(start)
