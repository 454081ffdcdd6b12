"""Shared start and stop of the test servers in this folder.

Each server script runs as `<script> start <folder>` and `<script> stop
<folder>`. start makes the folder, picks free loopback ports, writes the
server's configuration there, starts the server detached with its output in
<folder>/server.log, waits (bounded) until every port accepts, and writes
<folder>/state with "pid=<pid>" and "<name>=<port>" lines for the tests. On
failure it prints the log and exits non-zero. stop ends the PID (TERM, then
KILL; a zombie counts as stopped) and removes the folder. A server that
drops its privileges keeps its folder under the system's temporary folder,
linked from <folder> (see fresh_folder).
"""

import fcntl
import os
import pwd
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

START_LIMIT = 10.0  # seconds a server may take to accept (on a RunClock)


_ports_given = set()
# Ports handed out by any script of any run on this machine, with when:
# scripts started side by side (ctest -j, several checkouts) never get the
# same one. Entries older than two hours (longer than any run) are forgotten.
PORT_REGISTRY = os.path.join(tempfile.gettempdir(), "wy-test-ports")
PORT_MEMORY = 2 * 3600


def _port_range():
    """Ports the kernel never hands out on its own: below (or above) the
    range it takes a connecting socket's port from, so that no client of a
    test holds a server's port before the server binds it."""
    low, high = 32768, 60999
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(x) for x in f.read().split()[:2])
    except (OSError, ValueError):
        pass
    if low - 10000 >= 2000:
        return 10000, low - 1
    if 65535 - high >= 2000:
        return high + 1, 65535
    return 1024, 65535


def _bindable(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def free_port():
    """A loopback port nobody listens on, outside the kernel's range for
    connecting sockets, never one handed out before by this or another
    script in the last two hours (see PORT_REGISTRY)."""
    return free_ports(1)


def free_ports(count):
    """The first of count consecutive ports, each as free_port gives them
    (a server's range of passive data ports)."""
    low, high = _port_range()
    try:
        registry = os.open(PORT_REGISTRY, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
    except OSError:
        registry = None
    try:
        claimed = {}
        if registry is not None:
            fcntl.flock(registry, fcntl.LOCK_EX)
            with os.fdopen(os.dup(registry), "r") as f:
                for line in f:
                    parts = line.split()
                    if len(parts) == 2 and parts[0].isdigit():
                        claimed[int(parts[0])] = float(parts[1])
        now = time.time()
        claimed = {p: t for p, t in claimed.items() if now - t < PORT_MEMORY}
        for _ in range(10000):
            port = random.randint(low, high - count + 1)
            span = range(port, port + count)
            if any(p in claimed or p in _ports_given or not _bindable(p) for p in span):
                continue
            _ports_given.update(span)
            claimed.update((p, now) for p in span)
            if registry is not None:
                text = "".join("%d %.0f\n" % (p, t) for p, t in sorted(claimed.items()))
                os.lseek(registry, 0, os.SEEK_SET)
                os.ftruncate(registry, 0)
                os.write(registry, text.encode("ascii"))
            return port
        raise RuntimeError("no free loopback port in %d-%d" % (low, high))
    finally:
        if registry is not None:
            os.close(registry)


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def others_reach(path):
    """Whether every folder from / down to path lets other accounts through."""
    path = os.path.realpath(path)
    while True:
        try:
            if not os.stat(path).st_mode & 0o001:
                return False
        except OSError:
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


def fresh_folder(folder, mode=0o700, account=None):
    """Makes folder afresh and returns the path the server's configuration
    names.

    account: the account a server started as root drops to. Such a server
    keeps its state in a folder of its own under the system's temporary
    folder (0755, owned by the account), since the build tree may lie below
    a folder only root enters (a clone under /root or in a private temporary
    folder); folder becomes a link to it, so the tests find everything where
    they look, and stop removes both. The returned path is the real one:
    the server must not need to pass through the build tree."""
    if os.path.lexists(folder):
        stop(folder, quiet=True)
    if account is not None and os.geteuid() == 0:
        bases = [tempfile.gettempdir(), "/tmp", "/var/tmp"]
        base = next((b for b in bases if others_reach(b)), bases[0])
        real = tempfile.mkdtemp(prefix="wy-%s-" % os.path.basename(folder), dir=base)
        os.chmod(real, 0o755)
        entry = pwd.getpwnam(account)
        os.chown(real, entry.pw_uid, entry.pw_gid)
        os.makedirs(os.path.dirname(folder), exist_ok=True)
        os.symlink(real, folder)
        return real
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, mode)
    for parent in (os.path.dirname(folder),):
        if mode & 0o005:
            os.chmod(parent, os.stat(parent).st_mode | 0o755)
    return folder


class RunClock:
    """A stopwatch for a bounded wait: the wall clock, standing still while
    the watched processes (this one and the given ones, with every process
    below them) are ready to run and kept from a processor. The kernel
    counts each thread's time on a processor and its wait in a run queue
    (/proc/<pid>/task/<tid>/schedstat), a wait once it ends, and not at all
    the time a virtual machine's host takes the processor from a thread
    that runs (stolen time). A thread ready at two readings in a row (state
    R) counts as held all the time between them that it did not run (and
    what the kernel adds for that wait later is not counted again); any
    other counts the waits the kernel added meanwhile, as does the thread
    that reads the clock (ready as it reads). Between two readings the clock
    stands still as long as the thread that was held longest was held. On a
    loaded machine (tests side by side, two cores) a server starts late
    through no fault of its own; one that never accepts still fails. Where
    the kernel keeps no such count, it is the wall clock (as
    tests/support/RunClockC.h in C++)."""

    def __init__(self, *pids):
        self._roots = {os.getpid()} | set(pids)
        self._start = self._read = time.monotonic()
        self._waited = 0.0
        self._owed = 0.0
        self._seen = {}
        for tid, counts in self._threads():
            self._seen[tid] = counts + [0.0]

    def _processes(self):
        children = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        parent = int(f.read().rsplit(")", 1)[1].split()[1])
                except (OSError, IndexError, ValueError):
                    continue
                children.setdefault(parent, []).append(int(entry))
        found, todo = set(self._roots), list(self._roots)
        while todo:
            for child in children.get(todo.pop(), []):
                if child not in found:
                    found.add(child)
                    todo.append(child)
        return found

    def _threads(self):
        """(tid, [on a processor, waiting for one, ready now, read at]),
        seconds."""
        for pid in self._processes():
            try:
                tids = os.listdir("/proc/%d/task" % pid)
            except OSError:
                continue
            for tid in tids:
                folder = "/proc/%d/task/%s" % (pid, tid)
                at = time.monotonic()
                try:
                    with open(folder + "/schedstat") as f:
                        running, waiting = (int(x) / 1e9 for x in f.read().split()[:2])
                    with open(folder + "/stat") as f:
                        ready = f.read().rsplit(")", 1)[1].split()[0] == "R"
                except (OSError, IndexError, ValueError):
                    continue
                yield int(tid), [running, waiting, ready, at]

    def elapsed(self):
        now = time.monotonic()
        since = now - self._read
        reader = threading.get_native_id()
        longest = 0.0
        for tid, (running, waiting, ready, at) in self._threads():
            last = self._seen.setdefault(tid, [0.0, 0.0, False, 0.0, 0.0])
            if ready and last[2] and tid != reader:
                held = max((at - last[3]) - (running - last[0]), 0.0)
                last[4] += held
            else:
                held = waiting - last[1] - last[4]
                last[4] = 0.0
            longest = max(longest, held)
            last[:4] = [running, waiting, ready, at]
        self._read = now
        # A hold counted late comes to more than the time since the last
        # reading: the clock stands still now and makes up the rest later.
        owed = max(longest, 0.0) + self._owed
        self._waited += min(owed, since)
        self._owed = owed - min(owed, since)
        return now - self._start - self._waited


def owned_folders(account, *paths):
    """Makes the folders paths and, when started as root, hands them to
    account (which the server drops to). True when started as root."""
    for path in paths:
        os.makedirs(path, exist_ok=True)
    if os.geteuid() != 0:
        return False
    entry = pwd.getpwnam(account)
    for path in paths:
        os.chown(path, entry.pw_uid, entry.pw_gid)
    return True


def launch(folder, argv, ports, pid_file=None, env=None):
    """Starts argv detached and waits until every port in ports accepts.

    env: the server's whole environment (None: this process's)."""
    log_path = os.path.join(folder, "server.log")
    log = open(log_path, "ab")
    proc = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            cwd=folder, start_new_session=True, env=env)
    clock = RunClock(proc.pid)
    pending = dict(ports)
    while pending and clock.elapsed() < START_LIMIT:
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
    if os.path.islink(folder):
        shutil.rmtree(os.path.realpath(folder), ignore_errors=True)
        os.unlink(folder)
    else:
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
