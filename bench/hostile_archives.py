#!/usr/bin/env python3
"""Crafts the archives of the resource cases of bench/degenerate.sh -x.

  hostile_archives.py NZA32 WORKDIR CASE SCALE OUT

Each case is built at SCALE times its base size from a small archive that
nza32 itself writes (so its streams decode), copied and patched:
  blocks   20,000 x SCALE tiny blocks that all write one name (about 1.5 MB)
  names    one block of 2,500,000 x SCALE names of 259 characters, each coded
           in 9 bytes against the one before (about 48 MB)
  links    200,000 x SCALE blocks of one -i link with a 4 KB target, all of
           one name
  chunks   one file with 100,000,000 x SCALE empty one-byte chunks of the
           other stream after its first chunk (about 100 MB)
  overrun  an entry that says 1 byte and decodes to 256 MB x SCALE
"""
import os
import struct
import subprocess
import sys

nza, work, case, scale, out = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
HDR, BHDR, ENTRY = 26, 28, 10


def make(name, files, opts=()):
    # Plain blocks unless the case asks for file information: the cases patch
    # entries, which a block with an entry-table check would refuse.
    if "-i" not in opts:
        opts = ("-i0", *opts)
    path = os.path.join(work, name)
    if os.path.exists(path):
        os.remove(path)
    subprocess.run([nza, "c", *opts, path, *files], cwd=work, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return open(path, "rb").read()


def blocks_of(archive):
    pos, blocks = HDR, []
    for _ in range(struct.unpack_from("<I", archive, 4)[0]):
        body = struct.unpack_from("<Q", archive, pos)[0]
        blocks.append(archive[pos:pos + BHDR + body])
        pos += BHDR + body
    return blocks


def header(template, blocks, files, total):
    h = bytearray(template[:HDR])
    struct.pack_into("<II", h, 4, blocks, files)
    struct.pack_into("<Q", h, 15, total)
    return bytes(h)


def repeat_block(archive, count, f):
    block = blocks_of(archive)[0]
    raw = struct.unpack_from("<Q", block, 8)[0]
    f.write(header(archive, count, count, raw * count))
    for _ in range(count):
        f.write(block)


with open(out, "wb") as f:
    if case == "blocks":
        open(os.path.join(work, "same"), "wb").write(b"x")
        repeat_block(make("t-blocks.nza", ["same"]), 20000 * scale, f)
    elif case == "links":
        link = os.path.join(work, "lnk")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(("x" * 249 + "/") * 16, link)
        repeat_block(make("t-links.nza", ["lnk"], ["-i"]), 200000 * scale, f)
    elif case == "names":
        # The first name is 127 characters, a dot and 131 more; every later
        # one takes the 127 and the previous name's extension: 259
        # characters coded in 9 bytes (19 with the entry).
        count = 2500000 * scale
        first = b"n" * 127 + b"." + b"e" * 131
        body = bytearray(struct.pack("<QH", 0, 9 + len(first)) + b"\x00" + first + b"\x00" * 8)
        body += (struct.pack("<QH", 0, 9) + b"\xFF" + b"\x00" * 8) * (count - 1)
        body += b"\xC0\x40"
        empty = b"qvt\x08" + b"\x00" * 8 + b"\x00\x00\x04" + b"\x00" * 8 + b"\x08\x08\x08"
        f.write(header(empty, 1, count, 0))
        f.write(struct.pack("<QQIII", len(body), 0, count, 0x10000, 0))
        f.write(body)
    elif case == "chunks":
        open(os.path.join(work, "small.txt"), "wb").write(b"hello chunks\n" * 100)
        archive = make("t-chunks.nza", ["small.txt"])
        block = bytearray(blocks_of(archive)[0])
        first = BHDR + ENTRY + struct.unpack_from("<H", block, BHDR + 8)[0]
        length = struct.unpack_from("<I", block, first + 1)[0]
        after = first + 5 + length
        run = b"\xC0" * (100000000 * scale)
        struct.pack_into("<Q", block, 0, struct.unpack_from("<Q", block, 0)[0] + len(run))
        f.write(header(archive, 1, 1, struct.unpack_from("<Q", block, 8)[0]))
        f.write(block[:after])
        f.write(run)
        f.write(block[after:])
    elif case == "overrun":
        with open(os.path.join(work, "zeros"), "wb") as z:
            z.truncate(256 * 1048576 * scale)
        archive = bytearray(make("t-overrun.nza", ["zeros"], ["-m1"]))
        struct.pack_into("<Q", archive, HDR + BHDR, 1)
        struct.pack_into("<Q", archive, HDR + 8, 1)
        struct.pack_into("<Q", archive, 15, 1)
        f.write(archive)
    else:
        sys.exit("unknown case " + case)
