#!/usr/bin/env python3
"""lighttpd with mod_webdav for the tests (port "http"), serving
<folder>/htdocs read and write in its common settings. access.log lines
are "client-port request status bytes", as apache.py's. Started as root,
it runs as www-data (see serverlib.fresh_folder).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402


def start(folder):
    folder = serverlib.fresh_folder(folder, 0o755, "www-data")
    htdocs = os.path.join(folder, "htdocs")
    upload = os.path.join(folder, "upload")
    user = ""
    if serverlib.owned_folders("www-data", folder, htdocs, upload):
        user = 'server.username = "www-data"\nserver.groupname = "www-data"\n'
    port = serverlib.free_port()
    conf = """server.modules = ("mod_webdav", "mod_accesslog")
server.document-root = "{h}"
server.bind = "127.0.0.1"
server.port = {p}
{user}server.errorlog = "{f}/error.log"
server.upload-dirs = ("{u}")
accesslog.filename = "{f}/access.log"
accesslog.format = "%{{remote}}p %r %>s %b"
webdav.activate = "enable"
webdav.is-readonly = "disable"
webdav.sqlite-db-name = "{f}/webdav.db"
""".format(h=htdocs, p=port, user=user, f=folder, u=upload)
    conf_path = os.path.join(folder, "lighttpd.conf")
    with open(conf_path, "w") as f:
        f.write(conf)
    serverlib.launch(folder, ["/usr/sbin/lighttpd", "-D", "-f", conf_path, "-m", "/usr/lib/lighttpd"],
                     {"http": port})


if __name__ == "__main__":
    serverlib.main(start)
