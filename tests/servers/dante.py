#!/usr/bin/env python3
"""danted as the SOCKS 4 server of the tests (port "socks"), loopback only,
no authentication."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402


def start(folder):
    # Runs as nobody when started as root (see serverlib.fresh_folder).
    folder = serverlib.fresh_folder(folder, 0o755, "nobody")
    port = serverlib.free_port()
    conf = """logoutput: stderr
internal: 127.0.0.1 port = {port}
external: 127.0.0.1
clientmethod: none
socksmethod: none
{user}client pass {{
  from: 127.0.0.0/8 to: 0.0.0.0/0
}}
socks pass {{
  from: 127.0.0.0/8 to: 127.0.0.0/8
  protocol: tcp
}}
""".format(port=port, user="user.unprivileged: nobody\n" if os.geteuid() == 0 else "")
    conf_path = os.path.join(folder, "danted.conf")
    with open(conf_path, "w") as f:
        f.write(conf)
    serverlib.launch(folder, ["/usr/sbin/danted", "-f", conf_path, "-p", os.path.join(folder, "danted.pid")],
                     {"socks": port})


if __name__ == "__main__":
    serverlib.main(start)
