"""What a player downloads: the release archive holds the programs, the certificates, the
license, the third-party notices and the changelog; `--licenses` prints the notices; and on
Windows both executables carry a version resource with the project's version."""

import platform
import re
import struct
import unittest
import zipfile
from pathlib import Path

from harness import APPLIER, DIST, MANAGER, UNDER_WINE, VERSION, ManagerTestCase, from_native

SOURCE = Path(__file__).resolve().parents[2]
RELEASE_NAME = VERSION[1:]
PLATFORM = "windows-x86_64" if UNDER_WINE else f"linux-{platform.machine().lower()}"
ARCHIVE = DIST.parent / f"Ferrowind-{RELEASE_NAME}-{PLATFORM}.zip"
MEMBERS = [MANAGER, APPLIER, "cacert.pem", "LICENSE", "THIRD-PARTY-NOTICES.txt", "CHANGELOG.md"]

# The libraries inside the programs, as their notices name them: the ones both builds link, and
# each build's own (Windows brings the MinGW-w64 runtime, Linux uses the system's OpenSSL).
LIBRARIES = ["curl (libcurl)", "libzip", "zlib", "bzip2 (libbz2)", "xz-utils (liblzma)",
             "zstd (libzstd)", "utf8proc", "libsodium", "toml++",
             "JSON for Modern C++ (nlohmann-json)"]
LIBRARIES += ["MinGW-w64 runtime (winpthreads)"] if UNDER_WINE else ["OpenSSL"]


def project_version():
    """The project version and release letter as CMakeLists.txt sets them."""
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    numbers = re.search(r"project\(Ferrowind VERSION (\d+)\.(\d+)\.(\d+)", text).groups()
    letter = re.search(r'set\(FERROWIND_VERSION_LETTER "([a-z]?)"\)', text).group(1)
    return tuple(map(int, numbers)), letter


def notice_sections(text):
    """The notices' sections: {library name: version}, from the header line between two rules."""
    rule = "=" * 78
    lines = text.splitlines()
    sections = {}
    for above, line, below in zip(lines, lines[1:], lines[2:]):
        if above == rule and below == rule:
            name, _, version = line.rpartition(" ")
            sections[name] = version
    return sections


class ReleaseArchive(unittest.TestCase):
    def test_the_archive_holds_the_program_folder_with_license_notices_and_changelog(self):
        with zipfile.ZipFile(ARCHIVE) as archive:
            self.assertEqual(sorted(archive.namelist()), sorted(MEMBERS))
            members = {name: archive.read(name) for name in MEMBERS}
        for name, data in members.items():
            self.assertEqual(data, (DIST / name).read_bytes(), name)

        self.assertEqual(members["LICENSE"], (SOURCE / "LICENSE").read_bytes())
        license_text = members["LICENSE"].decode("utf-8")
        self.assertTrue(license_text.startswith("MIT License\n"), license_text)
        self.assertIn("Copyright (c) 2026 the Ferrowind authors", license_text)

        self.assertEqual(members["CHANGELOG.md"], (SOURCE / "CHANGELOG.md").read_bytes())
        changelog = members["CHANGELOG.md"].decode("utf-8")
        self.assertIn(f"\n## [{RELEASE_NAME}] - ", changelog)
        headings = re.findall(r"^## \[([^\]]+)\]", changelog, re.MULTILINE)
        self.assertEqual(headings[0], "Unreleased", "newest first")

        notices = members["THIRD-PARTY-NOTICES.txt"].decode("utf-8")
        if UNDER_WINE:
            self.assertNotIn("\n", notices.replace("\r\n", ""), "Windows line ends throughout")
            notices = notices.replace("\r\n", "\n")
        sections = notice_sections(notices)
        self.assertEqual(sorted(sections), sorted(LIBRARIES))
        for name, version in sections.items():
            # The exact Debian package version each was built from, e.g. 7.88.1-10+deb12u8.
            self.assertRegex(version, r"^(\d+:)?\d[\w.+~]*(-[\w.+~]+)?$", name)
        # The license texts themselves, not only references to them.
        self.assertIn("Permission to use, copy, modify, and distribute this software for any "
                      "purpose", notices)  # curl's
        self.assertIn("Permission to use, copy, modify, and/or distribute", notices)  # libsodium's
        referenced = set(re.findall(r"/usr/share/common-licenses/([\w.+-]*[\w+])", notices))
        self.assertTrue(referenced)
        for name in referenced:
            self.assertEqual(notices.count(f"License text: /usr/share/common-licenses/{name}\n"),
                             1, name)


class Licenses(ManagerTestCase):
    def test_licenses_prints_the_notices(self):
        result = self.world.run_manager(args=["--licenses"])
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = (DIST / "THIRD-PARTY-NOTICES.txt").read_bytes().decode("utf-8")
        self.assertEqual(from_native(result.stdout), expected.replace("\r\n", "\n"))

    def test_without_the_notices_file_licenses_fails(self):
        (self.world.app / "THIRD-PARTY-NOTICES.txt").unlink()
        result = self.world.run_manager(args=["--licenses"])
        self.assertEqual(result.returncode, 1)
        self.assertIn("Could not read", from_native(result.stdout))


def version_resource(executable):
    """The version resource of a Windows executable: the fixed file and product versions and the
    string table, read from the file's bytes."""
    data = executable.read_bytes()
    start = data.find("VS_VERSION_INFO".encode("utf-16-le"))
    if start < 0:
        return None
    fixed = data.find(struct.pack("<I", 0xFEEF04BD), start)
    _, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", data, fixed)

    def four(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    strings = {}
    for key in ("CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                "OriginalFilename", "ProductName", "ProductVersion"):
        at = data.find((key + "\0").encode("utf-16-le"), fixed)
        if at < 0:
            continue
        at += len(key) * 2 + 2
        while data[at:at + 2] == b"\0\0":  # the padding to the value
            at += 2
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        strings[key] = data[at:end].decode("utf-16-le")
    return four(file_ms, file_ls), four(product_ms, product_ls), strings


@unittest.skipUnless(UNDER_WINE, "only Windows executables carry a version resource")
class VersionResource(unittest.TestCase):
    def test_both_executables_carry_the_project_version(self):
        (major, minor, patch), letter = project_version()
        number = (major, minor, patch, "abcdefghijklmnopqrstuvwxyz".find(letter) + 1 if letter else 0)
        release = f"{major}.{minor}.{patch}{letter}"
        self.assertEqual("v" + release, VERSION)
        for program, description in ((MANAGER, "Ferrowind, the mod manager for Kitten Space Agency"),
                                     (APPLIER, "Swapwick, the update applier of Ferrowind")):
            with self.subTest(program=program):
                resource = version_resource(DIST / program)
                self.assertIsNotNone(resource, "no version resource")
                file_version, product_version, strings = resource
                self.assertEqual(file_version, number)
                self.assertEqual(product_version, number)
                self.assertEqual(strings, {
                    "CompanyName": "Ferrowind authors",
                    "FileDescription": description,
                    "FileVersion": release,
                    "InternalName": program[:-len(".exe")],
                    "LegalCopyright": "Copyright (c) 2026 the Ferrowind authors. MIT license.",
                    "OriginalFilename": program,
                    "ProductName": "Ferrowind",
                    "ProductVersion": release,
                })


if __name__ == "__main__":
    unittest.main()
