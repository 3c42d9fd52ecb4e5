"""Links to folders elsewhere, end to end: removing a linked mod (menu 3), Swapwick with links in
the install folder and in the extract folder, and auto-detection (menu 1) over a link loop. The
links are symbolic links of the host. On Linux the programs remove a link itself; under Wine,
which shows such a link as a reparse point (as Windows shows a junction), removing the link
fails (Wine 8 asks the folder it points to, which is not empty) and the programs say so. What a
link points to never changes on either."""

import os
import re
import unittest

from harness import (MANAGER, MENU, SEP, UNDER_WINE, block, error, from_native, heading, native_path,
                     success)
from test_applier import ApplierTestCase, applier_lines, wait_for_record, write_fake_manager
from test_mods import PROMPT, REBUILT, ModsTestCase
from test_paths import LOADER_DETECTED, PATH_MENU, SAVED, SEARCHING, PathsTestCase, put

# A reason given by the system: one line of text, whatever the words.
REASON = r"[^\n\x1b]+"

LINK_REFUSED = "a link stands there, and links are never followed or moved"
NO_MODS = error("No installed mods found.")


def error_with_reason(message):
    """A pattern for the error line `message` followed by the system's reason."""
    line = error(message + "|")
    head, tail = line.split("|")
    return re.escape(head) + REASON + re.escape(tail)


def tree(root):
    """Every folder and file below `root` (links neither followed nor listed as what they point
    to), each file with its bytes."""
    entries = {}
    for folder, folders, files in os.walk(root):
        for name in folders:
            path = os.path.join(folder, name)
            kind = "link" if os.path.islink(path) else "folder"
            entries[os.path.relpath(path, root)] = kind
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as file:
                entries[os.path.relpath(path, root)] = file.read()
    return entries


def outside_folder(root, name="Outside"):
    """A folder elsewhere for links to point to, with files on two levels (so never empty:
    Wine removes an empty folder that a link points to)."""
    folder = root / name
    (folder / "deep" / "er").mkdir(parents=True)
    (folder / "keep.txt").write_bytes(b"keep me\r\n")
    (folder / "deep" / "data.bin").write_bytes(bytes(range(256)))
    (folder / "deep" / "er" / "last.txt").write_text("last")
    return folder


class LinkedModRemoval(ModsTestCase):
    def setUp(self):
        super().setUp()
        self.add_mod("AlphaMod", "Alpha")
        self.target = outside_folder(self.world.root, "Shared mods")
        (self.target / "mod.toml").write_text('name = "Linked"', encoding="utf-8")
        self.before = tree(self.target)

    def listing(self, names):
        mods = self.content_mods(names)
        entries = [(str(n), f"{name} ({folder})") for n, (folder, name) in enumerate(mods, 1)]
        return heading("Installed Mods") + block(entries) + PROMPT

    def delete(self, folder, names):
        """Deletes the mod in `folder` through menu 3; returns the output after the listing and
        the listing itself."""
        number = [entry for entry, _ in self.content_mods(names)].index(folder) + 1
        listing = self.listing(names)
        output = self.run_menu(f"3\n{number}\nq\nq\n")
        self.assertTrue(output.startswith(MENU + listing), output)
        return output[len(MENU + listing):], listing

    def test_deleting_a_linked_mod_removes_the_link_only(self):
        os.symlink(self.target, self.content / "Linked")
        names = {"AlphaMod": "Alpha", "Linked": "Linked"}

        rest, listing = self.delete("Linked", names)

        if UNDER_WINE:
            self.assertRegex(rest, "^" + error_with_reason("Failed to delete Linked: ")
                             + re.escape(REBUILT + listing + MENU) + "$")
            self.assertTrue((self.content / "Linked").is_symlink())
        else:
            self.assertEqual(rest, success("Deleted Linked") + REBUILT
                             + self.listing({"AlphaMod": "Alpha"}) + MENU)
            self.assertFalse(os.path.lexists(self.content / "Linked"))
        self.assertEqual(tree(self.target), self.before)

    def test_deleting_a_mod_that_holds_a_link_never_empties_what_it_points_to(self):
        os.symlink(self.target, self.content / "AlphaMod" / "textures")
        (self.content / "AlphaMod" / "readme.txt").write_text("mine")
        names = {"AlphaMod": "Alpha"}

        rest, _ = self.delete("AlphaMod", names)

        if UNDER_WINE:
            # The mod's own files go first (Wine lists names in order), then the link stops
            # the removal; without its descriptor the folder is no longer listed.
            self.assertRegex(rest, "^" + error_with_reason("Failed to delete Alpha: ")
                             + re.escape(REBUILT + NO_MODS + MENU) + "$")
            self.assertTrue((self.content / "AlphaMod" / "textures").is_symlink())
        else:
            self.assertEqual(rest, success("Deleted Alpha") + REBUILT + NO_MODS + MENU)
            self.assertFalse(os.path.lexists(self.content / "AlphaMod"))
        self.assertEqual(tree(self.target), self.before)


    def test_the_remove_command_never_empties_what_a_link_points_to(self):
        os.symlink(self.target, self.content / "AlphaMod" / "textures")
        documents = self.manifest.parent / "mods"
        documents.mkdir()
        os.symlink(self.target, documents / "Linked")

        for name in ("Alpha", "Linked"):
            with self.subTest(name=name):
                result = self.world.run_manager(args=["remove", name])
                output = from_native(result.stdout)
                if UNDER_WINE:
                    self.assertEqual(result.returncode, 1, output)
                    self.assertRegex(output, "^" + re.escape(f"  ERROR : Failed to delete {name}: "))
                else:
                    self.assertEqual(result.returncode, 0, output)
                    # Commands print no colours when standard output is not a terminal.
                    self.assertTrue(output.startswith(f"  OK    : Deleted {name}\n"), output)
                self.assertEqual(tree(self.target), self.before)
        if not UNDER_WINE:
            self.assertFalse(os.path.lexists(self.content / "AlphaMod"))
            self.assertFalse(os.path.lexists(documents / "Linked"))


class ApplierLinks(ApplierTestCase):
    def setUp(self):
        super().setUp()
        self.target = outside_folder(self.world.root)
        self.before = tree(self.target)
        self.app = self.world.app
        write_fake_manager(self.app / MANAGER, self.record, "old")

    def test_a_link_where_the_release_has_a_folder_fails_the_update_and_rolls_back(self):
        os.symlink(self.target, self.app / "plugins")
        (self.app / "config.toml").write_text("settings")
        root = self.extract / "Ferrowind-0.1.7"
        write_fake_manager(root / MANAGER, self.record, "new")
        (root / "plugins").mkdir()
        (root / "plugins" / "p.dll").write_text("new plugin")
        (root / "config.toml").write_text("must not stay")
        app_before = tree(self.app)

        status, output = self.run_applier(self.extract, self.app)

        self.assertEqual(
            output,
            "Waiting for Ferrowind to close...\n"
            "Finding update root folder...\n"
            f"Update root detected: {native_path(root)}\n"
            "Applying update...\n"
            f"ERROR: Failed to apply the update to {native_path(self.app)}: plugins: {LINK_REFUSED}\n"
            "Update rolled back; the previous version is unchanged.\n"
            f"The update files are left in {native_path(self.extract)} for another try.\n"
            f"Starting Ferrowind from: {native_path(self.app)}{SEP}{MANAGER}\n"
            "Previous version of Ferrowind launched.\n")
        self.assertEqual(status, 1)
        self.assertEqual(wait_for_record(self.record), ["old", str(self.cwd.resolve())])
        self.assertEqual(tree(self.app), app_before)
        self.assertEqual(tree(self.target), self.before)

    def test_links_below_replaced_and_artifact_folders_are_never_followed(self):
        # A link the release leaves alone, a folder holding a link that the release replaces
        # with a file, and an artifact folder holding a link.
        os.symlink(self.target, self.app / "linked")
        (self.app / "data").mkdir()
        (self.app / "data" / "old.txt").write_text("old data")
        os.symlink(self.target, self.app / "data" / "linked")
        (self.app / "_internal").mkdir()
        os.symlink(self.target, self.app / "_internal" / "linked")
        write_fake_manager(self.extract / MANAGER, self.record, "new")
        (self.extract / "data").write_text("data is a file now")

        status, output = self.run_applier(self.extract, self.app)

        if UNDER_WINE:
            backup = native_path(self.app / "swapwick-work")
            lines = applier_lines(self.extract, self.extract, self.app)
            lines = lines.replace("Update applied successfully.\n",
                                  f"Warning: Could not remove backup folder {backup}: %R\n"
                                  "Update applied successfully.\n")
            lines = lines.replace("Cleaning up", "Warning: Could not remove _internal: %R\nCleaning up")
            self.assertRegex(output, "^" + re.escape(lines).replace("%R", REASON) + "$")
        else:
            self.assertEqual(output, applier_lines(self.extract, self.extract, self.app,
                                                   removed=["_internal"]))
            self.assertFalse(os.path.lexists(self.app / "_internal"))
            self.assertFalse(os.path.lexists(self.app / "swapwick-work"))
        self.assertEqual(status, 0)
        self.assertEqual(wait_for_record(self.record), ["new", str(self.cwd.resolve())])
        self.assertEqual((self.app / "data").read_text(), "data is a file now")
        self.assertTrue((self.app / "linked").is_symlink())
        self.assertEqual(tree(self.target), self.before)

    def test_links_in_the_extract_folder_are_neither_entered_nor_copied(self):
        # What the links point to holds a manager too: the walk must not find it there.
        write_fake_manager(self.target / MANAGER, self.record, "not the update")
        self.before = tree(self.target)
        root = self.extract / "release"
        write_fake_manager(root / MANAGER, self.record, "new")
        os.symlink(self.target, root / "linked")
        os.symlink(self.target, self.extract / "another")

        status, output = self.run_applier(self.extract, self.app)

        if UNDER_WINE:
            lines = applier_lines(self.extract, root, self.app,
                                  cleanup="Warning: Could not delete temp folder: %R\n")
            self.assertRegex(output, "^" + re.escape(lines).replace("%R", REASON) + "$")
        else:
            self.assertEqual(output, applier_lines(self.extract, root, self.app))
            self.assertFalse(os.path.lexists(self.extract))
        self.assertEqual(status, 0)
        self.assertEqual(wait_for_record(self.record), ["new", str(self.cwd.resolve())])
        self.assertFalse(os.path.lexists(self.app / "linked"))
        self.assertEqual(tree(self.target), self.before)


class DetectionOverALinkLoop(PathsTestCase):
    def test_the_walk_ends_and_finds_the_game(self):
        home = native_path(self.world.home)
        manifest_folder = self.world.home / "Documents" / "My Games" / "Kitten Space Agency"
        put(manifest_folder / "manifest.toml")
        pf = self.world.program_files
        # Loops back to the program folder, to its parent and to themselves, at two depths.
        (pf / "Aardvark").mkdir()
        os.symlink(pf, pf / "Aardvark" / "back")
        os.symlink(self.world.root, pf / "Aardvark" / "up")
        os.symlink(pf / "Zebra", pf / "Zebra-link")
        game = pf / "Zebra" / "Kitten"
        put(game / "KSA.exe")
        put(game / "StarMap.exe")
        os.symlink(game, game / "self")

        status, output = self.start_offline("1\n2\nq\n", timeout=60)

        manifest = SEP.join([home, "Documents", "My Games", "Kitten Space Agency", "manifest.toml"])
        self.assertEqual(
            output,
            MENU + PATH_MENU + SEARCHING
            + success(f"Found manifest: {manifest}")
            + self.game_search(pf)
            + success(f"Found game directory: {native_path(game)}")
            + self.loader_search(pf)
            + success(f"Found mod loader directory: {native_path(game)}")
            + LOADER_DETECTED + SAVED + MENU)
        self.assertEqual(status, 0)
        self.assertEqual(self.stored(), (manifest, native_path(game), native_path(game)))


if __name__ == "__main__":
    unittest.main()
