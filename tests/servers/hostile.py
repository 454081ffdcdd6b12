#!/usr/bin/env python3
"""Hostile HTTP and FTP servers for the upload tests (asyncio, standard
library only). Each scenario listens on a loopback port of its own (state:
"<scenario>=<port>"), so a test has its scenario to itself.

HTTP scenarios answer OPTIONS as a WebDAV folder (Allow with PROPFIND),
MKCOL and MOVE with 201 and DELETE with 204, each on a connection that
then closes; a PUT gets the scenario's treatment. "100 Continue" goes to a client that expects it,
except where the scenario says otherwise.

  status-close    the whole body read, then only a status line, then close
  headers-close   the whole body read, a status line and one header, close
  early           64 KiB of the body read, then 201; the rest is dropped
  short-body      the whole body read, 201 with Content-Length 100 and 10
                  bytes of body, close
  chunked         the whole body read, 201 with a chunk of size
                  ffffffffffffffff, close
  trickle         the whole body read, then the answer one byte every 2 s
  continue        100 Continue (to any client), the body read, then silence
  flood           the whole body read, 201 with 2,000 header lines
  stalled         64 KiB of the body read, then silence without reading
  trickle-body    the whole body read, then 201 with Content-Length 1000
                  at once and its body four bytes a second
  trickle-chunked the whole body read, then 201 with chunked coding at
                  once and its body one chunk of one byte every 0.25 s
  expect-417      a request with "Expect: 100-continue" answered 417 (its
                  line logged as "<n> EXPECT <path>"); any other stored, 201
  mkcol-race      folders as another client makes them at the same moment:
                  OPTIONS finds only "/" and the folders made so far; a
                  MKCOL below "/race-<status>/" makes the folder and
                  answers <status> (it lost the race), one below
                  "/refused-<status>/" answers <status> and makes nothing;
                  a MKCOL of a name's claim ("<name>.claim/") 201
  redirect-auth   every request to 127.0.0.1 needs a Basic credential
                  (any): without one 401, with one OPTIONS, MKCOL, MOVE
                  (201) and DELETE (204) as a folder; a PUT below "/same/" is redirected (307) to
                  "http://127.0.0.1:<port>/hop/...", one below "/hop/" to
                  "/stored/..." (relative), one below "/other/" to
                  "http://localhost:<port>/stored/..." (another server),
                  and one below "/stored/" is stored, 201. Every request
                  to localhost is answered 401 asking for Basic. Each
                  request is logged as "<n> <request line> <host>
                  AUTH|NONE", with "<n> BODY <bytes>" for a PUT
  connect-not-tls a proxy that answers CONNECT with 200, then sends its own
                  page (no TLS) for the client's hello, and closes
  dav-store       a folder of files kept in <folder>/dav-store-root, each
                  request on a connection that then closes; GET answers a
                  file with 200 and its bytes, else 404; HEAD tells a
                  file's length; a folder is answered 200; MKCOL makes a
                  folder that is not there (else 405); PROPFIND with
                  "Depth: 0" answers 207 for a file or folder that is
                  there (else 404), with "Depth: 1" lists a folder; MOVE
                  moves a file (412 where "Overwrite: F" meets a file under
                  the destination); DELETE removes a file or an empty
                  folder. By the first folder of the path: below
                  "/ignore/" (a plain-PUT server) a PUT stores the file
                  whatever If-None-Match says and answers 204 where it
                  replaced one, else 201, MKCOL is refused (403) and MOVE
                  not allowed (405); below "/drop/" the first MOVE to a
                  name is made and its connection closed unanswered ("<n>
                  DROP <path>"); below "/hold/" a MOVE is made and its
                  answer held ("<n> HELD MOVE"); below "/short/" a PUT
                  keeps 100 bytes of the body and answers 201; below
                  "/early/" a PUT is answered 201 at once, then at most 4
                  KiB of its body is read and kept ("<n> EARLY <bytes>")
                  and the connection reset; below "/cut/" at most 4 KiB of
                  a PUT's body is read and kept ("<n> CUT <bytes>"), then
                  the connection reset unanswered (the server died); below
                  "/inplace/" a PUT's body goes into its file as it comes,
                  16 KiB every 50 ms ("<n> INPLACE <path>" first); below
                  "/trickle/" a PUT is stored whole and answered 201 a
                  byte a second ("<n> TRICKLE 201" first); below
                  "/accepted/" a PUT is answered 202 and nothing stored;
                  below "/multi/" 207 holding 423 Locked, nothing stored;
                  below "/toolarge/" a body over 4 KiB is answered 413.
                  Below "/hidden/" a file's GET and HEAD are answered 403
                  (and a PUT with "If-None-Match: *" where a file stands
                  412, as below "/heldget/" and "/drop/"); below
                  "/bigget/" a file's GET is answered 200 without a length
                  and 64 MiB of bytes, as long as the client takes them
                  ("<n> GET SENT <bytes> <path>" once it stopped); below
                  "/heldget/" a file's GET is never answered, below
                  "/heldonce/" its first GET ("<n> HELD GET"); below
                  "/gzhead/" HEAD names "Content-Encoding: gzip" and a
                  third of the length, below "/zerohead/" a length of 0;
                  below "/nodelete/" DELETE of what is there is refused
                  (403); below "/gateway/" a MOVE is made and answered 504
                  Gateway Timeout, as a gateway whose origin answered late,
                  below "/badgateway/" a MOVE is answered 502 Bad Gateway
                  and nothing moved; below "/movelockedonce/" a folder's
                  first MOVE is answered 423 Locked and below
                  "/movetakenonce/" 412 Precondition Failed, nothing moved
                  and nothing under the destination;
                  below "/heldmkcol/" an MKCOL of a folder that is there is
                  never answered ("<n> HELD MKCOL"); below "/locked/" an
                  MKCOL is answered 201 whether or not the folder is there
                  and a MOVE with "Overwrite: F" onto a file 423 Locked, as
                  rclone's; below "/claimbusy/" a folder's first MKCOL
                  of a claim (a folder whose name ends ".claim") is
                  answered 423 Locked and the claim made, as rclone's
                  while another client's MKCOL of it runs, below
                  "/claimonce/" answered 423 Locked and nothing made (the
                  other client's claim came and went); below
                  "/deletebusy/" a folder's first DELETE of a claim is
                  answered 423 Locked, as rclone's while another client's
                  MKCOL of it runs; below "/liar/" a
                  MOVE is answered 201 and moves nothing, and a PUT of a name holding "short" keeps
                  100 bytes and is answered 201. Each request is logged as
                  "<n> <request line> INM=<If-None-Match>"
  dav-kept        dav-store (the same folder, log and numbers of
                  connections) on connections kept alive (HTTP/1.1), as
                  most servers keep them
  drop-reused     connections kept alive (HTTP/1.1): a PUT whose body came
                  whole is stored and answered 201 (MKCOL and MOVE 201,
                  DELETE 204, OPTIONS 200, others 405); a PUT on a
                  connection that served a request is dropped unanswered,
                  as a server that closed the idle connection meanwhile does
                  ("<n> DROP <request line>"): below "/head/" once its head
                  came, below "/body/" once its body came too. A body that does
                  not come whole within HOLD is logged as "<n> SHORT
                  <bytes>" and answered 400
  silent          every request's line logged, then never answered (the
                  connection held for HOLD, whatever else comes)

FTP scenarios (a login folder "/", any user and password, EPSV refused; MKD,
RMD and DELE answered as done; RNFR and RNTO rename; SIZE tells the size
of a file the scenario stored whole under that name, else 550):

  ftp-pasv        PASV names 10.255.255.1 while the data listener is on the
                  control connection's own address; STOR stores the file
  ftp-endless     a greeting of "220-" lines that never ends
  ftp-trickle     USER answered with one "331-" line a second, never ending
  ftp-stor-226    STOR answered "226" at once, without "150"; the data
                  connection then closed unread
  ftp-stor-250    the same with "250"
  ftp-stor-cut    STOR answered "150", 64 KiB of the data read, the data
                  connection reset, then "226"
  ftp-stalled     STOR answered "150", then the data read no further than
                  its first byte ("<n> DATA stalled after 1")
  ftp-slow-226    STOR answered "150", the data read whole, no final reply
  ftp-silent-quit STOR stores the file and answers "226"; QUIT is logged and
                  never answered (the connection held open for HOLD)
  ftp-silent      the login answered; every command after it logged and
                  never answered (the connection held for HOLD); the user
                  "holdpass" gets no answer to PASS already

Every scenario appends to <folder>/<scenario>.log one line per event: "<n>
<request line>" and "<n> BODY <bytes read>" for HTTP, "<n> <command>" and
"<n> DATA <address>:<port> <bytes>" (the address the client reached) for
FTP, n being the connection's number; a body or stored file read whole
goes to <folder>/<scenario>-<n>.bin.
"""

import asyncio
import os
import socket
import struct
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402

HTTP = ["status-close", "headers-close", "early", "short-body", "chunked", "trickle",
        "continue", "flood", "stalled", "trickle-body", "trickle-chunked", "expect-417",
        "mkcol-race", "redirect-auth", "connect-not-tls", "drop-reused", "dav-store", "dav-kept",
        "silent"]
FTP = ["ftp-pasv", "ftp-endless", "ftp-trickle", "ftp-stor-226", "ftp-stor-250", "ftp-stor-cut",
       "ftp-stalled", "ftp-slow-226", "ftp-silent-quit", "ftp-silent"]
SCENARIOS = HTTP + FTP

EARLY_BYTES = 64 * 1024
# No connection of a scenario outlives this (seconds): the server never
# holds a client longer than any test waits.
HOLD = 60

FOLDER = [""]
COUNTS = {}
# The folders mkcol-race has made.
MADE = {"/"}
# The sizes of the files the FTP scenarios stored whole, by scenario and
# name.
FTP_SIZES = {}


def log(scenario, conn, text):
    with open(os.path.join(FOLDER[0], scenario + ".log"), "a") as f:
        f.write("%d %s\n" % (conn, text))


def store(scenario, conn, data):
    with open(os.path.join(FOLDER[0], "%s-%d.bin" % (scenario, conn)), "wb") as f:
        f.write(data)


def next_conn(scenario):
    COUNTS[scenario] = COUNTS.get(scenario, 0) + 1
    return COUNTS[scenario]


async def write(writer, data):
    # A closed client ends the scenario (asyncio only warns on writes to it).
    if writer.is_closing():
        raise ConnectionResetError()
    writer.write(data)
    await writer.drain()


async def hold(reader):
    """Reads and drops whatever comes until the client closes (bounded)."""
    try:
        async with asyncio.timeout(HOLD):
            while await reader.read(65536):
                pass
    except (OSError, TimeoutError):
        pass


def reset(writer):
    """Resets the connection rather than closing it, so the client's next
    write fails."""
    sock = writer.get_extra_info("socket")
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    writer.transport.abort()


async def read_head(reader):
    line = await reader.readline()
    if not line:
        return None, {}
    headers = {}
    while True:
        h = await reader.readline()
        if not h or h in (b"\r\n", b"\n"):
            break
        name, _, value = h.decode("latin-1").partition(":")
        headers[name.strip().lower()] = value.strip()
    return line.decode("latin-1").rstrip("\r\n"), headers


def small_window(writer):
    """Keeps what the kernel takes in for a connection that stops reading
    small: the client's writes stall after a few hundred KiB."""
    writer.get_extra_info("socket").setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)


class KeptWriter:
    """A connection's writer that leaves it open after each answer: a
    "Connection: close" line is left out of what is written."""

    def __init__(self, writer):
        self.writer = writer
        self.transport = writer.transport

    def write(self, data):
        self.writer.write(data.replace(b"Connection: close\r\n", b""))

    async def drain(self):
        await self.writer.drain()

    def is_closing(self):
        return self.writer.is_closing()

    def get_extra_info(self, name):
        return self.writer.get_extra_info(name)


async def http(scenario, reader, writer):
    # dav-kept is dav-store on connections kept alive: one count of both.
    conn = next_conn("dav-store" if scenario == "dav-kept" else scenario)
    if scenario == "stalled":
        small_window(writer)
    line, headers = await read_head(reader)
    if line is None:
        return
    if scenario == "redirect-auth":
        await redirect_auth(reader, writer, conn, line, headers)
        return
    if scenario == "drop-reused":
        await drop_reused(reader, writer, conn, line, headers)
        return
    if scenario == "dav-store":
        await dav_store(reader, writer, conn, line, headers)
        return
    if scenario == "dav-kept":
        while line is not None:
            await dav_store(reader, KeptWriter(writer), conn, line, headers)
            line, headers = await read_head(reader)
        return
    log(scenario, conn, line)
    if scenario == "silent":
        await hold(reader)
        return
    method = line.split(" ")[0]
    if scenario == "connect-not-tls" and method == "CONNECT":
        await write(writer, b"HTTP/1.0 200 Connection established\r\n\r\n")
        await reader.read(65536)  # the client's hello
        await write(writer, b"HTTP/1.0 403 Forbidden\r\nContent-Type: text/html\r\n\r\n"
                            b"<html><body>This site is blocked.</body></html>\n")
        return
    if scenario == "mkcol-race" and method in ("OPTIONS", "MKCOL"):
        await mkcol_race(writer, method, line.split(" ")[1])
        return
    if method != "PUT":
        if method == "OPTIONS":
            writer.write(b"HTTP/1.1 200 OK\r\nAllow: OPTIONS, PROPFIND, PUT, MKCOL\r\nDAV: 1\r\n"
                         b"Content-Length: 0\r\nConnection: close\r\n\r\n")
        elif method in ("MKCOL", "MOVE"):
            writer.write(b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        elif method == "DELETE":
            writer.write(b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n"
                         b"\r\n")
        else:
            writer.write(b"HTTP/1.1 405 Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        await writer.drain()
        return
    length = int(headers.get("content-length", "0") or 0)
    expects = headers.get("expect", "").lower() == "100-continue"
    if scenario == "expect-417" and expects:
        log(scenario, conn, "EXPECT %s" % line.split(" ")[1])
        await write(writer, b"HTTP/1.1 417 Expectation Failed\r\nContent-Length: 0\r\n"
                            b"Connection: close\r\n\r\n")
        return
    if scenario == "continue" or (expects and scenario not in ("early", "stalled")):
        writer.write(b"HTTP/1.1 100 Continue\r\n\r\n")
        await writer.drain()
    if scenario in ("early", "stalled"):
        body = await reader.readexactly(min(EARLY_BYTES, length))
        log(scenario, conn, "BODY %d" % len(body))
        if scenario == "early":
            # The answer, then the rest of the body is taken and dropped,
            # so the client meets the answer rather than a full window.
            await write(writer, b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n"
                                b"Connection: close\r\n\r\n")
            await hold(reader)
        else:
            # Reads no more: the client's body meets a full window.
            await asyncio.sleep(HOLD)
        return
    body = await reader.readexactly(length)
    log(scenario, conn, "BODY %d" % len(body))
    store(scenario, conn, body)
    answer = {
        "status-close": b"HTTP/1.1 201 Created\r\n",
        "headers-close": b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n",
        "short-body": b"HTTP/1.1 201 Created\r\nContent-Length: 100\r\n\r\n0123456789",
        "chunked": b"HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n"
                   b"ffffffffffffffff\r\nabc",
        "flood": b"HTTP/1.1 201 Created\r\n" +
                 b"".join(b"X-Flood-%d: %d\r\n" % (i, i) for i in range(2000)) +
                 b"Content-Length: 0\r\n\r\n",
        "trickle": b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n",
        "expect-417": b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
        "mkcol-race": b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
    }.get(scenario)
    if scenario == "trickle":
        for byte in answer:
            await write(writer, bytes([byte]))
            await asyncio.sleep(2)
        return
    if scenario in ("trickle-body", "trickle-chunked"):
        await trickle_body(writer, scenario == "trickle-chunked")
        return
    if answer is not None:
        writer.write(answer)
        await writer.drain()
    if scenario in ("continue", "flood"):
        await hold(reader)


async def mkcol_race(writer, method, target):
    path = "/" + target.split("://", 1)[-1].partition("/")[2] if "://" in target else target
    path = path.split("?", 1)[0].rstrip("/") or "/"
    if method == "OPTIONS":
        if path in MADE:
            answer = (b"HTTP/1.1 200 OK\r\nAllow: OPTIONS, PROPFIND, PUT, MKCOL\r\nDAV: 1\r\n"
                      b"Content-Length: 0\r\nConnection: close\r\n\r\n")
        else:
            answer = b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
    elif path.endswith(".claim"):
        # A name's claim is made as any new folder is.
        answer = b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
    else:
        first = path.split("/")[1]
        kind, _, status = first.partition("-")
        if kind == "race":
            MADE.add(path)
        status = status if status.isdigit() else "403"
        answer = (b"HTTP/1.1 %s Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                  % status.encode())
    await write(writer, answer)


async def redirect_auth(reader, writer, conn, line, headers):
    method, target = line.split(" ")[:2]
    host = headers.get("host", "")
    authorised = headers.get("authorization", "").startswith("Basic ")
    log("redirect-auth", conn, "%s %s %s" % (line, host, "AUTH" if authorised else "NONE"))
    if method == "PUT":
        if headers.get("expect", "").lower() == "100-continue":
            await write(writer, b"HTTP/1.1 100 Continue\r\n\r\n")
        body = await reader.readexactly(int(headers.get("content-length", "0") or 0))
        log("redirect-auth", conn, "BODY %d" % len(body))
    end = b"Content-Length: 0\r\nConnection: close\r\n\r\n"
    port = writer.get_extra_info("sockname")[1]
    if not authorised or not host.startswith("127.0.0.1:"):
        await write(writer, b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                            b"realm=\"redirects\"\r\n" + end)
    elif method == "OPTIONS":
        await write(writer, b"HTTP/1.1 200 OK\r\nAllow: OPTIONS, PROPFIND, PUT, MKCOL\r\n" + end)
    elif method in ("MKCOL", "MOVE"):
        await write(writer, b"HTTP/1.1 201 Created\r\n" + end)
    elif method == "DELETE":
        await write(writer, b"HTTP/1.1 204 No Content\r\n" + end)
    elif method != "PUT":
        await write(writer, b"HTTP/1.1 405 Not Allowed\r\n" + end)
    elif target.startswith("/stored/"):
        store("redirect-auth", conn, body)
        await write(writer, b"HTTP/1.1 201 Created\r\n" + end)
    else:
        first, _, rest = target[1:].partition("/")
        location = {"same": "http://127.0.0.1:%d/hop/%s" % (port, rest),
                    "hop": "/stored/" + rest,
                    "other": "http://localhost:%d/stored/%s" % (port, rest)}.get(first)
        if location is None:
            await write(writer, b"HTTP/1.1 404 Not Found\r\n" + end)
        else:
            await write(writer, b"HTTP/1.1 307 Temporary Redirect\r\nLocation: " +
                        location.encode("latin-1") + b"\r\n" + end)


# The names dav-store stored once (below "/drop/" the first move to a
# name has its answer lost), and the paths whose first GET was held
# (below "/heldonce/").
STORED = set()
HELD_ONCE = set()
LOCKED_ONCE = set()


def dav_props(href, is_folder):
    return ("<D:response><D:href>%s</D:href><D:propstat><D:prop><D:resourcetype>%s"
            "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
            "</D:propstat></D:response>" % (href, "<D:collection/>" if is_folder else ""))


async def dav_store(reader, writer, conn, line, headers):
    method, target = (line.split(" ") + ["", ""])[:2]
    condition = headers.get("if-none-match", "")
    log("dav-store", conn, "%s INM=%s" % (line, condition))
    path = target.split("?", 1)[0]
    root = os.path.join(FOLDER[0], "dav-store-root")

    def local_of(p):
        return os.path.join(root, *[urllib.parse.unquote(part) for part in p.split("/") if part])

    local = local_of(path)
    end = b"Content-Length: 0\r\nConnection: close\r\n\r\n"
    if method == "OPTIONS":
        await write(writer, b"HTTP/1.1 200 OK\r\nAllow: OPTIONS, PROPFIND, PUT, MKCOL, GET, MOVE\r\n"
                            b"DAV: 1\r\n" + end)
    elif method == "MKCOL":
        if path.startswith("/ignore/"):
            await write(writer, b"HTTP/1.1 403 Forbidden\r\n" + end)
            return
        parent = path.rstrip("/").rsplit("/", 1)[0]
        if (path.startswith(("/claimbusy/", "/claimonce/")) and
                path.rstrip("/").endswith(".claim") and parent not in LOCKED_ONCE):
            LOCKED_ONCE.add(parent)
            if path.startswith("/claimbusy/"):
                os.makedirs(local, exist_ok=True)
            await write(writer, b"HTTP/1.1 423 Locked\r\n" + end)
            return
        if os.path.exists(local) and path.startswith("/heldmkcol/"):
            log("dav-store", conn, "HELD MKCOL")
            await asyncio.sleep(HOLD)
            return
        if os.path.exists(local) and not path.startswith("/locked/"):
            await write(writer, b"HTTP/1.1 405 Method Not Allowed\r\n" + end)
            return
        os.makedirs(local, exist_ok=True)
        await write(writer, b"HTTP/1.1 201 Created\r\n" + end)
    elif method == "DELETE":
        parent = path.rstrip("/").rsplit("/", 1)[0]
        if (path.startswith("/deletebusy/") and path.rstrip("/").endswith(".claim") and
                parent not in LOCKED_ONCE):
            LOCKED_ONCE.add(parent)
            await write(writer, b"HTTP/1.1 423 Locked\r\n" + end)
            return
        if path.startswith("/nodelete/") and os.path.exists(local):
            await write(writer, b"HTTP/1.1 403 Forbidden\r\n" + end)
            return
        if os.path.isdir(local):
            os.rmdir(local)
        elif os.path.isfile(local):
            os.unlink(local)
        else:
            await write(writer, b"HTTP/1.1 404 Not Found\r\n" + end)
            return
        await write(writer, b"HTTP/1.1 204 No Content\r\n" + end)
    elif method in ("GET", "HEAD"):
        if os.path.isdir(local):
            await write(writer, b"HTTP/1.1 200 OK\r\n" + end)
        elif os.path.isfile(local) and path.startswith("/hidden/"):
            await write(writer, b"HTTP/1.1 403 Forbidden\r\n" + end)
        elif os.path.isfile(local) and path.startswith("/bigget/") and method == "GET":
            await flood(writer, conn, path)
        elif os.path.isfile(local) and path.startswith("/heldget/") and method == "GET":
            log("dav-store", conn, "HELD GET")
            await asyncio.sleep(HOLD)
        elif (os.path.isfile(local) and path.startswith("/heldonce/") and method == "GET" and
              path not in HELD_ONCE):
            HELD_ONCE.add(path)
            log("dav-store", conn, "HELD GET")
            await asyncio.sleep(HOLD)
        elif os.path.isfile(local):
            with open(local, "rb") as f:
                body = f.read()
            length = len(body)
            extra = b""
            if method == "HEAD" and path.startswith("/gzhead/"):
                # The length of the file compressed on the fly.
                length = len(body) // 3
                extra = b"Content-Encoding: gzip\r\n"
            elif method == "HEAD" and path.startswith("/zerohead/"):
                length = 0
            await write(writer, b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n%s"
                                b"Connection: close\r\n\r\n" % (length, extra) +
                        (body if method == "GET" else b""))
        else:
            await write(writer, b"HTTP/1.1 404 Not Found\r\n" + end)
    elif method == "PROPFIND":
        await reader.readexactly(int(headers.get("content-length", "0") or 0))
        if not os.path.exists(local):
            await write(writer, b"HTTP/1.1 404 Not Found\r\n" + end)
            return
        entries = [(path, os.path.isdir(local))]
        if headers.get("depth", "infinity") != "0" and os.path.isdir(local):
            folder = path.rstrip("/") + "/"
            entries = [(folder, True)] + [
                (folder + urllib.parse.quote(name), os.path.isdir(os.path.join(local, name)))
                for name in sorted(os.listdir(local))]
        body = '<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">'
        body += "".join(dav_props(href, is_folder) for href, is_folder in entries)
        body = (body + "</D:multistatus>").encode("utf-8")
        await write(writer, b"HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\n"
                            b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
    elif method == "MOVE":
        if path.startswith("/ignore/"):
            await write(writer, b"HTTP/1.1 405 Method Not Allowed\r\n" + end)
            return
        destination = urllib.parse.urlsplit(headers.get("destination", "")).path
        moved_to = local_of(destination)
        if not os.path.isfile(local):
            await write(writer, b"HTTP/1.1 404 Not Found\r\n" + end)
            return
        there = os.path.exists(moved_to)
        if path.startswith("/badgateway/"):
            # A gateway whose origin moved nothing.
            await write(writer, b"HTTP/1.1 502 Bad Gateway\r\n" + end)
            return
        parent = path.rstrip("/").rsplit("/", 1)[0]
        if path.startswith(("/movelockedonce/", "/movetakenonce/")) and parent not in LOCKED_ONCE:
            LOCKED_ONCE.add(parent)
            await write(writer, (b"HTTP/1.1 423 Locked\r\n" if path.startswith("/movelockedonce/")
                                 else b"HTTP/1.1 412 Precondition Failed\r\n") + end)
            return
        if there and headers.get("overwrite", "T").upper() == "F":
            await write(writer, (b"HTTP/1.1 423 Locked\r\n" if path.startswith("/locked/")
                                 else b"HTTP/1.1 412 Precondition Failed\r\n") + end)
            return
        if path.startswith("/liar/"):
            await write(writer, b"HTTP/1.1 201 Created\r\n" + end)
            return
        os.makedirs(os.path.dirname(moved_to), exist_ok=True)
        os.replace(local, moved_to)
        if path.startswith("/gateway/"):
            await write(writer, b"HTTP/1.1 504 Gateway Timeout\r\n" + end)
            return
        if path.startswith("/drop/") and destination not in STORED:
            STORED.add(destination)
            log("dav-store", conn, "DROP " + destination)
            return
        if path.startswith("/hold/"):
            log("dav-store", conn, "HELD MOVE")
            await asyncio.sleep(HOLD)
            return
        await write(writer, (b"HTTP/1.1 204 No Content\r\n" if there
                             else b"HTTP/1.1 201 Created\r\n") + end)
    elif method == "PUT" and path.startswith("/early/"):
        # 201 before the body, then a little of it is read and stored, and
        # the connection reset.
        await write(writer, b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n")
        body = await reader.read(4096)
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "wb") as f:
            f.write(body)
        log("dav-store", conn, "EARLY %d" % len(body))
        reset(writer)
    elif method == "PUT" and path.startswith("/cut/"):
        # The server dies after 4 KiB of the body: what came stays under
        # the name, and no answer comes.
        if headers.get("expect", "").lower() == "100-continue":
            await write(writer, b"HTTP/1.1 100 Continue\r\n\r\n")
        length = int(headers.get("content-length", "0") or 0)
        body = await reader.readexactly(min(4096, length))
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "wb") as f:
            f.write(body)
        log("dav-store", conn, "CUT %d" % len(body))
        reset(writer)
    elif method == "PUT" and path.startswith("/inplace/"):
        # The body goes into the file as it comes, slowly: a client that
        # stops leaves what came under the name it stored to.
        if headers.get("expect", "").lower() == "100-continue":
            await write(writer, b"HTTP/1.1 100 Continue\r\n\r\n")
        length = int(headers.get("content-length", "0") or 0)
        os.makedirs(os.path.dirname(local), exist_ok=True)
        got = 0
        with open(local, "wb") as f:
            while got < length:
                chunk = await reader.read(min(16384, length - got))
                if not chunk:
                    return
                f.write(chunk)
                f.flush()
                if got == 0:
                    log("dav-store", conn, "INPLACE " + path)
                got += len(chunk)
                await asyncio.sleep(0.05)
        await write(writer, b"HTTP/1.1 201 Created\r\n" + end)
    elif method == "PUT":
        if headers.get("expect", "").lower() == "100-continue":
            await write(writer, b"HTTP/1.1 100 Continue\r\n\r\n")
        body = await reader.readexactly(int(headers.get("content-length", "0") or 0))
        there = os.path.isfile(local)
        if (path.startswith(("/drop/", "/hidden/", "/heldget/")) and condition == "*" and
                there):
            await write(writer, b"HTTP/1.1 412 Precondition Failed\r\n" + end)
            return
        if path.startswith("/accepted/"):
            # Taken for later, not stored (nothing ever is).
            await write(writer, b"HTTP/1.1 202 Accepted\r\n" + end)
            return
        if path.startswith("/multi/"):
            # The folder is locked by another client: nothing is stored.
            reply = (b'<?xml version="1.0" encoding="utf-8"?>\n<D:multistatus xmlns:D="DAV:">\n'
                     b"<D:response>\n<D:href>" + path.encode("latin-1") + b"</D:href>\n"
                     b"<D:status>HTTP/1.1 423 Locked</D:status>\n</D:response>\n"
                     b"</D:multistatus>\n")
            await write(writer, b"HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\n"
                                b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(reply) +
                        reply)
            return
        if path.startswith("/toolarge/") and len(body) > 4096:
            await write(writer, b"HTTP/1.1 413 Content Too Large\r\n" + end)
            return
        os.makedirs(os.path.dirname(local), exist_ok=True)
        short = path.startswith("/short/") or (path.startswith("/liar/") and
                                               "short" in os.path.basename(local))
        with open(local, "wb") as f:
            f.write(body[:100] if short else body)
        if path.startswith("/trickle/"):
            log("dav-store", conn, "TRICKLE 201")
            for byte in b"HTTP/1.1 201 Created\r\n" + end:
                await write(writer, bytes([byte]))
                await asyncio.sleep(1)
            return
        await write(writer, (b"HTTP/1.1 204 No Content\r\n" if there
                             else b"HTTP/1.1 201 Created\r\n") + end)
    else:
        await write(writer, b"HTTP/1.1 405 Not Allowed\r\n" + end)


async def flood(writer, conn, path):
    """A GET answered with 64 MiB without a length, sent as long as the
    client takes them."""
    sent = 0
    chunk = b"\x5a" * 65536
    try:
        await write(writer, b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
        while sent < 64 << 20:
            await write(writer, chunk)
            sent += len(chunk)
    except OSError:
        pass
    log("dav-store", conn, "GET SENT %d %s" % (sent, path))


async def drop_reused(reader, writer, conn, line, headers):
    served = False
    while line is not None:
        method = line.split(" ")[0]
        target = line.split(" ")[1] if " " in line else ""
        if served and method == "PUT":
            log("drop-reused", conn, "DROP " + line)
            if target.startswith("/body/"):
                await reader.readexactly(int(headers.get("content-length", "0") or 0))
            return
        log("drop-reused", conn, line)
        if method != "PUT":
            status = {"MKCOL": b"201 Created", "MOVE": b"201 Created", "DELETE": b"204 No Content",
                      "OPTIONS": b"200 OK"}.get(method, b"405 Not Allowed")
            await write(writer, b"HTTP/1.1 " + status + b"\r\nContent-Length: 0\r\n\r\n")
            served = True
            line, headers = await read_head(reader)
            continue
        if headers.get("expect", "").lower() == "100-continue":
            await write(writer, b"HTTP/1.1 100 Continue\r\n\r\n")
        length = int(headers.get("content-length", "0") or 0)
        body = b""
        try:
            async with asyncio.timeout(HOLD):
                body = await reader.readexactly(length)
        except asyncio.IncompleteReadError as e:
            body = e.partial
        except TimeoutError:
            pass
        if len(body) < length:
            log("drop-reused", conn, "SHORT %d" % len(body))
            await write(writer, b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n"
                                b"Connection: close\r\n\r\n")
            return
        log("drop-reused", conn, "BODY %d" % len(body))
        store("drop-reused", conn, body)
        await write(writer, b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n")
        served = True
        line, headers = await read_head(reader)


async def trickle_body(writer, chunked):
    """Whole headers at once, then a body that comes steadily but too slowly
    to end within any deadline (bounded by HOLD)."""
    if chunked:
        await write(writer, b"HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n")
    else:
        await write(writer, b"HTTP/1.1 201 Created\r\nContent-Length: 1000\r\n\r\n")
    loop = asyncio.get_running_loop()
    end = loop.time() + HOLD
    while loop.time() < end:
        await write(writer, b"1\r\nx\r\n" if chunked else b"x")
        await asyncio.sleep(0.25)


class Ftp:
    def __init__(self, scenario, reader, writer):
        self.scenario = scenario
        self.reader = reader
        self.writer = writer
        self.conn = next_conn(scenario)
        self.user = ""
        self.listener = None
        self.data = asyncio.Queue()

    async def send(self, line):
        await write(self.writer, (line + "\r\n").encode("latin-1"))

    async def run(self):
        if self.scenario == "ftp-endless":
            n = 0
            while True:
                n += 1
                await self.send("220-welcome, line %d of a greeting without end" % n)
        await self.send("220 hostile FTP server ready")
        while True:
            raw = await self.reader.readline()
            if not raw:
                return
            line = raw.decode("latin-1").rstrip("\r\n")
            log(self.scenario, self.conn, line)
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb == "USER" and self.scenario == "ftp-trickle":
                while True:
                    await self.send("331-please wait")
                    await asyncio.sleep(1)
            reply = {
                "USER": "331 password please", "PASS": "230 logged in",
                "REST": "350 restarting at " + arg, "SITE": "200 done", "TYPE": "200 type set",
                "PWD": '257 "/" is the current folder', "CWD": "250 folder changed",
                "MKD": '257 "%s" created' % arg, "NOOP": "200 ok", "SIZE": "550 no such file",
                "EPSV": "500 EPSV not understood", "QUIT": "221 goodbye",
                "RMD": "250 removed", "DELE": "250 deleted", "RNFR": "350 ready for RNTO",
            }.get(verb)
            if verb == "RNFR":
                self.renaming = arg
            if verb == "RNTO":
                # The stored size goes with the name.
                size = FTP_SIZES.pop((self.scenario, getattr(self, "renaming", "")), None)
                if size is not None:
                    FTP_SIZES[(self.scenario, arg)] = size
                reply = "250 renamed"
            if verb == "USER":
                self.user = arg
            if self.scenario == "ftp-silent" and (
                    verb not in ("USER", "PASS") or (verb == "PASS" and self.user == "holdpass")):
                await hold(self.reader)
                return
            if verb == "QUIT" and self.scenario == "ftp-silent-quit":
                # The files are stored; the goodbye is never answered.
                await asyncio.sleep(HOLD)
                return
            if verb == "SIZE" and (self.scenario, arg) in FTP_SIZES:
                await self.send("213 %d" % FTP_SIZES[(self.scenario, arg)])
            elif verb == "PASV":
                await self.pasv()
            elif verb == "STOR":
                await self.stor(arg)
            elif reply is not None:
                await self.send(reply)
                if verb == "QUIT":
                    return
            else:
                await self.send("502 %s not implemented" % verb)

    async def pasv(self):
        # The listener is on the control connection's own address; the
        # reply of ftp-pasv names another host.
        own = self.writer.get_extra_info("sockname")[0]
        self.listener = await asyncio.start_server(self.accept, own, 0)
        port = self.listener.sockets[0].getsockname()[1]
        named = "10,255,255,1" if self.scenario == "ftp-pasv" else own.replace(".", ",")
        await self.send("227 Entering Passive Mode (%s,%d,%d)." % (named, port // 256, port % 256))

    async def accept(self, reader, writer):
        await self.data.put((reader, writer))

    async def stor(self, name=""):
        self.stored_name = name
        if self.listener is None:
            await self.send("425 use PASV first")
            return
        try:
            async with asyncio.timeout(10):
                reader, writer = await self.data.get()
        except TimeoutError:
            await self.send("425 no data connection")
            return
        finally:
            self.listener.close()
            self.listener = None
        if self.scenario in ("ftp-stor-226", "ftp-stor-250"):
            # The final reply before any data: the client cannot have sent
            # the file.
            await self.send("226 transfer complete" if self.scenario == "ftp-stor-226"
                            else "250 file stored")
            writer.close()
            log(self.scenario, self.conn, "DATA closed unread")
            return
        await self.send("150 opening data connection")
        if self.scenario == "ftp-stor-cut":
            received = await reader.readexactly(EARLY_BYTES)
            log(self.scenario, self.conn, "DATA reset after %d" % len(received))
            # Reset rather than closed, so the client's next write fails.
            sock = writer.get_extra_info("socket")
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            writer.transport.abort()
            await self.send("226 transfer complete")
            return
        if self.scenario == "ftp-stalled":
            # The data connection is read no further than its first byte:
            # the client's writes stall.
            small_window(writer)
            await reader.readexactly(1)
            log(self.scenario, self.conn, "DATA stalled after 1")
            await asyncio.sleep(HOLD)
            return
        received = await reader.read()
        address = writer.get_extra_info("sockname")
        writer.close()
        log(self.scenario, self.conn, "DATA %s:%d %d" % (address[0], address[1], len(received)))
        store(self.scenario, self.conn, received)
        FTP_SIZES[(self.scenario, self.stored_name)] = len(received)
        if self.scenario == "ftp-slow-226":
            # The file is here, but the server never says so.
            await asyncio.sleep(HOLD)
            return
        await self.send("226 transfer complete")


def handler(scenario):
    async def handle(reader, writer):
        try:
            if scenario in FTP:
                await Ftp(scenario, reader, writer).run()
            else:
                await http(scenario, reader, writer)
        except (OSError, asyncio.IncompleteReadError):
            pass
        finally:
            writer.close()
    return handle


async def serve(folder, ports):
    FOLDER[0] = folder
    servers = [await asyncio.start_server(handler(name), "127.0.0.1", port)
               for name, port in ports.items()]
    await asyncio.gather(*(s.serve_forever() for s in servers))


def start(folder):
    serverlib.fresh_folder(folder)
    ports = {name: serverlib.free_port() for name in SCENARIOS}
    argv = [sys.executable, os.path.abspath(__file__), "serve", folder]
    argv += ["%s=%d" % (name, port) for name, port in ports.items()]
    serverlib.launch(folder, argv, ports)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "serve":
        asyncio.run(serve(sys.argv[2], {k: int(v) for k, v in
                                        (a.split("=") for a in sys.argv[3:])}))
    else:
        serverlib.main(start)
