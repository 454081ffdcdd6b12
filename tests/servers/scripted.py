#!/usr/bin/env python3
"""A scripted HTTP server, HTTP proxy and SOCKS 4 server for the tests.

HTTP (port "http"): each request's target (its path, or the path of an
absolute URL when the server is used as a proxy) names a case of
scripted-cases.json (a case "/<folder>/*" answers every file below the
folder); the case's response is sent byte for byte ("\\n" in the
table is sent as CR LF unless the case says "raw"); "%PORT%" in a response
becomes the server's HTTP port and "%QUERY%" the request's query text, so
a case can redirect to itself or elsewhere on the server. Every request is
appended to <folder>/requests.log as one JSON line: connection number,
request line, header lines, body length. After the response the connection
stays open for the next request unless the case says "close". A case that
says "reset" resets the connection (TCP RST) instead of answering; one
that says "reset-next" answers, then resets the connection when the next
request on it has arrived, as a server or load balancer that dropped an
idle kept connection does. A HEAD of a path that names no case is answered
404, unless a PUT to it was answered by the default case: the
server keeps that file's length, which HEAD and GET tell (GET with as many
"x"), MOVE moves (412 where "Overwrite: F" meets a file) and DELETE
removes. A CONNECT
request is answered with the case "connect" and then relays bytes to the
target.

SOCKS 4 (port "socks"): answers every request with the reply status of
<folder>/socks-status (91 when the file is missing) and closes.
"""

import json
import os
import socket
import socketserver
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class State:
    folder = ""
    cases = {}
    # The lengths of the files PUT to paths without a case of their own.
    stored = {}
    lock = threading.Lock()
    connections = 0


def record(entry):
    with State.lock:
        with open(os.path.join(State.folder, "requests.log"), "a") as f:
            f.write(json.dumps(entry) + "\n")


def case_bytes(case):
    text = case["response"]
    if not case.get("raw"):
        text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    return text.encode("latin-1")


def relay(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    finally:
        try:
            b.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def answer(status, length=0, body=True):
    return {"response": "HTTP/1.0 %s\nContent-Length: %d\nConnection: Keep-Alive\n\n%s" %
            (status, length, "x" * length if body else "")}


class HttpHandler(socketserver.StreamRequestHandler):
    def stored_file(self, method, path, headers, length):
        """The case of a request about a file of a path without a case of
        its own: a PUT keeps its length, HEAD and GET tell it, MOVE and
        DELETE move and remove it; None where nothing was stored there."""
        with State.lock:
            if method == "PUT":
                State.stored[path] = length
                return None
            if path not in State.stored:
                return None
            if method in ("HEAD", "GET"):
                return answer("200 OK", State.stored[path], method == "GET")
            if method == "DELETE":
                del State.stored[path]
                return answer("204 No Content")
            if method == "MOVE":
                target = headers.get("destination", "")
                if "://" in target:
                    target = "/" + target.split("://", 1)[1].partition("/")[2]
                if target in State.stored and headers.get("overwrite", "T").upper() == "F":
                    return answer("412 Precondition Failed")
                State.stored[target] = State.stored.pop(path)
                return answer("201 Created")
        return None

    def handle(self):
        with State.lock:
            State.connections += 1
            conn = State.connections
        reset_next = False
        while True:
            line = self.rfile.readline(65537)
            if not line:
                return
            request_line = line.decode("latin-1").rstrip("\r\n")
            headers = []
            length = 0
            while True:
                h = self.rfile.readline(65537)
                if not h or h in (b"\r\n", b"\n"):
                    break
                text = h.decode("latin-1").rstrip("\r\n")
                headers.append(text)
                name, _, value = text.partition(":")
                if name.strip().lower() == "content-length":
                    try:
                        length = int(value.strip())
                    except ValueError:
                        length = 0
            body = self.rfile.read(length) if length > 0 else b""
            parts = request_line.split(" ")
            target = parts[1] if len(parts) > 1 else ""
            record({"conn": conn, "line": request_line, "headers": headers, "body": len(body)})
            if reset_next:
                self.reset()
                return
            if parts[0] == "CONNECT":
                self.tunnel(target)
                return
            path = target
            if "://" in path:
                path = "/" + path.split("://", 1)[1].partition("/")[2]
            path = path.split("?", 1)[0]
            case = State.cases.get(path)
            slash = path.find("/", 1)
            if case is None and 0 < slash < len(path) - 1 and not path.endswith("/"):
                # A case of a folder ("/<folder>/*") answers every file
                # below it.
                case = State.cases.get(path[:slash + 1] + "*")
            if case is None:
                named = {}
                for header in headers:
                    name, _, value = header.partition(":")
                    named[name.strip().lower()] = value.strip()
                case = self.stored_file(parts[0], path, named, len(body))
            if case is None and parts[0] == "HEAD":
                # A HEAD of a path without a case of its own, where nothing
                # was stored, finds no file.
                case = {"response": "HTTP/1.0 404 Not Found\nContent-Length: 0\n"
                                    "Connection: Keep-Alive\n\n"}
            case = case or State.cases["default"]
            query = target.split("?", 1)[1] if "?" in target else ""
            if case.get("reset"):
                self.reset()
                return
            self.wfile.write(case_bytes(case).replace(b"%PORT%", str(self.server.server_address[1]).encode())
                             .replace(b"%QUERY%", query.encode("latin-1")))
            self.wfile.flush()
            reset_next = bool(case.get("reset-next"))
            if case.get("close"):
                return

    def reset(self):
        """Closes the connection with a reset instead of the orderly end."""
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()

    def tunnel(self, target):
        case = State.cases.get("connect")
        self.wfile.write(case_bytes(case))
        self.wfile.flush()
        if case.get("close"):
            return
        host, _, port = target.rpartition(":")
        upstream = socket.create_connection((host, int(port)))
        t = threading.Thread(target=relay, args=(upstream, self.connection), daemon=True)
        t.start()
        relay(self.connection, upstream)
        t.join()


class SocksHandler(socketserver.BaseRequestHandler):
    def handle(self):
        data = b""
        while len(data) < 9 or b"\0" not in data[8:]:
            chunk = self.request.recv(512)
            if not chunk:
                return
            data += chunk
        status = 91
        try:
            with open(os.path.join(State.folder, "socks-status")) as f:
                status = int(f.read().strip())
        except (OSError, ValueError):
            pass
        record({"socks": list(data[:8]), "user": data[8:data.index(b"\0", 8)].decode("latin-1")})
        self.request.sendall(bytes([0, status, 0, 0, 0, 0, 0, 0]))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(folder, http_port, socks_port, address="127.0.0.1"):
    State.folder = folder
    with open(os.path.join(HERE, "scripted-cases.json")) as f:
        State.cases = json.load(f)
    http = Server((address, http_port), HttpHandler)
    socks = Server((address, socks_port), SocksHandler)
    threading.Thread(target=socks.serve_forever, daemon=True).start()
    http.serve_forever()


def start(folder):
    serverlib.fresh_folder(folder)
    ports = {"http": serverlib.free_port(), "socks": serverlib.free_port()}
    serverlib.launch(folder, [sys.executable, os.path.abspath(__file__), "serve", folder,
                              str(ports["http"]), str(ports["socks"])], ports)


if __name__ == "__main__":
    if len(sys.argv) in (5, 6) and sys.argv[1] == "serve":
        # A test that runs the server in a network namespace of its own
        # may name another loopback address to listen on.
        serve(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), *sys.argv[5:])
    else:
        serverlib.main(start)
