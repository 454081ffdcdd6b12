#!/usr/bin/env python3
"""Xvfb, the X server of the display tests: one screen of 1024x768 at 24
bits (WY_XVFB_SCREEN names another, as WIDTHxHEIGHTxDEPTH), local
connections only. With WY_XEPHYR_HEADS ("800x600,640x480") the server is
Xephyr instead, shown on the X server DISPLAY names, whose screen is
those monitors side by side (Xinerama), left to right. state:
"display=<n>" (the tests connect to ":<n>") and "pid=". On a machine without Xvfb, state says
"unavailable=<reason>" instead and the tests skip, naming it; an Xvfb that
is there but does not start fails the start.

"serve <folder>" starts the same server as a child of this script, which
stays until it is told to stop (SIGTERM, SIGINT) or the server ends, then
stops the server and removes the folder: a test's own server, started by
the test as its child (the test's end, however it comes, ends the script,
and the script's end the server). The script's standard output closes
once the server accepts connections or has failed to start."""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402


PR_SET_PDEATHSIG = 1
# A desktop's X server is not kept waiting behind the machine's other work:
# the tests' servers run ahead of the tests and of whatever else loads the
# machine (where this process may raise a priority, as root), so a run's
# bounded wait for its display's answer meets the server the test means
# (one that answers, or one the test stopped), not the machine's load.
SERVER_NICENESS = -10


SERVE_SIGNALS = {signal.SIGTERM, signal.SIGINT, signal.SIGCHLD}


def run_ahead():
    """In the server's process before it runs: its priority."""
    try:
        os.setpriority(os.PRIO_PROCESS, 0, SERVER_NICENESS)
    except OSError:
        pass


def end_with_this_process():
    """In the server's process before it runs: the server runs ahead, is
    killed when the process that started it ends, and takes the signals
    this one waits for."""
    run_ahead()
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, SERVE_SIGNALS)


def start(folder, attached=False):
    """Starts the server detached (a session of its own), or with attached
    as a child that ends with this process; returns it, None where the
    machine has no such server."""
    folder = serverlib.fresh_folder(folder)
    state = os.path.join(folder, "state")
    heads = [h for h in os.environ.get("WY_XEPHYR_HEADS", "").split(",") if h]
    program = "Xephyr" if heads else "Xvfb"
    xvfb = shutil.which(program)
    if xvfb is None:
        with open(state, "w") as f:
            f.write("unavailable=%s is not installed (tools/install-deps installs it)\n" % program)
        return None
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
        start_new_session=not attached, pass_fds=(write_end,),
        preexec_fn=end_with_this_process if attached else run_ahead)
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
    return proc


def serve(folder):
    folder = os.path.abspath(folder)
    # Taken as they come (sigtimedwait), also while the server starts; the
    # end of the process that started this one (a program between them
    # included) is a TERM.
    signal.pthread_sigmask(signal.SIG_BLOCK, SERVE_SIGNALS)
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    proc = start(folder, attached=True)
    sys.stdout.flush()
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    os.close(null)
    if proc is None:
        # The folder's state says why; the test removes it.
        return
    told = signal.sigpending() & {signal.SIGTERM, signal.SIGINT}
    while not told and proc.poll() is None:
        taken = signal.sigtimedwait(SERVE_SIGNALS, 1.0)
        told = taken is not None and taken.si_signo in (signal.SIGTERM, signal.SIGINT)
    if proc.poll() is None:
        # A stopped server takes the TERM once it goes on.
        proc.terminate()
        os.kill(proc.pid, signal.SIGCONT)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "serve":
        serve(sys.argv[2])
    else:
        serverlib.main(start)
