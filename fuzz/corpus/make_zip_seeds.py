#!/usr/bin/env python3
"""Writes the seed archives of the zip fuzz target into zip/ beside this script.

Each seed is a small archive that exercises one thing the extraction must get right: a normal
mod folder, member paths that try to leave the target, members stored as symbolic links (also
one that later members try to write through), a file and a folder of the same name, an archive
without members, ZIP64 records, non-ASCII names, and members packed with the methods whose raw
data the extraction decodes itself (LZMA and Zstandard), beside bzip2. Run it again after changing it; the
archives are committed so that the fuzzers need nothing but the checkout.
"""
import stat
import struct
import subprocess
import warnings
import zipfile
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parent / "zip"
FIXED_TIME = (2024, 1, 2, 3, 4, 6)


def member(name, mode=0o100644):
    info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
    info.external_attr = mode << 16
    info.create_system = 3  # Unix, so the mode bits count
    return info


def write(archive_name, members, compression=zipfile.ZIP_DEFLATED, zip64=False):
    with zipfile.ZipFile(OUT / archive_name, "w", compression=compression) as archive:
        for info, data in members:
            info.compress_type = compression
            if zip64:
                with archive.open(info, "w", force_zip64=True) as stream:
                    stream.write(data)
            else:
                archive.writestr(info, data)


def zstandard_archive(archive_name, members):
    """An archive of Zstandard (method 93) members, which Python's zipfile cannot write: each
    member's data is a frame made by the `zstd` program."""
    body = bytearray()
    directory = bytearray()
    for name, data in members:
        encoded = name.encode()
        packed = subprocess.run(["zstd", "-q", "-c"], input=data, stdout=subprocess.PIPE,
                                check=True).stdout
        fields = (63, 0x0800, 93, 0, 0x21, zlib.crc32(data), len(packed), len(data), len(encoded))
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, *fields, 0) + encoded + packed
        directory += struct.pack("<IH", 0x02014B50, 63)
        directory += struct.pack("<HHHHHIIIHHHHHII", *fields, 0, 0, 0, 0, 0, offset) + encoded
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members),
                      len(directory), len(body), 0)
    (OUT / archive_name).write_bytes(bytes(body + directory + end))


def described(seed_name, members):
    """A seed for the fuzzer's own member list (first byte odd): for each member a kind (0 file,
    1 folder, 2 link, 3 executable, 4 file without permission bits, others a raw mode), the name
    and the content, each with a one-byte length."""
    data = bytearray(b"\x01")
    for kind, name, content in members:
        name = name.encode() if isinstance(name, str) else name
        data += bytes([kind, len(name)]) + name + bytes([len(content)]) + content
    (OUT / seed_name).write_bytes(bytes(data))


def main():
    warnings.filterwarnings("ignore", "Duplicate name")
    OUT.mkdir(exist_ok=True)
    write("mod.zip", [
        (member("Alpha/", 0o40755), b""),
        (member("Alpha/mod.toml"), b'name = "Alpha"\n'),
        (member("Alpha/ferrowind.toml"), b'[[dependencies]]\nname = "Beta"\nlink = "x"\n'),
    ])
    write("escapes.zip", [
        (member("../../outside.txt"), b"up"),
        (member("/absolute.txt"), b"root"),
        (member("a/../../b.txt"), b"folded"),
        (member("C:/drive.txt"), b"drive"),
        (member("..\\..\\backslash.txt"), b"windows"),
        (member("./dot/././/x.txt"), b"dots"),
        (member("..."), b"three dots"),
    ], compression=zipfile.ZIP_STORED)
    write("links.zip", [
        (member("up", stat.S_IFLNK | 0o777), b"../.."),
        (member("up/escaped.txt"), b"through the link"),
        (member("abs", stat.S_IFLNK | 0o777), b"/tmp"),
        (member("abs"), b"a file where the link stood"),
        (member("dir/", 0o40755), b""),
        (member("dir/self", stat.S_IFLNK | 0o777), b"."),
    ])
    write("clashes.zip", [
        (member("x"), b"file first"),
        (member("x/y.txt"), b"then a folder of that name"),
        (member("z/", 0o40755), b""),
        (member("z"), b"a file over a folder"),
        (member("ro.txt", 0o100000), b"no permission bits"),
    ])
    write("empty.zip", [])
    write("zip64.zip", [(member("big/one.txt"), b"zip64 records" * 4)], zip64=True)
    write("unicode.zip", [
        (member("Café ✓/mod.toml"), 'name = "Café"\n'.encode()),
        (member("nul\x01ctl<>:|?*.txt "), b"odd characters"),
    ], compression=zipfile.ZIP_STORED)
    text = b"".join(b"line %d of a member\n" % n for n in range(200))
    write("lzma.zip", [(member("Packed/mod.toml"), b'name = "Packed"'),
                       (member("Packed/data.txt"), text)], compression=zipfile.ZIP_LZMA)
    write("bzip2.zip", [(member("Packed/data.txt"), text)], compression=zipfile.ZIP_BZIP2)
    zstandard_archive("zstandard.zip", [("Packed/mod.toml", b'name = "Packed"'),
                                        ("Packed/data.txt", text)])
    described("described_escapes.bin", [
        (1, "Mod/", b""),
        (0, "Mod/mod.toml", b'name = "Mod"'),
        (2, "Mod/up", b"../../.."),
        (0, "Mod/up/through.txt", b"x"),
        (0, "../../../../outside.txt", b"x"),
        (0, "//abs/./x/../y", b"x"),
        (3, "Mod/run.sh", b"#!/bin/sh\n"),
        (4, "Mod/locked", b"x"),
    ])
    described("described_clashes.bin", [
        (0, "a", b"file"),
        (0, "a/b", b"under a file"),
        (1, "c/", b""),
        (0, "c", b"over a folder"),
        (2, "d", b"/tmp"),
        (0, "d", b"over a link"),
        (0, "\xff\xfe bad utf8", b"x"),
    ])


if __name__ == "__main__":
    main()
