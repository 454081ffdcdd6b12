#!/usr/bin/env python3
"""A scripted name server for the tests (asyncio, standard library only):
one loopback port ("dns") over UDP and TCP, whose answer to a question
depends on the first label of the name asked:

  servfail    the name server fails: RCODE 2 (SERVFAIL)
  nxdomain    no such name: RCODE 3 (NXDOMAIN)
  refused     the name server refuses: RCODE 5 (REFUSED)
  truncated   over UDP an empty answer with the TC bit set; over TCP the
              connection is reset at once
  tcpfail     over UDP as truncated; over TCP SERVFAIL
  silent      no answer at all (a TCP connection is held, unread)
  cut         over UDP a SERVFAIL answer cut short, three times: its first
              3 bytes, 4 bytes (the code, no whole header), and 12 bytes
              (the header without the question), which no resolver takes
              for an answer; over TCP nothing
  spoofed     an answer (127.0.0.1) under another query ID, which no
              resolver takes for the answer to its question
  any other   an A question 127.0.0.1; any other type no record (NOERROR)

Every question appends "<udp|tcp> <type> <name>" to <folder>/queries.log.
"""

import asyncio
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serverlib  # noqa: E402

FOLDER = [""]
HOLD = 60  # no TCP connection is held longer (seconds)
TYPE_A = 1


def log(text):
    with open(os.path.join(FOLDER[0], "queries.log"), "a") as f:
        f.write(text + "\n")


def question(message):
    """(id, flags, name, type, question bytes) of a query, or None."""
    if len(message) < 12:
        return None
    ident, flags, count = struct.unpack(">HHH", message[:6])
    if count < 1:
        return None
    labels = []
    at = 12
    while at < len(message):
        size = message[at]
        at += 1
        if size == 0:
            break
        if size & 0xC0 or at + size > len(message):
            return None
        labels.append(message[at:at + size].decode("ascii", "replace"))
        at += size
    if at + 4 > len(message):
        return None
    qtype = struct.unpack(">H", message[at:at + 2])[0]
    return ident, flags, ".".join(labels), qtype, message[12:at + 4]


def answer(ident, flags, asked, rcode=0, address=None, truncated=False):
    """A response to the question asked: rcode, and an A record when an
    address is given."""
    out = 0x8000 | (flags & 0x0100) | 0x0400 | 0x0080 | rcode  # QR, RD, AA, RA
    if truncated:
        out |= 0x0200
    records = b""
    if address is not None:
        records = (b"\xc0\x0c" + struct.pack(">HHIH", TYPE_A, 1, 60, 4) +
                   socket.inet_aton(address))
    return struct.pack(">HHHHHH", ident, out, 1, 1 if records else 0, 0, 0) + asked + records


def respond(message, proto):
    """The response to message over proto ("udp" or "tcp"): bytes, a list
    of datagrams, None for no answer, or "reset"."""
    parsed = question(message)
    if parsed is None:
        return None
    ident, flags, name, qtype, asked = parsed
    log("%s %d %s" % (proto, qtype, name))
    first = name.split(".")[0].lower()
    if first == "servfail":
        return answer(ident, flags, asked, rcode=2)
    if first == "nxdomain":
        return answer(ident, flags, asked, rcode=3)
    if first == "refused":
        return answer(ident, flags, asked, rcode=5)
    if first == "truncated":
        return answer(ident, flags, asked, truncated=True) if proto == "udp" else "reset"
    if first == "tcpfail":
        if proto == "udp":
            return answer(ident, flags, asked, truncated=True)
        return answer(ident, flags, asked, rcode=2)
    if first == "silent" or (first == "cut" and proto == "tcp"):
        return None
    if first == "cut":
        failed = answer(ident, flags, asked, rcode=2)
        return [failed[:3], failed[:4], failed[:12]]
    address = "127.0.0.1" if qtype == TYPE_A else None
    if first == "spoofed":
        return answer((ident + 1) & 0xFFFF, flags, asked, address=address)
    return answer(ident, flags, asked, address=address)


class Udp(asyncio.DatagramProtocol):
    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, peer):
        reply = respond(data, "udp")
        if isinstance(reply, list):
            for datagram in reply:
                self.transport.sendto(datagram, peer)
            return
        if isinstance(reply, bytes):
            self.transport.sendto(reply, peer)


async def tcp(reader, writer):
    try:
        async with asyncio.timeout(HOLD):
            while True:
                size = struct.unpack(">H", await reader.readexactly(2))[0]
                message = await reader.readexactly(size)
                reply = respond(message, "tcp")
                if reply == "reset":
                    sock = writer.get_extra_info("socket")
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    writer.transport.abort()
                    return
                if reply is None:
                    continue
                writer.write(struct.pack(">H", len(reply)) + reply)
                await writer.drain()
    except (OSError, TimeoutError, asyncio.IncompleteReadError):
        pass
    finally:
        writer.close()


async def serve(folder, port):
    FOLDER[0] = folder
    loop = asyncio.get_running_loop()
    await loop.create_datagram_endpoint(Udp, local_addr=("127.0.0.1", port))
    server = await asyncio.start_server(tcp, "127.0.0.1", port)
    await server.serve_forever()


def start(folder):
    serverlib.fresh_folder(folder)
    ports = {"dns": serverlib.free_port()}
    serverlib.launch(folder, [sys.executable, os.path.abspath(__file__), "serve", folder,
                              str(ports["dns"])], ports)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "serve":
        asyncio.run(serve(sys.argv[2], int(sys.argv[3])))
    else:
        serverlib.main(start)
