#!/usr/bin/env python3
"""Apache with WebDAV and GSSAPI authentication (port "http"), on the realm
that realm.py started in the sibling folder "realm" (started first).

Locations, each a DAV folder below htdocs:
  /negotiate/  Kerberos through Negotiate (keytab in the credential store)
  /other/      as /negotiate/, but only the realm's second user is admitted
  /ntlm/       NTLM through gss-ntlmssp (offered as "Negotiate" and "NTLM"),
               bound to the connection; users from the realm's ntlm_users
  /any/        both mechanisms and Basic (checked against the realm)
and a forward proxy (ProxyRequests On, CONNECT to any port) that asks for
NTLM like /ntlm/.
gss.log has a line per request: the request line, the status and the
mechanism that authenticated it ("Negotiate/krb5", "Negotiate/NTLM",
"NTLM/NTLM"; "-" when none did); auth.log one with the request line, the
status and the scheme of the request's Authorization header ("Basic",
"Negotiate", "NTLM"; "-" when it carried none), in every folder.
The server runs with an environment of its own: the realm's krb5.conf and
keytab, a replay cache folder, NTLM_USER_FILE, no gss-proxy.
"""

import os
import pwd
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apache  # noqa: E402
import serverlib  # noqa: E402

LOCATIONS = ("negotiate", "other", "ntlm", "any")

CONF = """
LogFormat "%r %>s %{{GSS_MECH}}e" gssmech
CustomLog "{{f}}/gss.log" gssmech
SetEnvIf Authorization "^([A-Za-z]+)" WY_AUTH_SCHEME=$1
LogFormat "%r %>s %{{WY_AUTH_SCHEME}}e" authlog
CustomLog "{{f}}/auth.log" authlog
<Location /negotiate/>
  AuthType GSSAPI
  GssapiPublishMech On
  AuthName "negotiate"
  GssapiAllowedMech krb5
  GssapiCredStore keytab:{realm}/http.keytab
  Require valid-user
</Location>
<Location /other/>
  AuthType GSSAPI
  GssapiPublishMech On
  AuthName "other"
  GssapiAllowedMech krb5
  GssapiCredStore keytab:{realm}/http.keytab
  Require user {other}@{name}
</Location>
<Location /ntlm/>
  AuthType GSSAPI
  GssapiPublishMech On
  AuthName "ntlm"
  GssapiAllowedMech ntlmssp
  GssapiConnectionBound On
  Require valid-user
</Location>
<Location /any/>
  AuthType GSSAPI
  GssapiPublishMech On
  AuthName "any"
  GssapiAllowedMech krb5
  GssapiAllowedMech ntlmssp
  GssapiConnectionBound On
  GssapiBasicAuth On
  GssapiBasicAuthMech krb5
  Require valid-user
</Location>
ProxyRequests On
AllowCONNECT 1-65535
<Proxy "*">
  AuthType GSSAPI
  GssapiPublishMech On
  AuthName "proxy"
  GssapiAllowedMech ntlmssp
  GssapiConnectionBound On
  Require valid-user
</Proxy>
"""


def start(folder):
    # The realm's files by their real path, which www-data reaches (see
    # serverlib.fresh_folder); this server's own folder is made by
    # apache.start, which returns its real path.
    realm = os.path.realpath(os.path.join(os.path.dirname(folder), "realm"))
    state = serverlib.read_state(realm)
    if "realm" not in state:
        sys.stdout.write("the realm in %s is not running\n" % realm)
        sys.exit(1)
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
           "KRB5_CONFIG": os.path.join(realm, "krb5.conf"),
           "KRB5_KTNAME": "FILE:" + os.path.join(realm, "http.keytab"),
           "KRB5RCACHEDIR": "{f}/rcache",
           "NTLM_USER_FILE": os.path.join(realm, "ntlm_users"),
           "GSS_USE_PROXY": "no"}
    conf = CONF.format(realm=realm, other=state["other"], name=state["realm"])

    folder = apache.start(folder, ("auth_gssapi", "authn_core", "authz_user", "proxy",
                                   "proxy_http", "proxy_connect", "setenvif"), conf, env)
    rcache = os.path.join(folder, "rcache")
    htdocs = os.path.join(folder, "htdocs")
    owner = pwd.getpwnam("www-data") if os.geteuid() == 0 else None
    for name in LOCATIONS:
        path = os.path.join(htdocs, name)
        os.makedirs(path, exist_ok=True)
        if owner is not None:
            os.chown(path, owner.pw_uid, owner.pw_gid)
    # Made after the start, which makes the folder afresh; needed only at
    # the first authentication.
    os.makedirs(rcache, exist_ok=True)
    if owner is not None:
        os.chown(rcache, owner.pw_uid, owner.pw_gid)


if __name__ == "__main__":
    serverlib.main(start)
