#!/usr/bin/env python3
"""A scripted FTP server for the edge cases of the FTP client (Python's
standard library only). Each scenario below listens on a port of its own
(state: "<scenario>=<port>"), so a test has its scenario to itself.

Every command line is appended to <folder>/<scenario>.log as
"<connection> <line>"; every data connection as "<connection> DATA
<address>:<port> <bytes>" (the address the client reached); a stored file's
bytes go to <folder>/<scenario>-<connection>.bin.

The login folder is /home/u; folders exist once made (MKD) or listed in
"dirs". A scenario with "disk" keeps real files instead, in
<folder>/<scenario>-root (its login folder "/" is that folder): SIZE, LIST,
RETR, STOR, DELE, RNFR and RNTO act on them. PASV opens a listener on the control connection's own address and
names it in its reply, or the scenario's "pasv_host" instead: a client
then reaches the listener only by dialling the control connection's
server.
"""

import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402

DOS_LISTING = (
    "12-24-19  10:15AM       <DIR>          Reports\r\n"
    "01-02-20  03:04PM                 1234 inventory one.wyi\r\n"
    "total 12\r\n"
    "garbage that matches no style\r\n"
)
UNIX_LISTING = (
    "total 8\r\n"
    "drwxr-xr-x   2 owner group     4096 Jan  1  2019 .\r\n"
    "drwxr-xr-x   2 owner group     4096 Jan  1  2019 ..\r\n"
    "drwxr-xr-x   2 owner group     4096 Jan  1  2019 sub dir\r\n"
    "-rw-r--r--   1 owner group     1234 Jan  1  2019 a.wyi\r\n"
    "lrwxrwxrwx   1 owner group        5 Jan  1  2019 link -> a.wyi\r\n"
)

SCENARIOS = {
    # The whole chain, PASV naming 127.0.0.2, SIZE refused so that STAT
    # gives the size, MS-DOS listing lines.
    "basic": {"listing": DOS_LISTING, "pasv_host": "127.0.0.2"},
    "dos": {"listing": DOS_LISTING},
    "unix": {"listing": UNIX_LISTING},
    # Closes the control connection right after the first PWD reply.
    "hangup": {"hangup_after_pwd": True},
    # A multi-line greeting, USER answered with 230, REST refused.
    "quirky": {"greeting": ["220-Welcome", "220-to the scripted server", "220 ready"],
               "user230": True, "refuse_rest": True},
    "refusestor": {"refuse_stor": True},
    # Real files, and a folder that is full: every STOR is answered 452.
    "full": {"disk": True, "full_stor": "452 Insufficient storage space in system"},
    "refuselogin": {"refuse_pass": True},
    # Accepts and closes at once.
    "close": {"close": True},
    # PASV names the server's own address.
    "pasvlocal": {},
    # Replies longer than a client reads: a greeting of 1,200 lines, an
    # answer to USER whose first line is 1 MiB long, and one that is a
    # single line of 1 MiB without a code; each ends properly.
    "longreply": {"greeting": ["220-line %d of a long greeting" % n for n in range(1200)] +
                  ["220 ready"]},
    "longline": {"user_reply": ["331-" + "x" * (1 << 20), "331 password please"]},
    "longbare": {"user_reply": ["x" * (1 << 20), "331 password please"]},
    # Reply lines shorter than a code: a greeting of two digits, an answer
    # to USER of one letter, one that is an empty line.
    "shortdigits": {"greeting": ["22"]},
    "shortletter": {"user_reply": ["x", "331 password please"]},
    "shortempty": {"user_reply": ["", "331 password please"]},
    # Real files: a server without SIZE; one that refuses to rename; one
    # that dies (both connections closed) after 4 KiB of a stored file,
    # which stays as far as it came.
    "nosize": {"disk": True, "no_size": True},
    "norename": {"disk": True, "refuse_rename": True},
    "cut": {"disk": True, "cut_stor": 4096},
    # Real files, each with one fault a delivery must not take for success:
    # a server that reads 100 bytes of a stored file, keeps them and
    # answers 226; one that refuses renames and dies after 4 KiB of a file
    # stored under a name that does not begin with "." (a final name); one
    # that answers SIZE for a file and refuses to give it ("550 Permission
    # denied", a write-only drop folder); one that answers SIZE and never
    # answers RETR; one that sends 64 MiB for any RETR of a file it holds
    # (logging "RETR SENT <bytes>" once the client stopped taking them);
    # one that renames and then never answers RNTO; one whose RNTO takes
    # 1.5 s; one that trickles the final reply to a stored file, a byte a
    # second.
    "short": {"disk": True, "short_stor": 100},
    "cutnorename": {"disk": True, "refuse_rename": True, "cut_final": 4096},
    "hiddenretr": {"disk": True, "refuse_retr": True},
    "heldretr": {"disk": True, "hold_retr": True},
    "bigretr": {"disk": True, "retr_bytes": 64 << 20},
    "heldrnto": {"disk": True, "hold_rnto": True},
    "slowrnto": {"disk": True, "slow_rnto": 1.5},
    "trickle226": {"disk": True, "trickle_226": True},
    # Real files: STOR reads 4 KiB, logs "STALLED" and then reads no more
    # (the client's transfer hangs until the session is held no longer).
    "stallstor": {"disk": True, "stall_stor": 4096},
    # Real files, with names a server's file system or settings refuse
    # (STOR, MKD, RNTO answered 550): one that hides and refuses every name
    # beginning with "."; one whose file system takes names of at most 143
    # bytes.
    "nodots": {"disk": True, "refuse_dot": True},
    # Real files: RETR of a file sends its bytes two a second (logging
    # "TRICKLE RETR"), for as long as a session is held.
    "trickleretr": {"disk": True, "trickle_retr": 0.5},
    # Real files, as a server of the common kind keeps them.
    "plain": {"disk": True},
    "namemax": {"disk": True, "name_max": 143},
    # Real files, at an account that may make no folder and see no
    # listing (MKD and LIST answered 550).
    "blind": {"disk": True, "refuse_mkd": True, "refuse_list": True},
    # Real files, at an account that may make no folder, and lists,
    # renames and removes; and at one that may make no folder and lists,
    # and renames nothing (RNFR answered 502).
    "nomkd": {"disk": True, "refuse_mkd": True},
    "nomkdnorename": {"disk": True, "refuse_mkd": True, "refuse_rename": True},
    # Real files, at an account that may make no folder and lists, renames
    # and removes, where a file whose name holds "short" is kept to its
    # first 100 bytes and answered 226.
    "nomkdshort": {"disk": True, "refuse_mkd": True, "short_named": 100},
    # Real files, at an account that may enter its folder and do nothing
    # more there: MKD, LIST and every STOR answered 550.
    "readonly": {"disk": True, "refuse_mkd": True, "refuse_list": True,
                 "full_stor": "550 Permission denied"},
    # Real files, and a quota no file over 4 KiB fits: its STOR reads no
    # more than that, removes what came and answers "552 Exceeded storage
    # allocation".
    "quota": {"disk": True, "quota": 4096},
    # Real files: an MKD of a folder that stands is never answered (logging
    # "HELD MKD"), as an answer "550 File exists" lost on its way.
    "heldmkd": {"disk": True, "hold_mkd": True},
    # Real files, at a server that says it did what it did not: RNTO is
    # answered "250 renamed" and renames nothing, and a file whose name
    # holds "short" is kept to its first 100 bytes and answered 226.
    "liar": {"disk": True, "lie_rnto": True, "short_named": 100},
}

# No session is held longer than this (seconds).
HOLD = 60

LOCK = threading.Lock()
FOLDER = [""]
COUNTS = {}


def log(scenario, conn, text):
    with LOCK:
        with open(os.path.join(FOLDER[0], scenario + ".log"), "a") as f:
            f.write("%d %s\n" % (conn, text))


def quote(name):
    return '"' + name.replace('"', '""') + '"'


def resolve(cwd, path):
    if path.startswith("/"):
        full = path
    else:
        full = cwd.rstrip("/") + "/" + path
    parts = []
    for part in full.split("/"):
        if part in ("", "."):
            continue
        if part == "..":
            if parts:
                parts.pop()
            continue
        parts.append(part)
    return "/" + "/".join(parts)


class Session:
    def __init__(self, scenario, sock, conn):
        self.name = scenario
        self.spec = SCENARIOS[scenario]
        self.sock = sock
        self.conn = conn
        self.file = sock.makefile("rb")
        self.cwd = "/home/u"
        self.dirs = {"/", "/home", "/home/u", "/abs"}
        self.listener = None
        self.disk = self.spec.get("disk")
        self.renaming = None
        if self.disk:
            self.cwd = "/"
            self.root = os.path.join(FOLDER[0], scenario + "-root")
            os.makedirs(self.root, exist_ok=True)

    def local(self, path):
        """The real file of a path of a disk scenario."""
        return os.path.join(self.root, *resolve(self.cwd, path).split("/"))

    def send(self, line):
        self.sock.sendall((line + "\r\n").encode("latin-1"))

    def data_connection(self):
        if self.listener is None:
            return None
        self.listener.settimeout(10)
        try:
            data, peer = self.listener.accept()
        except OSError:
            return None
        finally:
            self.listener.close()
            self.listener = None
        return data

    def pasv(self):
        own = self.sock.getsockname()[0]
        host = self.spec.get("pasv_host", own)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind((own, 0))
        self.listener.listen(1)
        port = self.listener.getsockname()[1]
        numbers = host.split(".") + [str(port // 256), str(port % 256)]
        self.send("227 Entering Passive Mode (%s)." % ",".join(numbers))

    def run(self):
        greeting = self.spec.get("greeting", ["220 scripted FTP server ready"])
        self.sock.sendall("".join(line + "\r\n" for line in greeting).encode("latin-1"))
        while True:
            raw = self.file.readline()
            if not raw:
                return
            line = raw.decode("latin-1").rstrip("\r\n")
            log(self.name, self.conn, line)
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            handler = getattr(self, "do_" + verb, None)
            if handler is None:
                self.send("502 %s not implemented" % verb)
                continue
            if handler(arg) is False:
                return

    def do_USER(self, arg):
        if "user_reply" in self.spec:
            self.sock.sendall("".join(line + "\r\n" for line in self.spec["user_reply"])
                              .encode("latin-1"))
            return
        self.send("230 logged in" if self.spec.get("user230") else "331 password please")

    def do_PASS(self, arg):
        self.send("530 login incorrect" if self.spec.get("refuse_pass") else "230 logged in")

    def do_REST(self, arg):
        self.send("500 REST not understood" if self.spec.get("refuse_rest")
                  else "350 restarting at " + arg)

    def do_SITE(self, arg):
        self.send("200 SITE done")

    def do_TYPE(self, arg):
        self.send("200 type set to " + arg)

    def do_PWD(self, arg):
        self.send("257 %s is the current folder" % quote(self.cwd))
        if self.spec.get("hangup_after_pwd"):
            return False

    def do_CWD(self, arg):
        target = resolve(self.cwd, arg)
        if target in self.dirs or (self.disk and os.path.isdir(self.local(arg))):
            self.cwd = target
            self.send("250 folder changed")
        else:
            self.send("550 %s: no such folder" % arg)

    def refused_name(self, arg):
        """The 550 a scenario answers for a name it refuses, or None."""
        name = os.path.basename(resolve(self.cwd, arg))
        if self.spec.get("refuse_dot") and name.startswith("."):
            return "550 %s: No such file or directory" % arg
        if self.spec.get("name_max") and len(name.encode("latin-1")) > self.spec["name_max"]:
            return "550 %s: File name too long" % arg
        return None

    def do_MKD(self, arg):
        if self.refused_name(arg):
            self.send(self.refused_name(arg))
            return
        if self.spec.get("refuse_mkd"):
            self.send("550 %s: Permission denied" % arg)
            return
        target = resolve(self.cwd, arg)
        if self.spec.get("hold_mkd") and os.path.isdir(self.local(arg)):
            log(self.name, self.conn, "HELD MKD")
            time.sleep(HOLD)
            return False
        if self.disk:
            # As a real server: one of two clients making a folder wins.
            try:
                os.mkdir(self.local(arg))
            except OSError as e:
                self.send("550 %s: %s" % (arg, e.strerror))
                return
        self.dirs.add(target)
        self.send("257 %s created" % quote(target))

    def do_RMD(self, arg):
        if self.disk:
            try:
                os.rmdir(self.local(arg))
            except OSError as e:
                self.send("550 %s: %s" % (arg, e.strerror))
                return
        self.dirs.discard(resolve(self.cwd, arg))
        self.send("250 removed")

    def do_DELE(self, arg):
        if self.disk and not os.path.isfile(self.local(arg)):
            self.send("550 %s: no such file" % arg)
            return
        if self.disk:
            os.remove(self.local(arg))
        self.send("250 deleted")

    def do_RNFR(self, arg):
        if not self.disk or self.spec.get("refuse_rename"):
            self.send("502 RNFR not implemented")
        elif os.path.exists(self.local(arg)):
            self.renaming = self.local(arg)
            self.send("350 ready for RNTO")
        else:
            self.send("550 %s: no such file" % arg)

    def do_RNTO(self, arg):
        if self.renaming is None:
            self.send("503 RNFR first")
            return
        if self.refused_name(arg):
            self.send(self.refused_name(arg))
            return
        if os.path.isdir(self.renaming):
            # A folder is renamed as it is, whatever the scenario does to
            # files.
            os.replace(self.renaming, self.local(arg))
            self.renaming = None
            self.send("250 renamed")
            return
        if self.spec.get("slow_rnto"):
            time.sleep(self.spec["slow_rnto"])
        if self.spec.get("lie_rnto"):
            self.renaming = None
            self.send("250 renamed")
            return
        os.replace(self.renaming, self.local(arg))
        self.renaming = None
        if self.spec.get("hold_rnto"):
            # The file has its name; the answer never comes.
            log(self.name, self.conn, "HELD RNTO")
            time.sleep(HOLD)
            return False
        self.send("250 renamed")

    def do_PASV(self, arg):
        self.pasv()

    def do_SIZE(self, arg):
        if self.disk and not self.spec.get("no_size"):
            if os.path.isfile(self.local(arg)):
                self.send("213 %d" % os.path.getsize(self.local(arg)))
            else:
                self.send("550 %s: no such file" % arg)
        elif self.disk:
            self.send("502 SIZE not implemented")
        else:
            self.send("550 SIZE not allowed here")

    def do_STAT(self, arg):
        self.send("213-status of " + arg)
        self.send("-rw-r--r--   1 owner group  1234 Jan 1 2019 " + arg)
        self.send("213 end of status")

    def transfer(self, reply, payload=None):
        data = self.data_connection()
        if data is None:
            self.send("425 no data connection")
            return None
        peer = data.getsockname()
        self.send(reply)
        received = b""
        if payload is None:
            while True:
                chunk = data.recv(65536)
                if not chunk:
                    break
                received += chunk
        else:
            data.sendall(payload)
        data.close()
        log(self.name, self.conn, "DATA %s:%d %d" % (peer[0], peer[1],
                                                     len(received if payload is None
                                                         else payload)))
        return received

    def do_STOR(self, arg):
        if self.spec.get("refuse_stor"):
            self.send("553 could not create file")
            return
        if self.spec.get("full_stor"):
            self.send(self.spec["full_stor"])
            return
        if self.refused_name(arg):
            self.send(self.refused_name(arg))
            return
        if self.disk:
            return self.store_on_disk(arg)
        received = self.transfer("150 opening data connection")
        if received is None:
            return
        with open(os.path.join(FOLDER[0], "%s-%d.bin" % (self.name, self.conn)), "wb") as f:
            f.write(received)
        self.send("226 transfer complete")

    def store_on_disk(self, arg):
        data = self.data_connection()
        if data is None:
            self.send("425 no data connection")
            return None
        self.send("150 opening data connection")
        cut = self.spec.get("cut_stor")
        if self.spec.get("cut_final") and not os.path.basename(arg).startswith("."):
            cut = self.spec["cut_final"]
        stall = self.spec.get("stall_stor")
        if stall is not None:
            received = data.recv(stall, socket.MSG_WAITALL)
            with open(self.local(arg), "wb") as f:
                f.write(received)
            log(self.name, self.conn, "STALLED")
            time.sleep(HOLD)
            data.close()
            return False
        quota = self.spec.get("quota")
        if quota is not None:
            received = data.recv(quota + 1, socket.MSG_WAITALL)
            if len(received) > quota:
                data.close()
                log(self.name, self.conn, "QUOTA %d" % len(received))
                self.send("552 %s: Exceeded storage allocation" % arg)
                return
            rest = data.recv(1)
            data.close()
            with open(self.local(arg), "wb") as f:
                f.write(received + rest)
            self.send("226 transfer complete")
            return
        short = self.spec.get("short_stor")
        if self.spec.get("short_named") and "short" in os.path.basename(arg):
            short = self.spec["short_named"]
        if short is not None:
            received = data.recv(short, socket.MSG_WAITALL)
            with open(self.local(arg), "wb") as f:
                f.write(received)
            log(self.name, self.conn, "DATA %d" % len(received))
            data.close()
            self.send("226 transfer complete")
            return
        received = b""
        with open(self.local(arg), "wb") as f:
            while cut is None or len(received) < cut:
                chunk = data.recv(65536 if cut is None else cut - len(received))
                if not chunk:
                    break
                received += chunk
                f.write(chunk)
        log(self.name, self.conn, "DATA %d" % len(received))
        if cut is not None:
            # The server dies: both connections go without a word.
            data.shutdown(socket.SHUT_RDWR)
            data.close()
            self.sock.shutdown(socket.SHUT_RDWR)
            return False
        data.close()
        if self.spec.get("trickle_226"):
            log(self.name, self.conn, "TRICKLE 226")
            for byte in "226 transfer complete\r\n":
                self.sock.sendall(byte.encode("latin-1"))
                time.sleep(1)
            return
        self.send("226 transfer complete")

    def do_LIST(self, arg):
        if self.spec.get("refuse_list"):
            self.send("550 Permission denied")
            return
        if self.disk:
            folder = self.local(arg if arg and not arg.startswith("-") else ".")
            lines = ""
            for name in sorted(os.listdir(folder)):
                full = os.path.join(folder, name)
                lines += "%s   1 owner group %8d Jan  1  2019 %s\r\n" % (
                    "drwxr-xr-x" if os.path.isdir(full) else "-rw-r--r--",
                    os.path.getsize(full), name)
            if self.transfer("150 here comes the listing", lines.encode("latin-1")) is not None:
                self.send("226 listing sent")
            return
        if self.transfer("150 here comes the listing",
                         self.spec.get("listing", "").encode("latin-1")) is not None:
            self.send("226 listing sent")

    def do_RETR(self, arg):
        if self.disk:
            if not os.path.isfile(self.local(arg)):
                self.send("550 %s: no such file" % arg)
                return
            if self.spec.get("refuse_retr"):
                self.send("550 Permission denied")
                return
            if self.spec.get("hold_retr"):
                log(self.name, self.conn, "HELD RETR")
                time.sleep(HOLD)
                return False
            if self.spec.get("retr_bytes"):
                self.send_many(self.spec["retr_bytes"])
                return
            if self.spec.get("trickle_retr"):
                return self.trickle(self.local(arg), self.spec["trickle_retr"])
            with open(self.local(arg), "rb") as f:
                payload = f.read()
            if self.transfer("150 sending", payload) is not None:
                self.send("226 transfer complete")
            return
        if self.transfer("150 sending", b"retrieved bytes") is not None:
            self.send("226 transfer complete")

    def send_many(self, count):
        """RETR of count bytes, sent as long as the client takes them."""
        data = self.data_connection()
        if data is None:
            self.send("425 no data connection")
            return
        self.send("150 sending")
        sent = 0
        chunk = b"\x5a" * 65536
        try:
            while sent < count:
                sent += data.send(chunk[:min(len(chunk), count - sent)])
        except OSError:
            pass
        data.close()
        log(self.name, self.conn, "RETR SENT %d" % sent)
        self.send("226 transfer complete" if sent == count else "426 transfer aborted")

    def trickle(self, path, pause):
        """RETR of path a byte every pause seconds, while the session is held."""
        data = self.data_connection()
        if data is None:
            self.send("425 no data connection")
            return
        self.send("150 sending")
        log(self.name, self.conn, "TRICKLE RETR")
        with open(path, "rb") as f:
            payload = f.read()
        end = time.monotonic() + HOLD
        try:
            for byte in payload:
                if time.monotonic() > end:
                    break
                data.sendall(bytes([byte]))
                time.sleep(pause)
        except OSError:
            pass
        data.close()
        self.send("226 transfer complete")

    def do_ABOR(self, arg):
        self.send("226 aborted")

    def do_QUIT(self, arg):
        self.send("221 goodbye")
        return False


def serve(name, listener):
    while True:
        sock, _ = listener.accept()
        with LOCK:
            COUNTS[name] = COUNTS.get(name, 0) + 1
            conn = COUNTS[name]
        if SCENARIOS[name].get("close"):
            log(name, conn, "CONNECT")
            sock.close()
            continue
        threading.Thread(target=session, args=(name, sock, conn), daemon=True).start()


def session(name, sock, conn):
    try:
        Session(name, sock, conn).run()
    except OSError:
        pass
    finally:
        sock.close()


def run(folder, ports):
    FOLDER[0] = folder
    threads = []
    for name, port in ports.items():
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(16)
        t = threading.Thread(target=serve, args=(name, listener), daemon=True)
        t.start()
        threads.append(t)
    for t in threads:
        t.join()


def start(folder):
    serverlib.fresh_folder(folder, 0o755)
    ports = {name: serverlib.free_port() for name in SCENARIOS}
    argv = [sys.executable, os.path.abspath(__file__), "serve", folder]
    for name, port in ports.items():
        argv.append("%s=%d" % (name, port))
    serverlib.launch(folder, argv, ports)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "serve":
        run(sys.argv[2], {k: int(v) for k, v in (a.split("=") for a in sys.argv[3:])})
    else:
        serverlib.main(start)
