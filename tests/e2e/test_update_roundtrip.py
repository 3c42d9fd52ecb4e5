"""The whole self-update through the real programs: the manager (built with the tests' update
key) finds a newer release on the loopback release server, downloads its signature and archive,
checks one against the other, unpacks the archive, starts Swapwick and ends; Swapwick
waits for it, copies the release over the program folder, clears leftovers and starts the new
manager.

The new manager in the release archive is a stand-in (harness.write_recorder) that records that
it ran and its working folder. Swapwick and the new manager inherit the manager's output, so a
run ends when all three have ended. The test's process only takes note of the manager's end
after that, so the ended manager stays in the process table meanwhile: Swapwick must count an
ended process as gone, or it would wait for its whole time-out. An unsigned build goes the same
way without a signature.
"""

import io
import os
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

from harness import (
    APPLIER,
    MANAGER,
    MENU,
    SEP,
    STARTUP_HEAD,
    UNDER_WINE,
    World,
    from_native,
    heading,
    info,
    native_path,
    sign,
    success,
    write_recorder,
)
from servers import RELEASES_PATH, UPDATE_PATH, LoopbackNetwork
from test_update_check import new_release
from test_update_signature import SIGNATURE_PATH, signed_release_document

EXTRACT_NAME = "ferrowind_update_extract"


def release_archive(members):
    """ZIP bytes holding `members`: name -> bytes or text, or (content, Unix permission bits)."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in members.items():
            content, mode = content if isinstance(content, tuple) else (content, 0o644)
            member = zipfile.ZipInfo(name, date_time=(2026, 1, 2, 3, 4, 6))
            member.external_attr = (0o100000 | mode) << 16
            member.create_system = 3  # Unix, so the permission bits count
            archive.writestr(member, content)
    return data.getvalue()


def new_manager(record):
    """The release's manager: a stand-in recording "new" and its working folder, executable."""
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / MANAGER
        write_recorder(path, record, "new\n%CWD%\n")
        return (path.read_bytes(), 0o755)


class UpdateRoundTrip(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.world = World()
        self.addCleanup(self.world.close)
        self.net = LoopbackNetwork(self)
        self.world.use_manager("test-key")
        self.net.https.route(RELEASES_PATH, signed_release_document())
        self.record = self.world.root / "new-manager-ran.txt"
        self.extract = self.world.update_temp / EXTRACT_NAME
        self.install = os.path.realpath(self.world.app)
        self.original_applier = (self.world.app / APPLIER).read_bytes()
        # The manager runs from a folder of its own; the new one must start there too.
        self.cwd = self.world.root / "cwd"
        self.cwd.mkdir()

    def update(self, members, signed=True):
        """Serves the release archive (and its signature when `signed`), answers menu choice 4
        with y and returns (manager exit status, everything printed by the manager, Swapwick and
        the new manager)."""
        archive = release_archive(members)
        self.net.https.route(UPDATE_PATH, archive)
        if signed:
            self.net.https.route(SIGNATURE_PATH, sign(archive))
        started = time.monotonic()
        result = self.world.run_manager("4\ny\n", env=self.net.env(), cwd=self.cwd)
        # Well below Swapwick's 30 s time-out: it saw the ended manager as gone.
        self.assertLess(time.monotonic() - started, 20)
        return result.returncode, from_native(result.stdout)

    def expected(self, root, removed=("_internal",), signed=True):
        manager_part = (
            STARTUP_HEAD
            + heading("New Ferrowind Version Available: v0.1.7")
            + MENU
            + info("Checking for updates...")
            + new_release("0.1.7", signed)
            + "Install now? (y/n): "
            + info("Downloading update...")
            + (success("Update signature verified.") if signed else "")
            + info("Download complete. Extracting update...")
            + success("Update extracted.")
            + info("Starting updater...")
        )
        applier_part = (
            "Waiting for Ferrowind to close...\n"
            "Finding update root folder...\n"
            f"Update root detected: {native_path(root)}\n"
            "Applying update...\n"
            "Update applied successfully.\n"
            "Removing artifact folders if any...\n"
            + "".join(f"Removed artifact folder: {name}\n" for name in removed)
            + "Cleaning up temporary files...\n"
            f"Temporary folder {native_path(self.extract)} removed.\n"
            f"Starting Ferrowind from: {native_path(self.install)}{SEP}{MANAGER}\n"
            "Update complete. Ferrowind launched.\n"
        )
        return manager_part + applier_part

    def wait_for_new_manager(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.record.exists() and len(self.record.read_text().splitlines()) == 2:
                return self.record.read_text().splitlines()
            time.sleep(0.05)
        return None

    def assert_new_manager_ran(self):
        self.assertEqual(self.wait_for_new_manager(), ["new", os.path.realpath(self.cwd)])
        if not UNDER_WINE:  # Windows has no execute bits
            self.assertTrue(os.access(self.world.app / MANAGER, os.X_OK))

    def test_release_in_a_top_folder(self):
        (self.world.app / "_internal" / "python").mkdir(parents=True)
        (self.world.app / "_internal" / "python" / "old.pyd").write_text("old packaging")
        status, output = self.update(
            {
                f"Ferrowind-0.1.7/{MANAGER}": new_manager(self.record),
                "Ferrowind-0.1.7/docs/CHANGES.txt": "what is new",
                "README.txt": "beside the release folder",
            }
        )
        self.assertEqual(output, self.expected(self.extract / "Ferrowind-0.1.7"))
        self.assertEqual(status, 0)
        self.assert_new_manager_ran()
        self.assertEqual((self.world.app / "docs" / "CHANGES.txt").read_text(), "what is new")
        self.assertFalse((self.world.app / "README.txt").exists())
        self.assertFalse((self.world.app / "_internal").exists())
        self.assertFalse(self.extract.exists())
        # The manager's own files stay; the archive stays in the temporary folder.
        self.assertTrue((self.world.app / "config.toml").is_file())
        self.assertTrue((self.world.app / "ModSetup").is_dir())
        self.assertTrue((self.world.update_temp / "ferrowind_update.zip").is_file())

    def test_release_at_the_top_level_with_an_applier_inside(self):
        status, output = self.update(
            {
                MANAGER: new_manager(self.record),
                APPLIER: "a Swapwick of the release, never copied over the running one",
                "_internal/runtime.dll": "placed by the copy, removed after it",
            }
        )
        self.assertEqual(output, self.expected(self.extract))
        self.assertEqual(status, 0)
        self.assert_new_manager_ran()
        self.assertEqual((self.world.app / APPLIER).read_bytes(), self.original_applier)
        self.assertFalse((self.world.app / "_internal").exists())

    def test_a_file_of_the_release_replaces_a_folder(self):
        (self.world.app / "plugins" / "old").mkdir(parents=True)
        (self.world.app / "plugins" / "old" / "a.dll").write_text("old plugin")
        status, output = self.update(
            {
                f"release/{MANAGER}": new_manager(self.record),
                "release/plugins": "plugins is a file now",
            }
        )
        self.assertEqual(output, self.expected(self.extract / "release", removed=()))
        self.assertEqual(status, 0)
        self.assert_new_manager_ran()
        self.assertEqual((self.world.app / "plugins").read_text(), "plugins is a file now")

    def test_an_unsigned_build_updates_without_looking_at_signatures(self):
        self.world.use_manager("unsigned")
        # Not even a signature that would be refused is fetched.
        self.net.https.route(SIGNATURE_PATH, b"not a signature")
        status, output = self.update({MANAGER: new_manager(self.record)}, signed=False)
        self.assertEqual(output, self.expected(self.extract, removed=(), signed=False))
        self.assertEqual(status, 0)
        self.assert_new_manager_ran()
        self.assertEqual(self.net.https.requests_for(SIGNATURE_PATH), [])


if __name__ == "__main__":
    unittest.main()
