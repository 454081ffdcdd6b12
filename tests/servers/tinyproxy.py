#!/usr/bin/env python3
"""tinyproxy as the HTTP proxy of the tests (port "proxy"); CONNECT is
allowed to every port (the test servers use free ports)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402


def start(folder):
    # Runs as nobody when started as root (see serverlib.fresh_folder).
    folder = serverlib.fresh_folder(folder, 0o755, "nobody")
    port = serverlib.free_port()
    conf = """Port {port}
Listen 127.0.0.1
Timeout 30
MaxClients 20
LogLevel Info
Allow 127.0.0.1
DisableViaHeader Yes
""".format(port=port)
    if os.geteuid() == 0:
        conf += "User nobody\nGroup nogroup\n"
    conf_path = os.path.join(folder, "tinyproxy.conf")
    with open(conf_path, "w") as f:
        f.write(conf)
    serverlib.launch(folder, ["/usr/bin/tinyproxy", "-d", "-c", conf_path], {"proxy": port})


if __name__ == "__main__":
    serverlib.main(start)
