"""Mod lists and profiles, end to end: a list exported from one game and imported into an empty
one (mods from a fake SpaceDock and from a link on a local HTTPS server), the plan and its one
question, --exact, a changed sha256, malformed entries, a dropped list, the profile command with
its checked names, and menu 10."""

import tomllib

from harness import block, error, from_native, heading, info, native_path, success
from test_command_line import plain
from test_spacedock import (CONTENT, SpaceDockTestCase, cleaned, mod_archive, sha256,
                            toml_string)

PRISMA_LINK = "https://example.test/files/prisma.zip"
QUESTION = "Make these changes? (y/n): "


class ModListTestCase(SpaceDockTestCase):
    """Game A has Compendium from SpaceDock (which needs Prisma, fetched from its link), a mod the
    player unpacked by hand and Prisma switched off."""

    def setUp(self):
        super().setUp()
        self.prisma = mod_archive("Prisma", "Purrline Prisma", "1.2.0", {"lens.cfg": "focus = 2\n"})
        self.net.https.route("/files/prisma.zip", self.prisma)
        companion = (f'[[dependencies]]\nname = "Purrline Prisma"\nlink = "{PRISMA_LINK}"\n'
                     f'sha256 = "{sha256(self.prisma)}"\n')
        self.archive = mod_archive("Compendium", "Compendium", "0.9.10",
                                   {"readme.txt": "hello\n", "ferrowind.toml": cleaned(companion)})
        self.compendium = self.dock.add_mod("Compendium", [("0.9.10", self.archive)])
        self.list_file = self.world.root / "shared.ferrowind.toml"

    def set_up_game_a(self):
        status, out, _ = self.command("get", "--yes", "Compendium")
        self.assertEqual(status, 0, out)
        self.add_installed("Handmade", "Handmade", "3", {"notes.txt": "mine\n"})
        status, out, _ = self.command("disable", "Prisma")
        self.assertEqual(status, 0, out)

    def use_empty_game(self, name="GameB"):
        """Points the settings at a game with only its core mod, as on another machine: no
        records either."""
        self.game = self.world.root / name
        self.content = self.game / CONTENT
        (self.content / "Core").mkdir(parents=True)
        (self.content / "Core" / "mod.toml").write_text('name = "Core"', encoding="utf-8")
        (self.game / "KSA.exe").write_bytes(b"")
        self.manifest = self.world.root / (name + "-docs") / "manifest.toml"
        self.manifest.parent.mkdir()
        self.world.write_config(manifest=str(self.manifest), game=str(self.game))
        if self.records_file.exists():
            self.records_file.unlink()

    def enabled_states(self):
        return {m["id"]: m.get("enabled", True)
                for m in tomllib.loads(self.manifest.read_text(encoding="utf-8"))["mods"]}

    def write_list(self, entries, path=None):
        path = path or self.list_file
        path.write_text("format = 1\ncreated = 2026-12-18T01:20:00Z\n" + entries, encoding="utf-8")
        return path

    def compendium_entry(self, **changes):
        version = self.compendium["versions"][0]
        keys = {"folder": '"Compendium"', "name": '"Compendium"', "version": '"0.9.10"',
                "enabled": "true", "spacedock": str(self.compendium["id"]),
                "spacedock_version": str(version["id"]),
                "sha256": f'"{sha256(self.archive)}"', "size": str(len(self.archive))}
        keys.update(changes)
        return "\n[[mods]]\n" + "".join(f"{k} = {v}\n" for k, v in keys.items() if v is not None)

    def prisma_entry(self, **changes):
        keys = {"folder": '"Prisma"', "name": '"Purrline Prisma"', "version": '"1.2.0"',
                "enabled": "false", "link": f'"{PRISMA_LINK}"',
                "sha256": f'"{sha256(self.prisma)}"', "size": str(len(self.prisma))}
        keys.update(changes)
        return "\n[[mods]]\n" + "".join(f"{k} = {v}\n" for k, v in keys.items() if v is not None)


class ExportImportTest(ModListTestCase):
    def test_export_then_import_into_an_empty_game_gives_the_same_mods(self):
        self.set_up_game_a()
        game_a = self.content
        status, listed, err = self.command("export")
        self.assertEqual((status, err), (0, plain(info(
            "No source is known of these, so an import elsewhere cannot fetch them: Handmade"))))
        exported = tomllib.loads(listed)
        self.assertEqual(exported["format"], 1)
        # The mods come in the order the file system lists them.
        by_folder = {mod["folder"]: mod for mod in exported["mods"]}
        self.assertEqual(len(by_folder), 3)
        self.assertEqual(by_folder, {
            "Compendium": {"folder": "Compendium", "name": "Compendium", "version": "0.9.10", "enabled": True,
                           "spacedock": self.compendium["id"],
                           "spacedock_version": self.compendium["versions"][0]["id"],
                           "sha256": sha256(self.archive), "size": len(self.archive)},
            "Prisma": {"folder": "Prisma", "name": "Purrline Prisma", "version": "1.2.0", "enabled": False,
                       "link": PRISMA_LINK, "sha256": sha256(self.prisma), "size": len(self.prisma)},
            "Handmade": {"folder": "Handmade", "name": "Handmade", "version": "3", "enabled": True},
        })
        # The same list goes to a file, whose name gets the mod list's ending.
        status, out, _ = self.command("export", native_path(self.world.root / "shared"))
        self.assertEqual(status, 0, out)
        self.assertIn(plain(success("Wrote the list of 3 mods to " + native_path(self.world.root / "shared")
                                    + ".ferrowind.toml")), out)
        self.assertEqual(tomllib.loads(self.list_file.read_text(encoding="utf-8"))["mods"], exported["mods"])

        self.use_empty_game()
        status, out, _ = self.command("import", native_path(self.list_file), "--yes")
        # Handmade has no source: everything else is done, and the status says not everything was.
        self.assertEqual(status, 1, out)
        version = self.compendium["versions"][0]["id"]
        steps = {
            "Compendium": ("Fetch", f"Compendium (Compendium) 0.9.10 from SpaceDock (mod {self.compendium['id']}, "
                                    f"version {version})"),
            "Prisma": ("Fetch", f"Purrline Prisma (Prisma) 1.2.0 from {PRISMA_LINK}"),
            "Handmade": ("Cannot do", "Handmade (Handmade): no source is known, so it cannot be fetched"),
        }
        plan = heading("Plan for " + native_path(self.list_file)) + block(
            [steps[mod["folder"]] for mod in exported["mods"]])
        self.assertTrue(out.startswith(plain(plan) + QUESTION + "y\n"), out)
        self.assertIn(plain(error("Not everything the list asks for could be done.")), out)
        for folder in ("Compendium", "Prisma"):
            self.assertEqual(self.tree(self.content / folder), self.tree(game_a / folder), folder)
        self.assertFalse((self.content / "Handmade").exists())
        self.assertEqual(self.enabled_states(), {"Core": True, "Compendium": True, "Prisma": False})

        # The new game's own list names the same sources, so it can be passed on again.
        status, again, _ = self.command("export")
        self.assertEqual(status, 0)
        self.assertEqual(sorted(tomllib.loads(again)["mods"], key=lambda mod: mod["folder"]),
                         [by_folder["Compendium"], by_folder["Prisma"]])

        # Imported again, nothing is left to do but what cannot be.
        status, out, _ = self.command("import", native_path(self.list_file))
        self.assertEqual(status, 1)
        self.assertNotIn(QUESTION, out)
        self.assertIn(plain(info("Nothing to change.")), out)

    def test_no_shows_the_plan_and_changes_nothing(self):
        self.use_empty_game()
        # A descriptor that any rewriting reading would clean stays as it is.
        (self.content / "Dirty").mkdir()
        dirty = '\ufeffname = "Dirty"\r\n\r\n'.encode("utf-8")
        (self.content / "Dirty" / "mod.toml").write_bytes(dirty)
        self.write_list(self.compendium_entry())
        status, out, _ = self.command("import", native_path(self.list_file), "--no", "--exact")
        self.assertEqual(status, 0, out)
        self.assertIn(plain(block([("Switch off", "Dirty (Dirty), not in the list")])), out)
        self.assertTrue(out.endswith(QUESTION + "n\n" + plain(info("Nothing was changed."))), out)
        self.assertEqual(sorted(p.name for p in self.content.iterdir()), ["Core", "Dirty"])
        self.assertEqual((self.content / "Dirty" / "mod.toml").read_bytes(), dirty)
        self.assertFalse(self.manifest.exists())
        self.assertEqual(self.spacedock_requests(), [])

    def test_a_changed_sha256_is_refused_for_that_entry_and_the_others_installed(self):
        self.use_empty_game()
        wrong = "0" * 64
        self.write_list(self.compendium_entry(sha256=f'"{wrong}"') + self.prisma_entry())
        status, out, _ = self.command("import", native_path(self.list_file), "--yes")
        self.assertEqual(status, 1, out)
        self.assertIn(f"SHA-256 mismatch: expected {wrong}, got {sha256(self.archive)}", out)
        self.assertFalse((self.content / "Compendium").exists())
        self.assertEqual(self.tree(self.content / "Prisma")["lens.cfg"], b"focus = 2\n")
        self.assertEqual(self.enabled_states(), {"Core": True, "Prisma": False})
        # Nothing of the refused archive is left beside the mods folder.
        self.assertEqual(sorted(p.name for p in self.game.iterdir()), ["Content", "KSA.exe"])

        # A link whose size differs is refused the same way, the mod folder as it was.
        self.use_empty_game("GameC")
        self.write_list(self.prisma_entry(size="5"))
        status, out, _ = self.command("import", native_path(self.list_file), "--yes")
        self.assertEqual(status, 1, out)
        self.assertIn(plain(error(f"Failed to install mod from {PRISMA_LINK}: size mismatch: expected 5 bytes, "
                                  f"the server announced {len(self.prisma)} bytes")), out)
        self.assertEqual(sorted(p.name for p in self.content.iterdir()), ["Core"])

    def test_an_archive_without_the_listed_folder_is_refused_whole(self):
        self.use_empty_game()
        self.write_list(self.prisma_entry(folder='"Lens"', sha256=None, size=None))
        status, out, _ = self.command("import", native_path(self.list_file), "--yes")
        self.assertEqual(status, 1, out)
        self.assertIn(plain(error(f"Failed to install mod from {PRISMA_LINK}: the archive holds no folder Lens "
                                  "at its top")), out)
        self.write_list(self.compendium_entry(folder='"Elsewhere"'))
        status, out, _ = self.command("import", native_path(self.list_file), "--yes")
        self.assertEqual(status, 1, out)
        self.assertIn(plain(error("Failed to install Compendium 0.9.10 from SpaceDock: the archive holds no "
                                  "folder Elsewhere at its top")), out)
        self.assertEqual(sorted(p.name for p in self.content.iterdir()), ["Core"])
        self.assertFalse(self.records_file.exists())

    def test_exact_switches_off_what_the_list_does_not_name_and_never_deletes(self):
        self.add_installed("Handmade", "Handmade", "3")
        self.add_installed("Other", "Other Mod")
        self.write_list('\n[[mods]]\nfolder = "Handmade"\nname = "Handmade"\nversion = "3"\nenabled = true\n')
        status, out, _ = self.command("import", native_path(self.list_file), "--yes")
        self.assertEqual(status, 0, out)
        self.assertEqual(out, plain(heading("Plan for " + native_path(self.list_file)) + block([
            ("Keep", "Handmade (Handmade)"),
            ("Leave alone", "Other Mod (Other), not in the list"),
        ]) + info("Nothing to change.")))

        status, out, _ = self.command("import", native_path(self.list_file), "--exact", "--yes")
        self.assertEqual(status, 0, out)
        self.assertEqual(out, plain(heading("Plan for " + native_path(self.list_file)) + block([
            ("Keep", "Handmade (Handmade)"),
            ("Switch off", "Other Mod (Other), not in the list"),
        ])) + QUESTION + "y\n" + plain(success("Switched off Other Mod") + success("manifest.toml rebuilt.")
                                       + success("The game's mods now match the list.")))
        self.assertTrue((self.content / "Other" / "mod.toml").is_file())
        self.assertEqual(self.enabled_states(), {"Core": True, "Handmade": True, "Other": False})

        # A listed mod switched off is switched on again, and one in another version without a
        # source is reported and keeps its files.
        self.write_list('\n[[mods]]\nfolder = "Other"\nname = "Other Mod"\nenabled = true\n'
                        '\n[[mods]]\nfolder = "Handmade"\nname = "Handmade"\nversion = "4"\nenabled = false\n')
        status, out, _ = self.command("import", native_path(self.list_file), "--yes")
        self.assertEqual(status, 1, out)
        self.assertIn(plain(block([
            ("Switch on", "Other Mod (Other)"),
            ("Cannot do", "Handmade (Handmade): installed 3, listed 4; no source is known to install "
                          "the listed version from"),
        ])), out)
        self.assertEqual(self.enabled_states(), {"Core": True, "Handmade": False, "Other": True})

    def test_a_different_version_is_replaced_from_its_source(self):
        newer = mod_archive("Compendium", "Compendium", "1.0", {"readme.txt": "new\n"})
        self.dock.add_version(self.compendium, "1.0", newer, "2026.9.1.1")
        status, out, _ = self.command("get", "--no", "--version", "1.0", "Compendium")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.tree(self.content / "Compendium")["readme.txt"], b"new\n")
        older = [v for v in self.compendium["versions"] if v["friendly_version"] == "0.9.10"][0]
        self.write_list(self.compendium_entry(spacedock_version=str(older["id"])))
        status, out, _ = self.command("import", native_path(self.list_file), "--yes")
        self.assertEqual(status, 0, out)
        self.assertIn(plain(block([("Replace", "Compendium (Compendium): installed 1.0, listed 0.9.10, from "
                                    f"SpaceDock (mod {self.compendium['id']}, version {older['id']})")])), out)
        self.assertEqual(self.tree(self.content / "Compendium")["readme.txt"], b"hello\n")

    def test_malformed_entries_are_reported_by_entry_and_the_others_done(self):
        self.use_empty_game()
        self.write_list(
            "owner = \"someone\"\n"
            '\n[[mods]]\nfolder = "../Escape"\nname = "x"\n'
            + self.prisma_entry(folder='"Prisma"', extra='"?"')
            + '\n[[mods]]\nfolder = "Ftp"\nname = "\\u001b[31mRed"\nlink = "ftp://example.test/a.zip"\n'
            + '\n[[mods]]\nfolder = "Core"\nname = "Core"\n'
            + self.prisma_entry(folder='"Prisma"', enabled="true"))
        status, out, _ = self.command("import", native_path(self.list_file), "--yes")
        self.assertEqual(status, 1, out)
        self.assertTrue(out.startswith(plain(
            error("Mod list: unknown key 'owner'")
            + error("Mod list entry 1: 'folder' is not a plain folder name")
            + error("Mod list entry 2 (Prisma): unknown key 'extra'")
            + error("Mod list entry 3 (Ftp): 'link': ftp links are not fetched; only http and https links are")
            + error("Mod list entry 4: 'folder' names the core folder, the game's own content"))), out)
        self.assertEqual(self.enabled_states(), {"Core": True, "Prisma": True})
        self.assertFalse((self.world.root / "Escape").exists())

    def test_a_list_that_cannot_be_read_changes_nothing(self):
        self.use_empty_game()
        cases = [
            ("format = 2\n", "format 2 is not one this version of Ferrowind reads"),
            ("format = 1\n[[mods]\n", "Error while parsing"),
            ("format = 1\n#" + "x" * (1024 * 1024) + "\n", "more than the 1048576 bytes allowed"),
        ]
        for text, reason in cases:
            with self.subTest(reason=reason):
                self.list_file.write_text(text, encoding="utf-8")
                status, out, _ = self.command("import", native_path(self.list_file), "--yes")
                self.assertEqual(status, 1, out)
                head = plain(error(f"Could not read the mod list {native_path(self.list_file)}: ")).rstrip("\n")
                self.assertTrue(out.startswith(head), out)
                self.assertIn(reason, out)
                self.assertEqual(out.count("\n"), 1, out)
        self.assertEqual(sorted(p.name for p in self.content.iterdir()), ["Core"])

    def test_a_dropped_list_is_imported_after_the_question(self):
        self.use_empty_game()
        self.write_list(self.prisma_entry(enabled="true"))
        result = self.world.run_manager("y\n\n", args=[native_path(self.list_file)], env=self.net.env())
        out = from_native(result.stdout)
        self.assertEqual(result.returncode, 0, out)
        # The answer comes from standard input, which is not shown.
        self.assertIn(QUESTION + plain(info(f"Downloading mod from {PRISMA_LINK}...")), out)
        self.assertTrue(out.endswith(plain(success("The game's mods now match the list.")) + "Press Enter to close..."), out)
        self.assertEqual(self.enabled_states(), {"Core": True, "Prisma": True})


class ProfileTest(ModListTestCase):
    def test_save_list_use_and_delete(self):
        self.add_installed("Handmade", "Handmade", "3")
        self.add_installed("Other", "Other Mod")
        status, out, _ = self.command("profile", "save", "Everything")
        self.assertEqual((status, out), (0, plain(success("Saved profile Everything (2 mods)."))))
        status, out, _ = self.command("disable", "Other")
        self.assertEqual(status, 0, out)
        status, out, _ = self.command("profile", "save", "Only handmade ☄")
        self.assertEqual(status, 0, out)
        profiles = self.world.app / "profiles"
        self.assertEqual(sorted(p.name for p in profiles.iterdir()),
                         ["Everything.ferrowind.toml", "Only handmade ☄.ferrowind.toml"])
        status, out, _ = self.command("profile", "list")
        self.assertEqual((status, out), (0, "Everything\nOnly handmade ☄\n"))

        # Using a profile is an exact import: what it does not name is switched off.
        self.add_installed("Late", "Late Mod")
        status, out, _ = self.command("profile", "use", "Everything", "--yes")
        self.assertEqual(status, 0, out)
        self.assertIn(plain(heading("Plan for profile Everything")), out)
        self.assertEqual(self.enabled_states(), {"Core": True, "Handmade": True, "Other": True, "Late": False})
        status, out, _ = self.command("profile", "use", "Only handmade ☄", "--yes")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.enabled_states(), {"Core": True, "Handmade": True, "Other": False, "Late": False})
        self.assertTrue((self.content / "Late" / "mod.toml").is_file())

        status, out, _ = self.command("profile", "delete", "Everything")
        self.assertEqual((status, out), (0, plain(success("Deleted profile Everything."))))
        for action in ("use", "delete"):
            status, out, _ = self.command("profile", action, "Everything")
            self.assertEqual((status, out), (1, plain(error("No profile is called Everything."))))
        status, out, _ = self.command("profile", "list")
        self.assertEqual(out, "Only handmade ☄\n")

    def test_bad_profile_names_are_refused(self):
        cases = [
            ("../up", "a profile name cannot hold a path separator"),
            ("a\\b", "a profile name cannot hold a path separator"),
            ("CON", "a profile name cannot be a Windows device name"),
            ("lpt1.old", "a profile name cannot be a Windows device name"),
            ("x" * 65, "a profile name can have at most 64 characters"),
            ("why?", 'a profile name cannot hold any of the characters <>:"|?*'),
        ]
        for name, reason in cases:
            with self.subTest(name=name):
                status, out, err = self.command("profile", "save", name)
                self.assertEqual((status, out), (2, ""))
                self.assertTrue(err.startswith(f"Ferrowind: cannot use {name} as a profile name: {reason}\n"), err)
        self.assertFalse((self.world.app / "profiles").exists())
        self.assertFalse((self.world.root / "up.ferrowind.toml").exists())

    def test_menu_ten_saves_lists_uses_and_deletes(self):
        self.add_installed("Handmade", "Handmade", "3")
        rest = self.menu("10\ns\nbad/name\nMine\nu\n1\nd\n1\nq\nq\n")
        self.assertIn("s to save the mods as a profile, u to use one, d to delete one, q to go back: ", rest)
        self.assertIn(plain(error("Cannot use bad/name as a profile name: a profile name cannot hold a "
                                  "path separator.")), plain(rest))
        self.assertIn("1. Mine\n", rest)
        self.assertIn("Deleted profile Mine.", rest)
        self.assertFalse((self.world.app / "profiles" / "Mine.ferrowind.toml").exists())
