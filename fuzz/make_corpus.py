#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into OUT/<target>/.

The seeds are the messages of the unit tests' own cases, laid out in the
input format that each target's source file describes at its top.

usage: make_corpus.py OUT
"""
import hashlib
import os
import struct
import sys

CORE = 0x0100


def header(size, func, cmd, wire=False, length=None):
    """A 16-byte header {func, cmd, 0x0060, 0, 0, length} of a message of size bytes."""
    fmt = ">HHHHII" if wire else "<HHHHII"
    return bytearray(struct.pack(fmt, func, cmd, 0x0060, 0, 0, size - 16 if length is None else length))


def message(size, func, cmd, wire=False, fields=(), length=None):
    """A message of size bytes; fields are (offset, struct code, value)."""
    m = header(size, func, cmd, wire, length) + bytearray(max(0, size - 16))
    order = ">" if wire else "<"
    for at, code, value in fields:
        struct.pack_into(order + code, m, at, value)
    return m


def counting(n, first=1):
    return bytes((first + i) & 0xFF for i in range(n))


def item_command(cmd, path, size, path_len=None):
    """A service command: header, item head {0xFFFD, path length, path}."""
    m = message(size, CORE, cmd)
    struct.pack_into("<HH", m, 16, 0xFFFD, 2 * len(path) if path_len is None else path_len)
    for i, p in enumerate(path):
        struct.pack_into("<H", m, 20 + 2 * i, p)
    if size == 36:
        struct.pack_into("<HH", m, 32, 0xFFFF, 2)
    return m


def setting(path, data, cmd=0x03F1, old=False):
    """A setting command: item head, data head (4 bytes old, 8 new), data."""
    head = 36 if old else 40
    m = item_command(cmd, path, head + len(data))
    struct.pack_into("<HH", m, 32, 0xFFFE, len(data))
    m[head:] = data
    return m


def status_report(items, length=None):
    """A status report in wire order: head, report word, items {id, length, data}."""
    body = b"".join(struct.pack(">HH", i, len(d)) + bytes(d) for i, d in items)
    m = message(20 + len(body), CORE, 0x1000, True, [(16, "I", 0xA1B2C3D4)], length)
    m[20:] = body
    return m


def reply_with(data, tag=0):
    """A service reply as it comes off the wire: header, result head, data."""
    m = message(20 + len(data), CORE, 0x1100)
    struct.pack_into("<HH", m, 16, tag, len(data))
    m[20:] = data
    return m


def body_cases():
    """Seeds of the body, header-and-body and MORRAVINE rows: commands in
    host order with the counts and kind words that pick their layouts."""
    req = lambda func, cmd: message(16, func, cmd)
    cs = []
    for func, cmd, count in ((CORE, 0x0100, 1), (CORE, 0x0305, 3), (0x0111, 0x0100, 2)):
        cs.append((0, func, cmd, 0, b"", message(28 + 8 * (count - 1), func, cmd, fields=[(16, "I", count)])))
    for cmd, count in ((0x0000, 2), (0x0500, 1)):
        cs.append((0, 0x0181, cmd, 0, b"", message(20 + 34 * count, 0x0181, cmd, fields=[(16, "I", count)])))
    for group, at, kind in ((0x0110, 34, 1), (0x0140, 34, 13), (0x0110, 34, 21), (0x0220, 32, 7), (0x0220, 32, 254),
                            (0x0240, 34, 0), (0x0300, 34, 0)):
        fields = [(16, "H", group), (at, "H", kind), (40, "H", 1)]
        cs.append((0, 0x01A0, 0x0000, 0, b"", message(16 + 4584, 0x01A0, 0x0000, fields=fields)))
    # Chains of setting blocks, whole messages.
    for func, cmd, size in ((0x0110, 0x0000, 16 + 3724), (0x0162, 0x0001, 4712), (0x0163, 0x0003, 12788),
                            (0x0131, 0x0000, 14452), (0x0131, 0x0004, 3428), (0x0140, 0x0000, 11852),
                            (0x0140, 0x0300, 1380), (0x0200, 0x0000, 4464), (0x0130, 0x0002, 11040)):
        cs.append((0, func, cmd, 0, b"", message(size, func, cmd)))
    for func, cmd, size in ((0x0160, 0x0000, 36), (0x0110, 0x0007, 32), (0x0200, 0x0100, 36), (0x0110, 0x0203, 56)):
        cs.append((1, func, cmd, 0, req(func, cmd), message(size, func, 0x1100, True)))
    return cs


# (direction, func, cmd, factory, request, message) of the converters' cases.
def convert_cases():
    req = lambda func, cmd: message(16, func, cmd)
    cs = [
        (0, CORE, 0x0001, 0, b"", message(20, CORE, 0x0001)),
        (1, CORE, 0x0001, 0, req(CORE, 0x0001), message(28, CORE, 0x1100, True, [(16, "I", 5), (20, "I", 6)])),
        (0, CORE, 0x0300, 0, b"", message(20, CORE, 0x0300, fields=[(16, "H", 1), (18, "H", 2)])),
        (0, CORE, 0xC0F0, 0, b"", item_command(0xC0F0, [0x1000, 2], 36)),
        (1, CORE, 0x0201, 0, req(CORE, 0x0201), message(20, CORE, 0x1100, True, [(16, "H", 0xFFF0)])),
        (1, 0x0140, 0x0001, 0, req(0x0140, 0x0001), message(38, 0x0140, 0x1100, True)),
        (1, 0x0147, 0x0001, 0, req(0x0147, 0x0001), message(44, 0x0147, 0x1100, True)),
    ]
    cs += body_cases()
    for n in (0, 1, 5):
        cs.append((0, CORE, 0x02F7, 0, b"", message(22 + n, CORE, 0x02F7, fields=[(20, "H", n)])))
    for n in (0, 100):
        cs.append((1, CORE, 0xC001, 0, req(CORE, 0xC001), message(40 + n, CORE, 0x1100, True, [(36, "I", n)])))
    for reply_cmd in (0x1100, 0x1101, 0x1102):
        cs.append((1, 0x0181, 0x0000, 0, req(0x0181, 0x0000), message(28, 0x0181, reply_cmd, True)))
    for kind in (1, 3, 5, 11):
        cs.append((1, CORE, 0x02F5, 0, message(472, CORE, 0x02F5, fields=[(20, "H", kind)]),
                   message(1468, CORE, 0x1100, True)))
    for layout, count in ((2, 3), (12, 3), (0, -1)):
        cs.append((1, CORE, 0x02F6, 0, message(480, CORE, 0x02F6, fields=[(36, "B", layout), (38, "h", count)]),
                   message(60 + 3 * 252, CORE, 0x1100, True)))
    # Status reports: items of several layouts, an id without a row, an item
    # shorter than its layout; the body once announced past the message.
    items = [(0x0000, counting(28)), (0x0001, counting(3)), (0x0605, counting(180)), (0x4980, counting(168)),
             (0x0010, counting(2)), (0x0A19, counting(8))]
    cs += [
        (0, CORE, 0x1000, 0, b"", status_report(items)),
        (0, CORE, 0x1000, 0, b"", status_report(items[:2], length=4000)),
        (1, CORE, 0x02F7, 0, message(22, CORE, 0x02F7, fields=[(20, "H", 0)]), status_report(items)),
        (0, 0x0124, 0x0100, 0, b"", message(20, 0x0124, 0x0100)),
    ]
    # Service rows: the tree, the factory table, the item rows.
    cs += [
        (0, CORE, 0x03F1, 0, b"", setting([0x1000, 0x0002], counting(14))),
        (0, CORE, 0x03F1, 1, b"", setting([0x1000, 0x1002, 0x0001, 0x0000], counting(4))),
        (0, CORE, 0x03F1, 0, b"", setting([0x0001, 0x0004, 0x0011, 0x0009, 0x0002], counting(3))),
        (0, CORE, 0x02F1, 0, b"", item_command(0x02F1, [0x0001, 0x0004, 0x0011, 0x000A], 36)),
        (0, CORE, 0xC0F1, 0, b"", item_command(0xC0F1, [0x1000, 0x0002], 40)),
        (1, CORE, 0x03F1, 0, setting([0x1000, 0x0002], counting(14)), reply_with(counting(14))),
        (1, CORE, 0x02F1, 1, item_command(0x02F1, [0x1000, 0x300B, 0x0002, 0x0000], 32), reply_with(counting(42))),
        (1, CORE, 0x02F1, 0, item_command(0x02F1, [0x0001, 0x0004, 0x0011, 0x0008], 36), reply_with(counting(9))),
        (1, CORE, 0xC0F1, 0, item_command(0xC0F1, [0x1000, 0x0002], 32), reply_with(counting(4))),
    ]
    # User item rows: item rows, sub-items, variants, the tree and the
    # fallbacks.
    inq = lambda path, size=36: item_command(0x02F0, path, size)
    variant = reply_with(counting(116))
    struct.pack_into(">H", variant, 28, 0x0008)
    e01 = reply_with(counting(128))
    struct.pack_into(">HH", e01, 16, 0, 128)
    cs += [
        (0, CORE, 0x02F0, 0, b"", inq([0x0701, 0x0001], 60)),
        (0, CORE, 0x02F0, 0, b"", inq([0x0E01, 0x0004, 0x0002], 432)),
        (0, CORE, 0x02F0, 0, b"", inq([0x0801, 0x0001], 48)),
        (0, CORE, 0x02F0, 0, b"", inq([0x0606, 0x0001], 32)),
        (0, CORE, 0x03F0, 0, b"", setting([0x0006], counting(1692), cmd=0x03F0)),
        (0, CORE, 0x03F0, 0, b"", setting([0x0801, 0x0011], counting(6), cmd=0x03F0)),
        (0, CORE, 0x03F0, 0, b"", setting([0x0701, 0x0002], counting(100), cmd=0x03F0)),
        (1, CORE, 0x02F0, 0, inq([0x0701, 0x0001]), reply_with(counting(404))),
        (1, CORE, 0x02F0, 0, inq([0x0801, 0x0001]), variant),
        (1, CORE, 0x02F0, 0, inq([0x0E01, 0x0001]), e01),
        (1, CORE, 0x02F0, 0, inq([0x0006]), reply_with(counting(1692))),
        (1, CORE, 0x03F0, 0, inq([0x0701, 0x0002]), reply_with(counting(4), tag=0xF0FF)),
    ]
    return cs


def ulk_convert():
    for d, func, cmd, factory, request, msg in convert_cases():
        yield struct.pack("<BHHBH", d, func, cmd, factory, len(request)) + bytes(request) + bytes(msg)


def ulk_entry():
    # Selector: 0 command, 1 reply, 2 status.
    def seed(selector, factory, request, msg):
        return struct.pack("<BBH", selector, factory, len(request)) + bytes(request) + bytes(msg)

    yield seed(0, 0, b"", setting([0x0001], counting(6), cmd=0x03F0, old=True))  # widened to 46
    yield seed(0, 0, b"", setting([0x1000, 0x0002], counting(14), old=True))
    yield seed(0, 0, b"", setting([0x1000, 0x0002], counting(14)))
    yield seed(0, 1, b"", setting([0x1000, 0x1002, 0x0001, 0x0000], counting(4)))
    yield seed(0, 0, b"", item_command(0x02F1, [0x1000, 0x0002], 32))
    yield seed(0, 0, b"", message(20, CORE, 0x0001))
    for d, func, cmd, factory, request, msg in convert_cases():
        if d == 1 and func == CORE and cmd in (0x03F1, 0x02F1, 0xC0F1):
            yield seed(1, factory, request, msg)
    yield seed(1, 0, message(16, CORE, 0x0001), message(28, CORE, 0x1100, True))
    yield seed(2, 0, b"", message(48, CORE, 0x1000))


def frame(kind, block_type, payload, length=None):
    """A frame header {0, kind, type, 1, length} and what follows it."""
    return struct.pack(">BBBBI", 0, kind, block_type, 1, len(payload) if length is None else length) + payload


def be32(v):
    return struct.pack(">I", v)


MSG30 = b"s" * 30

# Status bodies of the envelope's own cases.
STATUS_BODIES = [
    frame(8, 0x3D, be32(0xFE) + be32(4711) + MSG30, 0),
    frame(8, 0x3C, be32(0x02FE) + be32(0) + be32(1) + be32(2) + MSG30, 0),
    frame(8, 0x3C, be32(0x013D) + be32(0) + be32(9) + be32(0x00) + be32(7) + b"x", 0),
    frame(8, 0x64, MSG30, 0),
    frame(8, 0xFE, b"", 0),
    frame(8, 0x3D, be32(0xFE) + be32(5), 0),
    frame(8, 0x3C, be32(0x03FE) + be32(0) + be32(1), 0),
    b"\0\x08\xFE",
]

REPLY_BODIES = [
    frame(6, 0xFE, message(28, CORE, 0x1100, True)),
    frame(6, 0xFE, b""),
    frame(6, 0xFE, b"abcd", 100),
]


def http_reply(body, status=b"200 OK", extra=b""):
    return b"HTTP/1.1 " + status + b"\r\nContent-Length: %d\r\n" % len(body) + extra + b"\r\n" + body


def chunk(body):
    return b"%x\r\n" % len(body) + body + b"\r\n"


def http_reply_streams():
    # Flags: bit 0 trace, bit 1 receive time-out.
    for flags in (0, 3):
        yield bytes([flags]) + http_reply(REPLY_BODIES[0]) + b"\r\n\n" + http_reply(REPLY_BODIES[1])
    yield b"\0" + http_reply(REPLY_BODIES[2], b"404 Not Found", b"X: 1\r\n")
    yield b"\0HTTP/1.1 200 OK\r\nContent-Length: 9\r\nContent-Length: 2\r\n\r\nab"
    yield b"\0HTTP/1.1 200 OK\r\nServer: z\r\n\r\n"
    yield b"\0HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n"
    yield b"\0HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel"


def http_status_streams():
    head = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
    for flags in (0, 3):
        yield bytes([flags]) + head + b"".join(chunk(b) for b in STATUS_BODIES) + b"0\r\n\r\n"
    yield b"\0" + http_reply(REPLY_BODIES[0]) + b"\r\n"
    yield b"\0" + b"1a;x=1\r\n" + b"b" * 26 + b"\r\n" + b"1A\r\n" + b"b" * 26 + b"junk\r\n"
    yield b"\0Transfer-Encoding:chunked\r\nTransfer-Encoding: chunked\r\n"
    yield b"\0HTTP/1.1 503 Busy\r\n1000001\r\n"


def frame_envelope():
    for body in REPLY_BODIES:
        yield b"\0" + body
    for body in STATUS_BODIES:
        yield b"\1" + body


def nego():
    version = b"QELM40.01.121-a0.71-a0.10-a0.03"
    encode = http_reply(frame(4, 0x64, b"application/binary\0\0"))
    for flags in (0, 1):
        for versions in (version + b"\0", b"*\0", b"QELM40.01.121-a0.71-a0.10-a0.04," + version, b"QELM1"):
            yield bytes([flags]) + encode + http_reply(frame(2, 0x64, versions))
    yield b"\0" + http_reply(frame(4, 0x64, b"text/plain\0")) + http_reply(frame(2, 0x64, b"*"))


def engine_reply():
    def reply(params, count=None):
        head = struct.pack(">IIBBHIII", 0x4545, 13, 1, 0, 0, 9 * len(params), len(params) if count is None else count, 0)
        return head + b"".join(struct.pack(">BII", tag, 4, value) for tag, value in params)

    yield reply([(1, 0), (2, 0xCA), (3, 10)])
    yield reply([(1, 0), (2, 0xDD), (3, 6), (4, 0), (5, 0)])
    yield reply([(1, 0), (2, 0xD5), (3, 9)])
    yield reply([(1, 0)] * 12)
    yield reply([], 0xFFFFFFFF)
    yield reply([(1, 0), (2, 0xCE)])[:30]


TARGETS = {
    "ulk_convert": ulk_convert,
    "ulk_entry": ulk_entry,
    "http_reply": http_reply_streams,
    "http_status": http_status_streams,
    "frame_envelope": frame_envelope,
    "engine_reply": engine_reply,
    "nego": nego,
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    for name, gen in TARGETS.items():
        folder = os.path.join(out, name)
        os.makedirs(folder, exist_ok=True)
        for seed in gen():
            with open(os.path.join(folder, hashlib.sha1(seed).hexdigest()), "wb") as f:
                f.write(seed)


if __name__ == "__main__":
    main()
