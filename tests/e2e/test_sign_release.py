"""scripts/sign-release, the maintainers' script that signs a build's release archive for the
self-update: it writes <archive>.minisig with the secret key given, but only when that key's
public key is the one the build holds; the build folder here is a stand-in with the two cache
entries the script reads."""

import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import OTHER_KEY_ID, SIGNING_KEYS, TEST_KEY_ID, UNDER_WINE
from test_update_check import release_zip

REPOSITORY = Path(__file__).resolve().parents[2]
ARCHIVE_NAME = "Ferrowind-0.1.7-windows-x86_64.zip"


def public_key_line(name):
    return (SIGNING_KEYS / f"{name}.pub").read_text().splitlines()[1]


@unittest.skipIf(UNDER_WINE, "a maintainer's script that runs on Linux, beside the Windows build")
class SignRelease(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="ferrowind-sign-release-")
        self.addCleanup(folder.cleanup)
        self.root = Path(folder.name)
        self.build = self.root / "build-windows"
        self.build.mkdir()
        self.archive = self.build / ARCHIVE_NAME
        self.archive.write_bytes(release_zip())
        # Secret keys are kept outside the repository.
        self.keys = self.root / "keys"
        shutil.copytree(SIGNING_KEYS, self.keys)

    def configure(self, key_line):
        (self.build / "CMakeCache.txt").write_text(
            "# This is the CMakeCache file.\n"
            "FERROWIND_UPDATE_PUBLIC_KEY:STRING=whatever the maintainer gave\n"
            f"FERROWIND_UPDATE_KEY_LINE:INTERNAL={key_line}\n"
            f"FERROWIND_RELEASE_ARCHIVE:INTERNAL={self.archive}\n"
        )

    def sign_release(self, key):
        return subprocess.run(
            [REPOSITORY / "scripts" / "sign-release", key, self.build],
            capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120,
        )

    def test_signs_with_the_key_the_build_holds(self):
        self.configure(public_key_line("test"))
        result = self.sign_release(self.keys / "test.key")
        self.assertEqual(result.returncode, 0, result.stderr)
        signature = self.build / f"{ARCHIVE_NAME}.minisig"
        self.assertIn(f"  signature: {signature}\n  key id:    {TEST_KEY_ID}\n", result.stdout)
        lines = signature.read_text().splitlines()
        self.assertEqual(len(lines), 4)
        self.assertRegex(lines[2],
                         rf"^trusted comment: timestamp:\d+\tfile:{ARCHIVE_NAME}\thashed$")
        verified = subprocess.run(
            ["minisign", "-V", "-H", "-P", public_key_line("test"), "-m", self.archive, "-x",
             signature], capture_output=True, text=True,
        )
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertEqual(sorted(p.name for p in self.build.iterdir()),
                         ["CMakeCache.txt", ARCHIVE_NAME, f"{ARCHIVE_NAME}.minisig"])

    def test_refusals_write_no_signature(self):
        cases = [
            ("another key", public_key_line("test"), self.keys / "other.key",
             f"(key id {OTHER_KEY_ID}) does not belong to the public key the build holds "
             f"(key id {TEST_KEY_ID}); nothing written"),
            ("a build without a key", "", self.keys / "test.key", "holds no update key"),
            ("a key inside the repository", public_key_line("test"), SIGNING_KEYS / "test.key",
             "is inside the repository; keep it elsewhere"),
            ("no key file", public_key_line("test"), self.keys / "missing.key",
             "no secret key file"),
        ]
        for label, key_line, key, message in cases:
            with self.subTest(label):
                self.configure(key_line)
                result = self.sign_release(key)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertTrue(result.stderr.startswith("sign-release: "), result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(sorted(p.name for p in self.build.iterdir()),
                                 ["CMakeCache.txt", ARCHIVE_NAME])

        self.configure(public_key_line("test"))
        self.archive.unlink()
        result = self.sign_release(self.keys / "test.key")
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"the release archive {self.archive} is missing; build it first",
                      result.stderr)


if __name__ == "__main__":
    unittest.main()
