"""Swapwick, the update applier, run on its own from a copied program folder.

The manager in these tests is a stand-in named like the manager's executable (a shell script, or
a small Windows program under Wine): when started it writes which version it is and its working
folder into a record file. Swapwick does
not wait for the programs it starts, so the tests poll for that file.
"""

import os
import re
import shutil
import subprocess
import time
import unittest
from pathlib import Path

from harness import (
    APPLIER,
    DIST,
    LAUNCHER,
    MANAGER,
    SEP,
    UNDER_WINE,
    World,
    from_native,
    native,
    native_path,
    write_recorder,
)

EXTRACT_NAME = "ferrowind_update_extract"


def write_fake_manager(path, record, label, wait=0):
    """A manager stand-in that records its label and working folder when it runs."""
    write_recorder(path, record, f"{label}\n%CWD%\n", wait=wait)


def wait_for_record(record, seconds=10):
    """The record file's lines once the fake manager has written them; None when it never ran."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if record.exists():
            lines = record.read_text().splitlines()
            if len(lines) == 2:
                return lines
        time.sleep(0.05)
    return None


def tree_state(root):
    """Every entry below root: kind, bytes, permission bits and (for files) modification time.
    Under Wine the execute bits are left out: Windows has none, and files that Wine writes are
    not executable for the host."""
    mode_mask = ~0o111 if UNDER_WINE else ~0
    state = {}
    for folder, folders, files in os.walk(root):
        for name in folders:
            path = Path(folder, name)
            state[str(path.relative_to(root))] = ("d", None, path.lstat().st_mode & mode_mask, None)
        for name in files:
            path = Path(folder, name)
            info = path.lstat()
            state[str(path.relative_to(root))] = ("f", path.read_bytes(), info.st_mode & mode_mask, info.st_mtime_ns)
    return state


def applier_lines(extract, root, install, removed=(), cleanup=None, start=None):
    """The applier's output for a run that copies the update."""
    extract, root, install = native_path(extract), native_path(root), native_path(install)
    text = (
        "Waiting for Ferrowind to close...\n"
        "Finding update root folder...\n"
        f"Update root detected: {root}\n"
        "Applying update...\n"
        "Update applied successfully.\n"
        "Removing artifact folders if any...\n"
    )
    text += "".join(f"Removed artifact folder: {name}\n" for name in removed)
    text += "Cleaning up temporary files...\n"
    text += cleanup if cleanup is not None else f"Temporary folder {extract} removed.\n"
    if start is None:
        text += f"Starting Ferrowind from: {install}{SEP}{MANAGER}\nUpdate complete. Ferrowind launched.\n"
    else:
        text += start
    return text


class ApplierTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.world = World()
        self.addCleanup(self.world.close)
        self.extract = self.world.temp / EXTRACT_NAME
        self.record = self.world.root / "manager-ran.txt"
        # The applier runs from a folder of its own, to tell its working folder from the others.
        self.cwd = self.world.root / "cwd"
        self.cwd.mkdir()
        self.original_applier = (DIST / APPLIER).read_bytes()

    def run_applier(self, *args, timeout=90):
        result = self.world.run(APPLIER, args=args, cwd=self.cwd, timeout=timeout)
        return result.returncode, from_native(result.stdout)


class CommandLine(ApplierTestCase):
    def test_short_command_line_prints_the_usage(self):
        for args in ([], [str(self.extract)]):
            with self.subTest(args=args):
                result = self.world.run(APPLIER, args=args)
                self.assertEqual(result.stdout, native(f"Usage: {APPLIER} <temp_folder> <install_folder>\n"))
                self.assertEqual(result.returncode, 1)


class ApplyUpdate(ApplierTestCase):
    def test_release_in_a_top_folder_replaces_the_install_and_restarts_the_manager(self):
        app = self.world.app
        write_fake_manager(app / MANAGER, self.record, "old")
        (app / "_internal" / "old").mkdir(parents=True)
        (app / "data" / "sub").mkdir(parents=True)
        (app / "data" / "sub" / "x.txt").write_text("old data")
        (app / "lib").mkdir()
        (app / "lib" / "y.dll").write_text("old y")
        (app / "lib" / "z.dll").write_text("kept z")
        (app / "config.toml").write_text("settings")

        root = self.extract / "Ferrowind-0.1.7"
        write_fake_manager(root / MANAGER, self.record, "new")
        (root / APPLIER).write_text("a newer applier that must not be copied")
        (root / "data").write_text("data is a file now")
        (root / "lib").mkdir()
        (root / "lib" / "y.dll").write_text("new y")
        (root / "_internal").mkdir()
        (root / "_internal" / "runtime.dll").write_text("leftover of the old packaging")
        (self.extract / "README.txt").write_text("beside the root")

        status, output = self.run_applier(self.extract, app)
        self.assertEqual(output, applier_lines(self.extract, root, app, removed=["_internal"]))
        self.assertEqual(status, 0)
        self.assertEqual(wait_for_record(self.record), ["new", str(self.cwd.resolve())])

        self.assertEqual((app / "data").read_text(), "data is a file now")
        self.assertEqual((app / "lib" / "y.dll").read_text(), "new y")
        self.assertEqual((app / "lib" / "z.dll").read_text(), "kept z")
        self.assertEqual((app / "config.toml").read_text(), "settings")
        self.assertEqual((app / APPLIER).read_bytes(), self.original_applier)
        self.assertTrue(os.access(app / MANAGER, os.X_OK))
        self.assertFalse((app / "_internal").exists())
        self.assertFalse((app / "README.txt").exists())
        self.assertFalse(self.extract.exists())
        self.assertEqual(
            sorted(p.name for p in app.iterdir()),
            sorted(os.listdir(DIST) + ["data", "lib", "config.toml"]),
        )

    def test_missing_extract_folder_copies_nothing_and_restarts_the_manager(self):
        write_fake_manager(self.world.app / MANAGER, self.record, "old")
        before = tree_state(self.world.app)
        status, output = self.run_applier(self.extract, self.world.app)
        self.assertEqual(
            output,
            applier_lines(
                self.extract,
                self.extract,
                self.world.app,
                cleanup="Warning: Could not delete temp folder: No such file or directory\n",
            ),
        )
        self.assertEqual(status, 0)
        self.assertEqual(wait_for_record(self.record), ["old", str(self.cwd.resolve())])
        self.assertEqual(tree_state(self.world.app), before)

    def test_no_manager_in_the_install_folder_is_an_error_line_with_status_0(self):
        (self.world.app / MANAGER).unlink(missing_ok=True)
        (self.extract / "docs").mkdir(parents=True)
        (self.extract / "docs" / "readme.txt").write_text("no manager in this release")
        status, output = self.run_applier(self.extract, self.world.app)
        self.assertEqual(
            output,
            applier_lines(
                self.extract,
                self.extract,
                self.world.app,
                start=f"ERROR: {MANAGER} not found in install folder!\n",
            ),
        )
        self.assertEqual(status, 0)
        self.assertEqual((self.world.app / "docs" / "readme.txt").read_text(), "no manager in this release")
        self.assertIsNone(wait_for_record(self.record, seconds=1))

    def test_failed_copy_leaves_the_install_as_it_was_and_restarts_the_old_manager(self):
        app = self.world.app
        write_fake_manager(app / MANAGER, self.record, "old")
        (app / "data" / "a").mkdir(parents=True)
        (app / "data" / "a" / "b.txt").write_text("old data")
        (app / "plugins").write_text("a file where the release has a folder")
        (app / "lib").mkdir()
        (app / "lib" / "y.dll").write_text("old y")

        write_fake_manager(self.extract / MANAGER, self.record, "new")
        (self.extract / "data").write_text("data is a file now")
        (self.extract / "added.txt").write_text("new file")
        (self.extract / "plugins").mkdir()
        (self.extract / "plugins" / "p.dll").write_text("new plugin")
        (self.extract / "lib").mkdir()
        (self.extract / "lib" / "y.dll").write_text("new y")
        # A named pipe cannot be copied like a file (for root too). It goes below the
        # last-listed folder, so that every other change has been made when the copy fails.
        last = [name for name in os.listdir(self.extract) if (self.extract / name).is_dir()][-1]
        pipe = self.extract / last / "zz" / "pipe"
        pipe.parent.mkdir()
        os.mkfifo(pipe)
        before = tree_state(app)
        release_before = {p: p.stat().st_mtime_ns for p in self.extract.rglob("*")}

        status, output = self.run_applier(self.extract, app)
        target = app / last / "zz" / "pipe"
        pattern = (
            re.escape(
                "Waiting for Ferrowind to close...\n"
                "Finding update root folder...\n"
                f"Update root detected: {native_path(self.extract)}\n"
                "Applying update...\n"
                f"ERROR: Failed to copy {native_path(pipe)} to {native_path(target)}: "
            )
            + r"[^\n]+\n"
            + re.escape(
                "Update rolled back; the previous version is unchanged.\n"
                f"The update files are left in {native_path(self.extract)} for another try.\n"
                f"Starting Ferrowind from: {native_path(app)}{SEP}{MANAGER}\n"
                "Previous version of Ferrowind launched.\n"
            )
        )
        self.assertRegex(output, "^" + pattern + "$")
        self.assertEqual(status, 1)
        self.assertEqual(wait_for_record(self.record), ["old", str(self.cwd.resolve())])
        self.assertEqual(tree_state(app), before)
        # The update is still there, untouched, for another try.
        self.assertEqual({p: p.stat().st_mtime_ns for p in self.extract.rglob("*")}, release_before)


class ManagerThatDoesNotEnd(ApplierTestCase):
    def test_warning_after_30_seconds_then_the_update_goes_on(self):
        # Kept end to end despite its half minute: it is the one test of the program's own
        # time-out with the real process list; the unit tests cover the loop with short ones.
        sleeper = self.world.root / "bin" / MANAGER
        sleeper.parent.mkdir()
        if UNDER_WINE:
            # A Windows program in the same Wine prefix; it says when it runs.
            ran = self.world.root / "sleeper-ran.txt"
            write_recorder(sleeper, ran, "", wait=120)
            command = LAUNCHER + [str(sleeper)]
        else:
            shutil.copy(shutil.which("sleep"), sleeper)
            command = [str(sleeper), "120"]
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        if UNDER_WINE:
            deadline = time.monotonic() + 20
            while not ran.exists() and time.monotonic() < deadline:
                time.sleep(0.05)

        write_fake_manager(self.world.app / MANAGER, self.record, "old")
        write_fake_manager(self.extract / MANAGER, self.record, "new")
        started = time.monotonic()
        status, output = self.run_applier(self.extract, self.world.app)
        waited = time.monotonic() - started
        expected = applier_lines(self.extract, self.extract, self.world.app).replace(
            "Waiting for Ferrowind to close...\n",
            f"Waiting for Ferrowind to close...\nWarning: {MANAGER} did not exit after 30s, continuing anyway.\n",
        )
        self.assertEqual(output, expected)
        self.assertEqual(status, 0)
        self.assertGreaterEqual(waited, 30)
        self.assertLess(waited, 40)
        self.assertIsNone(process.poll())  # still running: the applier only waited for it
        self.assertEqual(wait_for_record(self.record), ["new", str(self.cwd.resolve())])


if __name__ == "__main__":
    unittest.main()
