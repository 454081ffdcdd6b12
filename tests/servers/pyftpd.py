#!/usr/bin/env python3
"""pyftpdlib as the FTP server of the tests (port "ftp"): the user "wyup"
with the password in <folder>/password, writing into <folder>/root, and the
user "wydrop" with the same password, whose folder <folder>/root/drop takes
files and folders but shows, renames and removes nothing (permissions
"emw", the classic drop folder), and the user "wyflat" with the same
password, whose folder <folder>/root/flat takes, shows, renames (replacing
a file of the new name) and removes files but takes no new folder
(permissions "elrdfw"), and the users "wyblind" and "wyblindrm" with the
same password, whose folders <folder>/root/blind and <folder>/root/blindrm
take files and rename them but list, show and make nothing, and
remove nothing (permissions "ewf") or remove files (permissions "edfw");
passive data connections on a range of free loopback ports."""

import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402

USER = "wyup"
DROP_USER = "wydrop"
FLAT_USER = "wyflat"
BLIND_USER = "wyblind"
BLIND_RM_USER = "wyblindrm"
PASSWORD = "ftp-Secret-7"
RANGE = 16


def serve(root, port, first, last):
    """The server itself, run by start in the Python that has pyftpdlib."""
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, PASSWORD, root, perm="elradfmwMT")
    authorizer.add_user(DROP_USER, PASSWORD, os.path.join(root, "drop"), perm="emw")
    authorizer.add_user(FLAT_USER, PASSWORD, os.path.join(root, "flat"), perm="elrdfw")
    authorizer.add_user(BLIND_USER, PASSWORD, os.path.join(root, "blind"), perm="ewf")
    authorizer.add_user(BLIND_RM_USER, PASSWORD, os.path.join(root, "blindrm"), perm="edfw")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = range(first, last + 1)
    server = FTPServer(("127.0.0.1", port), handler)
    server.serve_forever()


def interpreter():
    """A Python that has pyftpdlib: this one, else the system's."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and subprocess.call([candidate, "-c", "import pyftpdlib"],
                                         stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL) == 0:
            return candidate
    sys.stdout.write("pyftpdlib is missing (tools/install-deps installs python3-pyftpdlib)\n")
    sys.exit(1)


def free_range(count):
    """count consecutive loopback ports that are free now."""
    import socket
    for _ in range(200):
        first = random.randint(20000, 60000 - count)
        sockets = []
        try:
            for port in range(first, first + count):
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                sockets.append(s)
                s.bind(("127.0.0.1", port))
            return first, first + count - 1
        except OSError:
            continue
        finally:
            for s in sockets:
                s.close()
    sys.stdout.write("no free passive port range\n")
    sys.exit(1)


def start(folder):
    serverlib.fresh_folder(folder, 0o755)
    root = os.path.join(folder, "root")
    os.makedirs(os.path.join(root, "existing"), exist_ok=True)
    os.makedirs(os.path.join(root, "drop"), exist_ok=True)
    os.makedirs(os.path.join(root, "flat"), exist_ok=True)
    os.makedirs(os.path.join(root, "blind"), exist_ok=True)
    os.makedirs(os.path.join(root, "blindrm"), exist_ok=True)
    with open(os.path.join(folder, "password"), "w") as f:
        f.write(PASSWORD)
    port = serverlib.free_port()
    first, last = free_range(RANGE)
    serverlib.launch(folder, [interpreter(), os.path.abspath(__file__), "serve", root, str(port),
                              str(first), str(last)],
                     {"ftp": port})


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "serve":
        serve(sys.argv[2], *(int(a) for a in sys.argv[3:]))
    else:
        serverlib.main(start)
