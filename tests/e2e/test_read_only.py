"""Commands that only read (list, check, paths without options, export without a file, profile
list) write no file at all, however
much their descriptors would need cleaning; and no descriptor cleaning ever writes through a link
or into a linked folder: such a descriptor is read as it is, with one warning line."""

import json
import os

from harness import RESET, UNDER_WINE, YELLOW, listdir, native_path, snapshot, success
from test_command_line import NO_MISSING, REBUILT, CommandLineTestCase, plain
from test_companion import dependency_list

BOM = "\ufeff"


def warning(message):
    return plain(f"{YELLOW}  WARN  : {message}{RESET}\n")


class ReadOnlyCommandsTest(CommandLineTestCase):
    def test_list_check_and_paths_write_nothing(self):
        # Descriptors that any rewriting reading would clean, a companion that names a missing
        # dependency, a mod in the Documents mods folder, an older switched-off list and a
        # manifest with odd entries.
        (self.content / "Dirty").mkdir()
        (self.content / "Dirty" / "mod.toml").write_text(f'{BOM}\r\nname = "Dirty"\r\n\r\n',
                                                         encoding="utf-8", newline="")
        (self.content / "Dirty" / "ferrowind.toml").write_text(
            BOM + dependency_list("dependencies", [("Missing", "https://example.invalid/m.zip")])
            + "\r\n\r\n", encoding="utf-8", newline="")
        documents_mod = self.documents / "mods" / "Elsewhere"
        documents_mod.mkdir(parents=True)
        (documents_mod / "mod.toml").write_text('  name = "Elsewhere"  \n', encoding="utf-8")
        self.world.write_config(manifest=str(self.manifest), game=str(self.game),
                                mods='SwitchedOff = ["dirty"]\n')
        self.manifest.write_text('[[mods]]\nid = "Core"\nenabled = false\n[[mods]]\nid = "Elsewhere"'
                                 '\nenabled = "no"\n', encoding="utf-8")
        before = snapshot(self.world.root)

        for args, status in [(("list",), 0), (("list", "--json"), 0), (("check",), 1),
                             (("check", "--json"), 1), (("paths",), 0), (("export",), 0),
                             (("profile", "list"), 0)]:
            with self.subTest(args=args):
                result = self.world.run_manager(args=args)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertEqual(snapshot(self.world.root), before)

        # What they read is what a rewriting reading gives.
        status, out, _ = self.command("list", "--json")
        self.assertEqual({mod["folder"]: mod["enabled"] for mod in json.loads(out)["mods"]},
                         {"Core": True, "Dirty": False, "Elsewhere": True})


class LinkedDescriptorsTest(CommandLineTestCase):
    """A mod folder that is a link to a folder outside the game, and a mod.toml that is a link to
    a file outside it, both needing cleaning. Wine 8 shows a host link to a file as a plain file,
    so under Wine the linked mod.toml is an ordinary descriptor that the rebuild may clean."""

    def setUp(self):
        super().setUp()
        self.outside = self.world.root / "Outside"
        (self.outside / "LinkedMod").mkdir(parents=True)
        (self.outside / "LinkedMod" / "mod.toml").write_bytes(b'\r\nname = "Linked folder"\r\n')
        os.symlink(self.outside / "LinkedMod", self.content / "LinkedMod")
        (self.content / "LinkedFile").mkdir()
        linked_file = self.content / "LinkedFile" / "mod.toml"
        if UNDER_WINE:
            linked_file.write_bytes(b'name = "Linked file"')
        else:
            (self.outside / "descriptor.toml").write_bytes(b'\xef\xbb\xbfname = "Linked file"\r\n')
            os.symlink(self.outside / "descriptor.toml", linked_file)
        self.add_mod("Plain", "Plain")
        self.left_alone = {
            name: warning(f"Left {native_path(path)} alone: it is a link or lies in a linked "
                          "folder.")
            for name, path in [("LinkedMod", self.content / "LinkedMod" / "mod.toml"),
                               ("LinkedFile", linked_file)]
            if name == "LinkedMod" or not UNDER_WINE}

    def assert_untouched(self, outside):
        self.assertEqual(snapshot(self.outside), outside)
        self.assertTrue((self.content / "LinkedMod").is_symlink())
        if not UNDER_WINE:
            self.assertTrue((self.content / "LinkedFile" / "mod.toml").is_symlink())

    def test_a_rebuild_reads_linked_descriptors_and_leaves_them_alone(self):
        outside = snapshot(self.outside)
        status, out, _ = self.command("disable", "Linked file")
        expected = "".join(self.left_alone[name] for name in listdir(self.content)
                           if name in self.left_alone)
        self.assertEqual((status, out), (0, expected + plain(success("Switched off Linked file"))
                                         + REBUILT))
        self.assert_untouched(outside)
        self.assertEqual(self.manifest_entries(), {"Core": True, "LinkedMod": True,
                                                   "LinkedFile": False, "Plain": True})

        # An install reads them again (the rebuild, then the dependency check), and leaves them
        # alone each time.
        status, out, _ = self.command("install", "--no", self.archive("new.zip", "New", "New"))
        self.assertEqual(status, 0, out)
        self.assertTrue(out.startswith(plain(success("Installed new.zip"))), out)
        self.assertTrue(out.endswith(NO_MISSING), out)
        for line in self.left_alone.values():
            self.assertIn(line, out)
        self.assert_untouched(outside)
        self.assertEqual(self.manifest_entries(), {"Core": True, "LinkedMod": True,
                                                   "LinkedFile": False, "Plain": True, "New": True})
