#!/usr/bin/env python3
"""An HTTP server whose authentication challenges the tests write (standard
library only), for clients that must check a challenge before their
security package reads it.

A request's path begins with the scheme and the case: "/ntlm/<case>/...",
"/negotiate/<case>/...", "/basic/<case>/...", "/digest/<case>/..." or
"/negotiate-basic/<case>/..." (both offered; any Negotiate token refused); "/ntlm-again/<case>/..." asks
NTLM and answers every later token too with the bytes of <case>.token, as a
server that never takes the client's answer. OPTIONS, MKCOL, MOVE and
DELETE are answered as by a WebDAV folder (200, 201, 201, 204), with no
authentication. A PUT is answered by the handshake:

  no Authorization, or one    401 with the bare schemes offered ("NTLM",
  the path does not take      "Negotiate", 'Basic realm="challenges"'), or
                              one WWW-Authenticate line holding the text of
                              <folder>/<case>.offer when the test wrote it
  the client's first token    401 with the scheme and the Base64 of the
  (NTLM type 1, or a framed   bytes of <folder>/<case>.token, which the test
  SPNEGO initial token)       wrote; without that file, 404
  any later token, or Basic   201; the body goes to <folder>/<case>.bin
  where Basic is offered

A request whose target is an absolute URL ("http://host:port/...") meets a
proxy instead: every method is answered by the same handshake on
Proxy-Authorization, with 407, Proxy-Authenticate ("NTLM", or "Negotiate"
below "/negotiate/") and the bytes of <folder>/<case>.proxy.token, or
without that file of <folder>/proxy.token, and once the proxy took a later
token, as by the folder above. Below "/ntlm-bound/" the proxy binds the
handshake to its connection, as NTLM proxies do: a later token counts only
on the connection that was handed the challenge, and a request that comes
without one on a connection whose handshake is done passes.

Every request appends "<n> <request line> <first|later|basic|none>" to
<folder>/requests.log, n being the connection's number ("basic" for any
Basic credential; the leg is that of Proxy-Authorization for a proxied
request); each NTLM answer (type 3) also appends "<n> <request line>
nt=<bytes> body=<bytes>" to <folder>/ntlm.log: the length of its NT
response (24 for NTLMv1, more for NTLMv2) and of the request's body.
Connections stay open for the next request; header lines of any length are
read (a token of 64 KiB is a line of 87 KiB).
"""

import base64
import os
import socketserver
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402


class State:
    folder = ""
    lock = threading.Lock()
    connections = 0


def log(text):
    with State.lock:
        with open(os.path.join(State.folder, "requests.log"), "a") as f:
            f.write(text + "\n")


def nt_length(authorization):
    """The length of the NT response of an NTLM answer (type 3), or None
    when the value carries none."""
    _, _, token = authorization.partition(" ")
    try:
        raw = base64.b64decode(token.strip(), validate=True)
    except ValueError:
        return None
    if raw[:8] != b"NTLMSSP\0" or raw[8:12] != b"\3\0\0\0" or len(raw) < 22:
        return None
    return raw[20] | (raw[21] << 8)


def leg(authorization):
    """Which token of the handshake the Authorization value carries."""
    scheme, _, token = authorization.partition(" ")
    if not scheme:
        return "none"
    if scheme.lower() == "basic":
        return "basic"
    try:
        raw = base64.b64decode(token.strip(), validate=True)
    except ValueError:
        return "later"
    if raw[:8] == b"NTLMSSP\0":
        return "first" if raw[8:12] == b"\1\0\0\0" else "later"
    # A SPNEGO initial token is framed (tag 0x60); its answers are not.
    return "first" if raw[:1] == b"\x60" else "later"


BASIC = 'Basic realm="challenges"'
# The schemes a path's first segment offers, the handshake's first.
OFFERS = {"ntlm": ["NTLM"], "negotiate": ["Negotiate"], "basic": [BASIC],
          "negotiate-basic": ["Negotiate", BASIC], "ntlm-again": ["NTLM"],
          "ntlm-bound": ["NTLM"], "digest": ['Digest realm="challenges", nonce="1"']}


def own_offers(case, offers):
    """The text of <case>.offer as the one WWW-Authenticate value, when the
    test wrote it; else the path's offers."""
    try:
        with open(os.path.join(State.folder, case + ".offer"), "rb") as f:
            return [f.read().decode("latin-1")]
    except OSError:
        return offers


class Handler(socketserver.StreamRequestHandler):
    def answer(self, status, headers=()):
        lines = ["HTTP/1.1 " + status] + list(headers) + ["Content-Length: 0", "", ""]
        self.wfile.write("\r\n".join(lines).encode("latin-1"))
        self.wfile.flush()

    def store(self, case, body):
        with open(os.path.join(State.folder, case + ".bin"), "wb") as f:
            f.write(body)
        self.answer("201 Created")

    def challenge(self, case, scheme, which, status, header):
        """The bare scheme, or after the client's first token the bytes of
        <case>.token (404 without that file)."""
        if which == "none":
            self.answer(status, ["%s: %s" % (header, scheme)])
            return
        try:
            with open(os.path.join(State.folder, case + ".token"), "rb") as f:
                token = f.read()
        except OSError:
            self.answer("404 Not Found")
            return
        self.answer(status, ["%s: %s %s" % (header, scheme,
                                            base64.b64encode(token).decode("ascii"))])

    def handle(self):
        with State.lock:
            State.connections += 1
            conn = State.connections
        # Below "/ntlm-bound/": the proxy handed this connection its
        # challenge, and then took its answer.
        challenged = False
        authenticated = False
        while True:
            line = self.rfile.readline()
            if not line:
                return
            request_line = line.decode("latin-1").rstrip("\r\n")
            headers = {}
            while True:
                h = self.rfile.readline()
                if not h or h in (b"\r\n", b"\n"):
                    break
                name, _, value = h.decode("latin-1").partition(":")
                headers[name.strip().lower()] = value.strip()
            length = int(headers.get("content-length", "0") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            parts = request_line.split(" ")
            method = parts[0]
            target = parts[1] if len(parts) > 1 else ""
            proxied = "://" in target
            if proxied:
                target = "/" + target.split("://", 1)[1].partition("/")[2]
            segments = target.split("/")
            offers = OFFERS.get(segments[1] if len(segments) > 1 else "", ["NTLM"])
            scheme = offers[0]
            case = segments[2] if len(segments) > 2 else ""
            authorization = headers.get("proxy-authorization" if proxied else "authorization", "")
            which = leg(authorization)
            log("%d %s %s" % (conn, request_line, which))
            nt = nt_length(authorization)
            if nt is not None:
                with State.lock:
                    with open(os.path.join(State.folder, "ntlm.log"), "a") as f:
                        f.write("%d %s nt=%d body=%d\n" % (conn, request_line, nt, len(body)))
            again = len(segments) > 1 and segments[1] == "ntlm-again"
            if proxied and len(segments) > 1 and segments[1] == "ntlm-bound":
                if which == "later" and challenged:
                    authenticated = True
                elif which == "none" and authenticated:
                    which = "later"
                elif which == "later":
                    which = "none"
                challenged = which == "first"
            if proxied and which != "later":
                own = case + ".proxy"
                if not os.path.exists(os.path.join(State.folder, own + ".token")):
                    own = "proxy"
                self.challenge(own, scheme, which, "407 Proxy Authentication Required",
                               "Proxy-Authenticate")
            elif method == "OPTIONS":
                self.answer("200 OK", ["Allow: OPTIONS, PROPFIND, PUT, MKCOL", "DAV: 1"])
            elif method in ("MKCOL", "MOVE"):
                self.answer("201 Created")
            elif method == "DELETE":
                self.answer("204 No Content")
            elif method != "PUT":
                self.answer("405 Not Allowed")
            elif proxied or (which == "basic" and BASIC in offers):
                self.store(case, body)
            elif which in ("none", "basic") or len(offers) > 1 or scheme == BASIC:
                self.answer("401 Unauthorized", ["WWW-Authenticate: " + o
                                                 for o in own_offers(case, offers)])
            elif which == "first" or again:
                self.challenge(case, scheme, which, "401 Unauthorized", "WWW-Authenticate")
            else:
                self.store(case, body)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(folder, port):
    State.folder = folder
    Server(("127.0.0.1", port), Handler).serve_forever()


def start(folder):
    serverlib.fresh_folder(folder)
    ports = {"http": serverlib.free_port()}
    serverlib.launch(folder, [sys.executable, os.path.abspath(__file__), "serve", folder,
                              str(ports["http"])], ports)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "serve":
        serve(sys.argv[2], int(sys.argv[3]))
    else:
        serverlib.main(start)
