#!/usr/bin/env python3
"""Writes archives with the damage real files come with into FOLDER, for foreign-archives.sh.

Usage: damaged-archives.py FOLDER

Files named "damaged-*" must end in a failure (what is readable may still be placed); the others
are sound shapes that readers get wrong easily and must come out whole.
"""
import gzip
import io
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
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
    # The first member's checksum changed: a reader that takes the members for one file sees a
    # single .tar whose data fail, not the tar in it.
    broken = bytearray(gzip_member(first))
    broken[-8] ^= 1
    write("damaged-first-member.tar.gz", bytes(broken) + gzip_member(second))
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

    end_to_end(write)
    sound_zips(write)


def ar(members):
    """An ar archive (a .deb is one) as dpkg-deb writes it: names without a closing slash."""
    out = b"!<arch>\n"
    for name, data in members:
        out += b"%-16s%-12d%-6d%-6d%-8s%-10d`\n" % (name.encode(), 1700000000, 0, 0, b"100644",
                                                  len(data))
        out += data + b"\n" * (len(data) % 2)
    return out


def second_ar_header(data):
    size = int(data[8 + 48:8 + 58])
    return 8 + 60 + size + size % 2


def changed(data, at):
    data = bytearray(data)
    data[at] ^= 0x08
    return bytes(data)


def end_to_end(write):
    """cpio (both ASCII forms, by GNU cpio), ar (by binutils) and a .deb whose second member's
    header is damaged: a reader that stops there sees a whole archive of one member, with data
    after its end. The same cpio padded to a block size is sound."""
    members = [("a.txt", b"first\n"), ("b.bin", bytes(range(256)) * 1000), ("c.txt", b"third\n")]
    with tempfile.TemporaryDirectory() as tree:
        for name, data in members:
            with open(os.path.join(tree, name), "wb") as f:
                f.write(data)
        names = b"".join(name.encode() + b"\n" for name, _ in members)
        if shutil.which("cpio"):
            for form, magic in (("newc", b"070701"), ("odc", b"070707")):
                made = subprocess.run(["cpio", "-o", "-H", form], input=names, cwd=tree,
                                      capture_output=True, check=True).stdout
                write(f"damaged-second-header-{form}.cpio",
                      changed(made, made.index(magic, 1) + 5))
                padded = subprocess.run(["cpio", "-o", "-H", form, "-C", "10240"], input=names,
                                        cwd=tree, capture_output=True, check=True).stdout
                write(f"block-padded-{form}.cpio", padded)
        if shutil.which("ar"):
            library = os.path.join(tree, "lib.a")
            subprocess.run(["ar", "rc", library] + [name for name, _ in members], cwd=tree,
                           check=True)
            with open(library, "rb") as f:
                made = f.read()
            write("damaged-second-header.a", changed(made, second_ar_header(made) + 58))

    def tgz(files):
        b = io.BytesIO()
        with tarfile.open(fileobj=b, mode="w:gz") as t:
            for name, data in files:
                info = tarfile.TarInfo(name)
                info.size, info.mtime = len(data), 1700000000
                t.addfile(info, io.BytesIO(data))
        return b.getvalue()

    package = ar([("debian-binary", b"2.0\n"),
                  ("control.tar.gz", tgz([("./control", b"Package: x\nVersion: 1\n")])),
                  ("data.tar.gz", tgz([("./usr/share/x/" + n, d) for n, d in members]))])
    write("damaged-second-header.deb", changed(package, second_ar_header(package) + 58))


def sound_zips(write):
    """Zips that are sound although the tool's report of them seems to say otherwise."""
    data = bytes(range(256)) * 200
    members = [("a.txt", b"alpha\n"), ("dir/b.bin", data)]
    # A comment with a "}" line and what reads as the tool's report of damage after it.
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in members:
            z.writestr(zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6)), content)
        z.comment = b"note\n}\n\nERRORS:\nHeaders Error\n"
    write("comment-report.zip", b.getvalue())
    # A zip64 whose members' own headers give their sizes with room for the offset and the
    # disk number too; sizes and checksums follow the data.
    out, directory = bytearray(), bytearray()
    for name, content in members:
        offset, crc, raw = len(out), zlib.crc32(content), name.encode()
        room = struct.pack("<HHQQQI", 1, 28, 0, 0, 0, 0)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 8, 0, 0x74DA, 0x4A82, 0, 0xFFFFFFFF,
                           0xFFFFFFFF, len(raw), len(room)) + raw + room
        out += content + struct.pack("<IQQ", crc, len(content), len(content))
        wide = struct.pack("<HHQQQI", 1, 28, len(content), len(content), offset, 0)
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x32D, 45, 8, 0, 0x74DA,
                                 0x4A82, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(raw), len(wide), 0,
                                 0xFFFF, 0, 0o100644 << 16, 0xFFFFFFFF) + raw + wide
    start = len(out)
    out += directory
    end64 = len(out)
    out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 0x32D, 45, 0, 0, len(members),
                       len(members), len(directory), start)
    out += struct.pack("<IIQI", 0x07064B50, 0, end64, 1)
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                       0xFFFFFFFF, 0)
    write("zip64-roomy-local-sizes.zip", bytes(out))
    # The same with its first member's own header disagreeing with the directory (its time).
    write("damaged-zip64-local-time.zip", changed(out, 10))


if __name__ == "__main__":
    main()
