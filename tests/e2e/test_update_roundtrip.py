"""The whole self-update through the real programs: the manager finds a newer release on the
loopback release server, downloads and unpacks its archive, starts Swapwick and ends; Swapwick
waits for it, copies the release over the program folder, clears leftovers and starts the new
manager.

The new manager in the release archive is a small shell script that records that it ran and
its working folder. The manager runs with its output going to a file, as on a console: Swapwick
and the new manager write there after the manager has ended, and the test waits for them.
"""

import io
import os
import subprocess
import time
import unittest
import zipfile

from harness import (
    APPLIER,
    LAUNCHER,
    MANAGER,
    MENU,
    STARTUP_HEAD,
    UNDER_WINE,
    World,
    from_native,
    heading,
    info,
    success,
)
from servers import RELEASES_PATH, UPDATE_PATH, UPDATE_URL, LoopbackNetwork, release_document

EXTRACT_NAME = "ferrowind_update_extract"


def release_archive(members):
    """ZIP bytes holding `members`: name -> text, or (text, Unix permission bits)."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in members.items():
            text, mode = content if isinstance(content, tuple) else (content, 0o644)
            member = zipfile.ZipInfo(name, date_time=(2026, 1, 2, 3, 4, 6))
            member.external_attr = (0o100000 | mode) << 16
            member.create_system = 3  # Unix, so the permission bits count
            archive.writestr(member, text)
    return data.getvalue()


def new_manager_script(record):
    return (f"#!/bin/sh\nprintf '%s\\n%s\\n' 'new' \"$(pwd -P)\" > '{record}'\n", 0o755)


@unittest.skipIf(UNDER_WINE, "the new manager in the release is a POSIX shell script")
class UpdateRoundTrip(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.world = World()
        self.addCleanup(self.world.close)
        self.net = LoopbackNetwork(self)
        self.net.https.route(RELEASES_PATH, release_document("v0.1.7"))
        self.record = self.world.root / "new-manager-ran.txt"
        self.extract = self.world.temp / EXTRACT_NAME
        self.install = os.path.realpath(self.world.app)
        self.original_applier = (self.world.app / APPLIER).read_bytes()
        # The manager runs from a folder of its own; the new one must start there too.
        self.cwd = self.world.root / "cwd"
        self.cwd.mkdir()

    def update(self, members):
        """Serves the release archive, answers menu choice 4 with y and returns (manager exit
        status, everything printed) once the new manager has been started."""
        self.net.https.route(UPDATE_PATH, release_archive(members))
        console = self.world.root / "console.txt"
        with open(console, "wb") as out, open(self.world.root / "errors.txt", "wb") as errors:
            manager = subprocess.Popen(
                LAUNCHER + [str(self.world.manager)],
                stdin=subprocess.PIPE,
                stdout=out,
                stderr=errors,
                env=self.net.env(),
                cwd=self.cwd,
            )
            # Like a console, we take note of the manager's end at once.
            manager.communicate(b"4\ny\n", timeout=60)
        # Swapwick goes on after the manager has ended; its last line comes after the start.
        deadline = time.monotonic() + 60
        text = ""
        while time.monotonic() < deadline:
            text = from_native(console.read_bytes())
            if text.endswith(("Ferrowind launched.\n", "in install folder!\n")) or "\nERROR: Failed" in text:
                break
            time.sleep(0.1)
        return manager.returncode, text

    def expected(self, root, removed=("_internal",)):
        manager_part = (
            STARTUP_HEAD
            + heading("New Ferrowind Version Available: v0.1.7")
            + MENU
            + info("Checking for updates...")
            + info("New version available: 0.1.7")
            + info(f"SpaceDock URL: {UPDATE_URL}")
            + "Install now? (y/n): "
            + info("Downloading update...")
            + info("Download complete. Extracting update...")
            + success("Update extracted.")
            + info("Starting updater...")
        )
        applier_part = (
            "Waiting for Ferrowind to close...\n"
            "Finding update root folder...\n"
            f"Update root detected: {root}\n"
            "Applying update...\n"
            "Update applied successfully.\n"
            "Removing artifact folders if any...\n"
            + "".join(f"Removed artifact folder: {name}\n" for name in removed)
            + "Cleaning up temporary files...\n"
            f"Temporary folder {self.extract} removed.\n"
            f"Starting Ferrowind from: {self.install}{os.sep}{MANAGER}\n"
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
        self.assertTrue(os.access(self.world.app / MANAGER, os.X_OK))

    def test_release_in_a_top_folder(self):
        (self.world.app / "_internal" / "python").mkdir(parents=True)
        (self.world.app / "_internal" / "python" / "old.pyd").write_text("old packaging")
        status, output = self.update(
            {
                f"Ferrowind-0.1.7/{MANAGER}": new_manager_script(self.record),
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
        self.assertTrue((self.world.temp / "ferrowind_update.zip").is_file())

    def test_release_at_the_top_level_with_an_applier_inside(self):
        status, output = self.update(
            {
                MANAGER: new_manager_script(self.record),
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
                f"release/{MANAGER}": new_manager_script(self.record),
                "release/plugins": "plugins is a file now",
            }
        )
        self.assertEqual(output, self.expected(self.extract / "release", removed=()))
        self.assertEqual(status, 0)
        self.assert_new_manager_ran()
        self.assertEqual((self.world.app / "plugins").read_text(), "plugins is a file now")

    def test_parent_that_takes_note_of_the_end_late(self):
        # Here the manager's parent reads the shared output to its end before it takes note of
        # the manager's end, so the ended manager stays in the process table (a zombie) while
        # Swapwick waits. An ended process counts as gone: no time-out, no warning.
        self.net.https.route(UPDATE_PATH, release_archive({MANAGER: new_manager_script(self.record)}))
        started = time.monotonic()
        result = self.world.run_manager("4\ny\n", env=self.net.env(), cwd=self.cwd)
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(from_native(result.stdout), self.expected(self.extract, removed=()))
        self.assertEqual(result.returncode, 0)
        self.assert_new_manager_ran()


if __name__ == "__main__":
    unittest.main()
