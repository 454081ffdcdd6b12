#!/usr/bin/env python3
"""rclone serving a folder over WebDAV for the tests (port "http"), as
users share one: `rclone serve webdav <folder>/htdocs`, read and write, in
its common settings. Its MKCOL answers 201 also for a folder that is
there, so two clients that make one folder both hear that they made it;
its MOVE with "Overwrite: F" onto a name that stands answers 412 or 423.
Requests are logged in server.log (rclone's -vv). Where rclone is
missing, state holds unavailable=<reason> and its tests skip.
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402


def start(folder):
    rclone = shutil.which("rclone") or "/usr/bin/rclone"
    if not os.path.exists(rclone):
        serverlib.fresh_folder(folder, 0o755)
        with open(os.path.join(folder, "state"), "w") as f:
            f.write("unavailable=rclone is missing (tools/install-deps installs it)\n")
        return
    folder = serverlib.fresh_folder(folder, 0o755)
    htdocs = os.path.join(folder, "htdocs")
    os.makedirs(htdocs, exist_ok=True)
    port = serverlib.free_port()
    # No configuration file of the account's: the served folder is named
    # on the command line.
    serverlib.launch(folder, [rclone, "serve", "webdav", htdocs, "--addr", "127.0.0.1:%d" % port,
                              "--config", os.path.join(folder, "rclone.conf"), "-vv"],
                     {"http": port})


if __name__ == "__main__":
    serverlib.main(start)
