"""Mod archives whose members are compressed with each method that mod authors' tools write:
stored, deflate, bzip2, xz, LZMA and Zstandard. Each one is installed through menu 2 and every
file must arrive byte for byte. Python's zipfile writes stored, deflate, bzip2 and LZMA; xz
members (method 95, a whole .xz stream) and Zstandard members (method 93, a whole zstd frame
made by the `zstd` program) are put together here by hand.

libzip 1.7.3, the version Debian 12 ships, reads xz members but leaves LZMA (method 14) and
Zstandard (method 93) ones out; the manager decodes those with liblzma and libzstd itself. A
method it knows nothing of is refused with the member and the reason, and the archive stays in
the staging folder."""

import io
import lzma
import random
import struct
import subprocess
import unittest
import zipfile
import zlib

from test_mods import NO_MISSING, REBUILT, ModsTestCase
from harness import MENU, RESET, error, listdir, success

ZIP_ZSTANDARD = 93
ZIP_XZ = 95
ZIP_PPMD = 98


def payload():
    """Some bytes that do not compress followed by many that do, large enough to be
    decompressed in several pieces."""
    noise = random.Random(95).randbytes(96 * 1024)
    text = "".join(f"line {n}: the quick brown fox\n" for n in range(8000)).encode("ascii")
    return noise + text + bytes(range(256))


def mod_files(name):
    """The mod's files; its mod.toml already in the form that the manifest rebuild leaves it."""
    return {
        "mod.toml": f'name = "{name}"'.encode("utf-8"),
        "readme.txt": f"{name} packed for the archive tests\n".encode("utf-8"),
        "data/payload.bin": payload(),
        "data/empty.bin": b"",
    }


def zipfile_archive(folder, files, method):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in files.items():
            archive.writestr(f"{folder}/{name}", data, compress_type=method)
    return buffer.getvalue()


def xz(data):
    return lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64)


def zstd_frame(data):
    return subprocess.run(["zstd", "-q", "-c"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


def zstandard(data):
    """zstd frames holding `data`, each with its size and a checksum, as `zstd` writes them:
    one frame, or two for a large member, as tools that compress in parallel write it."""
    if len(data) < 64 * 1024:
        return zstd_frame(data)
    half = len(data) // 2
    return zstd_frame(data[:half]) + zstd_frame(data[half:])


# The methods whose members are written here field by field, with their compressors. PPMd's
# "compressor" leaves the bytes as they are: no one here unpacks them.
CRAFTED = {ZIP_XZ: xz, ZIP_ZSTANDARD: zstandard, ZIP_PPMD: bytes}


def crafted_archive(folder, files, method):
    """A ZIP archive whose members are compressed with `method` (one of CRAFTED), written field
    by field: local headers with their data, the central directory, its end record."""
    body = bytearray()
    directory = bytearray()
    for name, data in files.items():
        encoded = f"{folder}/{name}".encode("utf-8")
        packed = CRAFTED[method](data)
        crc = zlib.crc32(data)
        offset = len(body)
        # version needed 6.3 (XZ, Zstandard), flags: UTF-8 names, method, time, date 1980-01-01
        fields = (63, 0x0800, method, 0, 0x21, crc, len(packed), len(data), len(encoded))
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, *fields, 0) + encoded + packed
        # made by version 6.3 (MS-DOS attributes); no extra field, comment or attributes
        directory += struct.pack("<IH", 0x02014B50, 63)
        directory += struct.pack("<HHHHHIIIHHHHHII", *fields, 0, 0, 0, 0, 0, offset) + encoded
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(files), len(files), len(directory),
                      len(body), 0)
    return bytes(body + directory + end)


METHODS = {
    "Stored": zipfile.ZIP_STORED,
    "Deflate": zipfile.ZIP_DEFLATED,
    "Bzip2": zipfile.ZIP_BZIP2,
    "Xz": ZIP_XZ,
    "Lzma": zipfile.ZIP_LZMA,
    "Zstd": ZIP_ZSTANDARD,
    "Ppmd": ZIP_PPMD,
}
# The methods that install.
READABLE = ("Stored", "Deflate", "Bzip2", "Xz", "Lzma", "Zstd")


class ArchiveMethodsTest(ModsTestCase):
    def archive(self, method_name):
        folder = f"{method_name}Mod"
        files = mod_files(method_name)
        method = METHODS[method_name]
        if method in CRAFTED:
            data = crafted_archive(folder, files, method)
        else:
            data = zipfile_archive(folder, files, method)
        # The members really are stored with that method.
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            self.assertEqual({info.compress_type for info in archive.infolist()}, {method})
        return data

    def test_members_of_every_readable_method_install_byte_for_byte(self):
        for method_name in READABLE:
            self.stage(f"{method_name}.zip", self.archive(method_name))
        order = self.staged_archives()

        output = self.run_menu("2\nq\n")

        installed = "".join(success(f"Installed {name}") for name in order)
        self.assertEqual(output, MENU + installed + REBUILT + NO_MISSING + MENU)
        self.assertEqual(self.staged_archives(), [])
        for method_name in READABLE:
            folder = self.content / f"{method_name}Mod"
            for name, data in mod_files(method_name).items():
                with self.subTest(method=method_name, file=name):
                    self.assertEqual((folder / name).read_bytes(), data)
            self.assertEqual(sorted(listdir(folder / "data")), ["empty.bin", "payload.bin"])

    def test_a_member_of_an_unknown_method_is_refused_naming_it(self):
        self.stage("Ppmd.zip", self.archive("Ppmd"))

        output = self.run_menu("2\nq\n")

        refused = error("Failed to install Ppmd.zip: PpmdMod/mod.toml: "
                        "Compression method not supported")
        self.assertEqual(output, MENU + refused + REBUILT + NO_MISSING + MENU)
        self.assertEqual(self.staged_archives(), ["Ppmd.zip"])
        self.assertFalse((self.content / "PpmdMod").exists())

    def test_a_damaged_member_of_a_method_decoded_here_is_refused_naming_it(self):
        for method_name, damage in (("Lzma", "LZMA data is damaged"),
                                    ("Zstd", "Zstandard data is damaged")):
            with self.subTest(method=method_name):
                data = bytearray(self.archive(method_name))
                member = f"{method_name}Mod/data/payload.bin"
                with zipfile.ZipFile(io.BytesIO(bytes(data))) as archive:
                    info = archive.getinfo(member)
                start = info.header_offset + 30 + len(info.filename.encode("utf-8"))
                # Past the header, into the compressed data itself.
                for offset in range(start + 64, start + info.compress_size - 16, 997):
                    data[offset] ^= 0x55
                self.stage(f"{method_name}.zip", bytes(data))

                output = self.run_menu("2\nq\n")

                line = error(f"Failed to install {method_name}.zip: {member}: {damage}")
                self.assertTrue(output.startswith(MENU + line.removesuffix(RESET + "\n")),
                                output)
                self.assertEqual(self.staged_archives(), [f"{method_name}.zip"])
                self.assertFalse((self.content / f"{method_name}Mod").exists())
                (self.world.mod_setup / f"{method_name}.zip").unlink()

    def test_zstandard_fixture_is_a_zstd_frame_of_the_member(self):
        # The hand-made Zstandard members hold exactly what `zstd` unpacks to the member's bytes,
        # so that installing them tests the manager, not the fixture.
        files = mod_files("Zstd")
        data = self.archive("Zstd")
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            for info in archive.infolist():
                name = info.filename[len("ZstdMod/"):]
                with self.subTest(file=name):
                    start = info.header_offset + 30 + len(info.filename.encode("utf-8"))
                    packed = data[start:start + info.compress_size]
                    self.assertEqual(packed[:4], b"\x28\xb5\x2f\xfd")  # zstd frame magic
                    unpacked = subprocess.run(["zstd", "-q", "-d", "-c"], input=packed,
                                              stdout=subprocess.PIPE, check=True).stdout
                    self.assertEqual(unpacked, files[name])
                    self.assertEqual(info.CRC, zlib.crc32(files[name]))
                    self.assertEqual(info.file_size, len(files[name]))


if __name__ == "__main__":
    unittest.main()
