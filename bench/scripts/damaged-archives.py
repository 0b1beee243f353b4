#!/usr/bin/env python3
"""Writes archives with the damage real files come with into FOLDER, for foreign-archives.sh.

Usage: damaged-archives.py FOLDER

Files named "damaged-*" must end in a failure (what is readable may still be placed); the others
are sound shapes that readers get wrong easily and must come out whole.
"""
import gzip
import io
import os
import struct
import sys
import tarfile
import zlib


def member(name, data):
    """A tar header and its data, padded to whole blocks, with no end marker after it."""
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mtime = 1700000000
    info.mode = 0o644
    padding = (512 - len(data) % 512) % 512
    return info.tobuf(format=tarfile.GNU_FORMAT) + data + b"\0" * padding


END = b"\0" * 1024


def gzip_member(data, header_crc=None):
    """One gzip member; with `header_crc` the header carries FHCRC with that value."""
    flags = 0x02 if header_crc is not None else 0
    header = b"\x1f\x8b\x08" + bytes([flags]) + struct.pack("<I", 1700000000) + b"\x00\x03"
    if header_crc is not None:
        header += struct.pack("<H", header_crc)
    deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = deflate.compress(data) + deflate.flush()
    trailer = struct.pack("<II", zlib.crc32(data) & 0xFFFFFFFF, len(data) & 0xFFFFFFFF)
    return header + body + trailer


def main():
    out = sys.argv[1]
    first = member("first.txt", b"first member\n" * 100)
    second = member("second.txt", b"second member\n" * 100) + END

    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    # A tar over two gzip members, the second's first byte changed: readers that stop at the
    # first member see a whole tar of one file.
    broken = bytearray(gzip_member(second))
    broken[0] = 0
    write("damaged-second-member.tar.gz", gzip_member(first) + bytes(broken))
    # The same with the second member cut short.
    write("damaged-cut-member.tar.gz", gzip_member(first) + gzip_member(second)[:40])
    # A header whose own checksum is wrong.
    payload = first + END
    good_crc = zlib.crc32(gzip_member(payload, 0)[:10]) & 0xFFFF
    write("damaged-header-crc.tar.gz", gzip_member(payload, good_crc ^ 0x5A5A))
    # Sound shapes: an empty first member, a right header checksum, zero padding after the end.
    write("empty-first-member.tar.gz", gzip_member(b"") + gzip_member(first + second))
    write("header-crc.tar.gz", gzip_member(payload, good_crc))
    write("zero-padded.tar.gz", gzip.compress(payload, mtime=0) + b"\0" * 4096)
    # A GNU long-name record of 2 MiB, more than any reader takes for a name.
    long_name = tarfile.TarInfo("././@LongLink")
    long_name.type = tarfile.GNUTYPE_LONGNAME
    long_name.size = 2 * 1024 * 1024
    header = long_name.tobuf(format=tarfile.GNU_FORMAT)
    small = member("small.txt", b"small\n")
    name = b"n" * (2 * 1024 * 1024 - 1) + b"\0"
    write("damaged-long-name.tar", header + name + small + END)


if __name__ == "__main__":
    main()
