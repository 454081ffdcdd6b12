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
  loop        an answer whose record's name is a compression pointer to
              itself
  pastend     an answer whose record's name points past the end
  many        over UDP an empty answer with the TC bit set; over TCP 4,094
              addresses (127.1.0.1, 127.1.0.2, ...), as many as one answer
              holds (fewer for a long name)
  tcphold     over UDP as truncated; over TCP the question is read and the
              connection held without an answer
  tcplong     over UDP as truncated; over TCP a length that promises more
              than the answer after it, then the connection is held
  tcptrickle  over UDP as truncated; over TCP the answer (127.0.0.1), a
              byte a second
  aonly       an A question 127.0.0.1; an AAAA question no answer at all
              (as a middlebox that drops the questions it does not know)
  aaaaonly    an AAAA question ::1; an A question no answer at all
  badaempty   an A question an answer whose record's name is a compression
              pointer to itself (as loop); an AAAA question no record
  any other   an A question 127.0.0.1; any other type no record (NOERROR)

A name asked in bytes beyond ASCII (an international name's UTF-8 rather
than its ASCII "xn--" form) is answered NXDOMAIN, as by the name servers
of the Internet, where names are registered in their ASCII form only.

An A question for a name in the domain elsewhere.test whose first label
is none of the above is answered with 127.0.0.2: another address on
loopback, for a test that runs its servers in a network of its own.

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
TYPE_AAAA = 28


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
        labels.append(message[at:at + size].decode("ascii", "backslashreplace"))
        at += size
    if at + 4 > len(message):
        return None
    qtype = struct.unpack(">H", message[at:at + 2])[0]
    return ident, flags, ".".join(labels), qtype, message[12:at + 4]


def answer(ident, flags, asked, rcode=0, address=None, truncated=False, name=b"\xc0\x0c",
           addresses=None):
    """A response to the question asked: rcode, and a record when an
    address is given (one for each of addresses when they are: A for an
    IPv4 address, AAAA for an IPv6 one), under the record name given (a
    pointer to the question's by default)."""
    out = 0x8000 | (flags & 0x0100) | 0x0400 | 0x0080 | rcode  # QR, RD, AA, RA
    if truncated:
        out |= 0x0200
    if addresses is None:
        addresses = [] if address is None else [address]
    records = b""
    for a in addresses:
        if ":" in a:
            records += name + struct.pack(">HHIH", TYPE_AAAA, 1, 60, 16)
            records += socket.inet_pton(socket.AF_INET6, a)
        else:
            records += name + struct.pack(">HHIH", TYPE_A, 1, 60, 4) + socket.inet_aton(a)
    return struct.pack(">HHHHHH", ident, out, 1, len(addresses), 0, 0) + asked + records


def respond(message, proto):
    """The response to message over proto ("udp" or "tcp"): bytes, a list
    of datagrams, None for no answer, "reset", or over TCP ("raw", bytes)
    to send without their length or ("trickle", bytes) to send a byte a
    second, the connection held after either."""
    parsed = question(message)
    if parsed is None:
        return None
    ident, flags, name, qtype, asked = parsed
    log("%s %d %s" % (proto, qtype, name))
    if any(byte >= 0x80 for byte in asked[:-4]):
        return answer(ident, flags, asked, rcode=3)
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
    if first == "aonly":
        return answer(ident, flags, asked, address="127.0.0.1") if qtype == TYPE_A else None
    if first == "aaaaonly":
        return answer(ident, flags, asked, address="::1") if qtype == TYPE_AAAA else None
    if first == "badaempty" and qtype != TYPE_A:
        return answer(ident, flags, asked)
    address = "127.0.0.1" if qtype == TYPE_A else None
    if first in ("many", "tcphold", "tcplong", "tcptrickle") and proto == "udp":
        return answer(ident, flags, asked, truncated=True)
    if first == "many":
        count = min(4094, (0xFFFF - 12 - len(asked)) // 16)  # as many as fit
        many = ["127.1.%d.%d" % (i // 250, i % 250 + 1) for i in range(count)]
        return answer(ident, flags, asked, addresses=many if qtype == TYPE_A else [])
    if first == "tcphold":
        return None
    if first == "tcplong":
        whole = answer(ident, flags, asked, address=address)
        return ("raw", struct.pack(">H", len(whole) + 100) + whole)
    if first == "tcptrickle":
        whole = answer(ident, flags, asked, address=address)
        return ("trickle", struct.pack(">H", len(whole)) + whole)
    if first in ("loop", "pastend", "badaempty"):
        # The record's name is a pointer: to itself, or past the end.
        at = 12 + len(asked)
        name = struct.pack(">H", 0xC000 | (at if first != "pastend" else 0x3FFF))
        return answer(ident, flags, asked, address="127.0.0.1", name=name)
    if first == "spoofed":
        return answer((ident + 1) & 0xFFFF, flags, asked, address=address)
    if address is not None and name.lower().endswith(".elsewhere.test"):
        address = "127.0.0.2"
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
                if isinstance(reply, tuple):
                    kind, data = reply
                    if kind == "raw":
                        writer.write(data)
                        await writer.drain()
                    else:
                        for byte in data:
                            writer.write(bytes([byte]))
                            await writer.drain()
                            await asyncio.sleep(1)
                    await reader.read()  # held until the client goes
                    return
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
