"""Shared start and stop of the test servers in this folder.

Each server script runs as `<script> start <folder>` and `<script> stop
<folder>`. start makes the folder, picks free loopback ports, writes the
server's configuration there, starts the server detached with its output in
<folder>/server.log, waits (bounded) until every port accepts, and writes
<folder>/state with "pid=<pid>" and "<name>=<port>" lines for the tests. On
failure it prints the log and exits non-zero. stop ends the PID (TERM, then
KILL; a zombie counts as stopped) and removes the folder.
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time

START_LIMIT = 10.0  # seconds a server may take to accept


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def fresh_folder(folder, mode=0o700):
    if os.path.isdir(folder):
        stop(folder, quiet=True)
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, mode)
    for parent in (os.path.dirname(folder),):
        if mode & 0o005:
            os.chmod(parent, os.stat(parent).st_mode | 0o755)


def launch(folder, argv, ports, pid_file=None, env=None):
    """Starts argv detached and waits until every port in ports accepts.

    env: the server's whole environment (None: this process's)."""
    log_path = os.path.join(folder, "server.log")
    log = open(log_path, "ab")
    proc = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            cwd=folder, start_new_session=True, env=env)
    deadline = time.monotonic() + START_LIMIT
    pending = dict(ports)
    while pending and time.monotonic() < deadline:
        if proc.poll() is not None:
            break
        for name, port in list(pending.items()):
            if accepts(port):
                del pending[name]
        if pending:
            time.sleep(0.02)
    if pending:
        if proc.poll() is None:
            proc.kill()
        sys.stdout.write("server %s did not accept on %s\n" % (argv[0], pending))
        with open(log_path, "r", errors="replace") as f:
            sys.stdout.write(f.read())
        sys.exit(1)
    pid = proc.pid
    if pid_file is not None and os.path.exists(pid_file):
        try:
            with open(pid_file) as f:
                pid = int(f.read().strip())
        except ValueError:
            pass
    with open(os.path.join(folder, "state"), "w") as f:
        f.write("pid=%d\n" % pid)
        for name, port in ports.items():
            f.write("%s=%d\n" % (name, port))
    return pid


def read_state(folder):
    state = {}
    try:
        with open(os.path.join(folder, "state")) as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                state[key] = value
    except OSError:
        pass
    return state


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def stop(folder, quiet=False):
    state = read_state(folder)
    pid = int(state.get("pid", "0") or 0)
    if pid > 0 and alive(pid):
        try:
            os.killpg(os.getpgid(pid), signal.SIGTERM)
        except OSError:
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        deadline = time.monotonic() + 5
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        if alive(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
    shutil.rmtree(folder, ignore_errors=True)


def main(start_fn):
    if len(sys.argv) < 3 or sys.argv[1] not in ("start", "stop"):
        sys.stderr.write("usage: %s start|stop <folder>\n" % sys.argv[0])
        sys.exit(2)
    folder = os.path.abspath(sys.argv[2])
    if sys.argv[1] == "stop":
        stop(folder)
    else:
        start_fn(folder)
