#!/usr/bin/env python3
"""Xvfb, the X server of the display tests: one screen of 1024x768 at 24
bits (WY_XVFB_SCREEN names another, as WIDTHxHEIGHTxDEPTH), local
connections only. With WY_XEPHYR_HEADS ("800x600,640x480") the server is
Xephyr instead, shown on the X server DISPLAY names, whose screen is
those monitors side by side (Xinerama), left to right. state:
"display=<n>" (the tests connect to ":<n>") and "pid=". On a machine without Xvfb, state says
"unavailable=<reason>" instead and the tests skip, naming it; an Xvfb that
is there but does not start fails the start."""

import os
import select
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402


def start(folder):
    folder = serverlib.fresh_folder(folder)
    state = os.path.join(folder, "state")
    heads = [h for h in os.environ.get("WY_XEPHYR_HEADS", "").split(",") if h]
    program = "Xephyr" if heads else "Xvfb"
    xvfb = shutil.which(program)
    if xvfb is None:
        with open(state, "w") as f:
            f.write("unavailable=%s is not installed (tools/install-deps installs it)\n" % program)
        return
    if heads:
        screens = ["+xinerama"]
        left = 0
        for head in heads:
            if left > 0:
                screens += ["-origin", "%d,0" % left]
            screens += ["-screen", head]
            left += int(head.split("x")[0])
    else:
        screens = ["-screen", "0", os.environ.get("WY_XVFB_SCREEN", "1024x768x24")]
    # The server writes its display number to the descriptor once it
    # accepts connections.
    read_end, write_end = os.pipe()
    log = open(os.path.join(folder, "server.log"), "ab")
    proc = subprocess.Popen(
        [xvfb, "-displayfd", str(write_end), "-nolisten", "tcp"] + screens,
        stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, cwd=folder,
        start_new_session=True, pass_fds=(write_end,))
    os.close(write_end)
    clock = serverlib.RunClock(proc.pid)
    text = b""
    while not text.endswith(b"\n") and clock.elapsed() < serverlib.START_LIMIT:
        ready, _, _ = select.select([read_end], [], [], 0.1)
        if ready:
            chunk = os.read(read_end, 64)
            if not chunk:
                break
            text += chunk
    os.close(read_end)
    if not text.strip().isdigit():
        if proc.poll() is None:
            proc.kill()
        sys.stdout.write("%s did not start\n" % program)
        with open(os.path.join(folder, "server.log"), "r", errors="replace") as f:
            sys.stdout.write(f.read())
        sys.exit(1)
    with open(state, "w") as f:
        f.write("pid=%d\ndisplay=%d\n" % (proc.pid, int(text.strip())))


if __name__ == "__main__":
    serverlib.main(start)
