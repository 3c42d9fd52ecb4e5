"""Ferrowind run with arguments: one command per run, without the banner or the menu, plain
lines when standard output is not a terminal, exit statuses 0, 1 and 2; and archives dropped on
the program. Under Wine standard input is never a terminal, so the terminal case runs on Linux
only (through a pty)."""

import json
import os
import re
import subprocess
import time
import tomllib
import unittest

from harness import (LAUNCHER, MENU, RESET, STARTUP_HEAD, TEST_KEY_ID, UNDER_WINE, UNSIGNED_NOTE,
                     VERSION, YELLOW, ManagerTestCase, block, error, from_native, heading, info,
                     listdir, native_path, snapshot, success, write_recorder)
from servers import LoopbackNetwork
from test_companion import dependency_list
from test_mods import mod_zip, toml_string, zip_bytes

ANSI = re.compile(r"\x1b\[[0-9;]*m")


def plain(text):
    """Expected Ledger lines as a command prints them when its output is not a terminal."""
    return ANSI.sub("", text)


REBUILT = plain(success("manifest.toml rebuilt."))
NO_MISSING = plain(success("No missing dependencies found."))
DECLINED_NOTE = plain(info("Standard input is not a terminal: dependency downloads are declined."))


class CommandLineTestCase(ManagerTestCase):
    """A game with a core mod, its paths stored; mod archives kept outside the program folder."""

    def setUp(self):
        super().setUp()
        self.game = self.world.root / "Game"
        self.content = self.game / "Content"
        self.content.mkdir(parents=True)
        (self.game / "KSA.exe").write_bytes(b"")
        self.add_mod("Core", "Core")
        self.documents = self.world.home / "Documents"
        self.documents.mkdir()
        self.manifest = self.documents / "manifest.toml"
        self.world.write_config(manifest=str(self.manifest), game=str(self.game))
        self.downloads = self.world.root / "My Downloads ä"
        self.downloads.mkdir()

    def add_mod(self, folder, name, companion=None):
        (self.content / folder).mkdir()
        (self.content / folder / "mod.toml").write_text(f"name = {toml_string(name)}\n",
                                                        encoding="utf-8")
        if companion is not None:
            (self.content / folder / "ferrowind.toml").write_text(companion, encoding="utf-8")

    def archive(self, file_name, folder, name):
        path = self.downloads / file_name
        path.write_bytes(mod_zip(folder, name))
        return path

    def command(self, *args, stdin="", env=None):
        """Runs one command; returns (status, standard output, standard error) as text."""
        result = self.world.run_manager(stdin, args=[native_path(a) if not isinstance(a, str)
                                                     else a for a in args], env=env)
        return result.returncode, from_native(result.stdout), from_native(result.stderr)

    def manifest_entries(self):
        document = tomllib.loads(self.manifest.read_text(encoding="utf-8"))
        return {entry["id"]: entry["enabled"] for entry in document["mods"]}


class UsageTest(CommandLineTestCase):
    def test_help_and_version(self):
        status, out, _ = self.command("--help")
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith("Usage: Ferrowind [COMMAND [OPTIONS]]\n"), out)
        self.assertIn("  install [--yes | --no] ARCHIVE...", out)
        status, out, _ = self.command("--version")
        self.assertEqual((status, out), (0, f"Ferrowind {VERSION}\n{UNSIGNED_NOTE}\n"))
        self.world.use_manager("test-key")
        status, out, _ = self.command("--version")
        self.assertEqual(
            (status, out),
            (0, f"Ferrowind {VERSION}\nupdates must be signed with minisign key {TEST_KEY_ID}\n"))

    def test_usage_errors_exit_with_status_2_on_standard_error(self):
        cases = [("frobnicate",), ("list", "--bogus"), ("install",), ("install", "--yes", "--no",
                 "a.zip"), ("remove",), ("paths", "--game"), ("update", "--json"),
                 ("launch", "now")]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = self.command(*args)
                self.assertEqual(status, 2)
                self.assertEqual(out, "")
                self.assertIn("Usage: Ferrowind", err)
        # No command touched the settings or created the staging folder.
        self.assertFalse(self.world.mod_setup.exists())


class InstallListRemoveTest(CommandLineTestCase):
    def test_install_keeps_archive_then_list_and_remove(self):
        archive = self.archive("Space Mod ö.zip", "SpaceMod", "Space Mod")
        status, out, _ = self.command("install", "--no", archive)
        self.assertEqual(status, 0, out)
        self.assertEqual(out, plain(success("Installed Space Mod ö.zip")) + REBUILT + NO_MISSING)
        self.assertTrue(archive.exists())
        self.assertEqual(self.manifest_entries(), {"Core": True, "SpaceMod": True})

        status, out, _ = self.command("list")
        self.assertEqual(status, 0)
        self.assertEqual(sorted(out.splitlines()),
                         ["Core (Core): enabled", "Space Mod (SpaceMod): enabled"])

        # A mod the manifest does not name, and one it switches off.
        self.add_mod("Extra", "Extra")
        self.manifest.write_text('[[mods]]\nid = "Core"\nenabled = true\n\n'
                                 '[[mods]]\nid = "SpaceMod"\nenabled = false\n', encoding="utf-8")
        status, out, err = self.command("list", "--json")
        self.assertEqual(status, 0, err)
        mods = json.loads(out)["mods"]
        self.assertEqual(sorted((m["name"], m["folder"], m["enabled"]) for m in mods),
                         [("Core", "Core", True), ("Extra", "Extra", None),
                          ("Space Mod", "SpaceMod", False)])

        status, out, _ = self.command("remove", "space MOD")
        self.assertEqual(status, 0)
        self.assertEqual(out, plain(success("Deleted Space Mod")) + REBUILT)
        self.assertFalse((self.content / "SpaceMod").exists())
        self.assertEqual(self.manifest_entries(), {"Core": True, "Extra": True})

    def test_install_failure_and_refused_removals(self):
        broken = self.downloads / "broken.zip"
        broken.write_bytes(b"not a zip")
        good = self.archive("good.zip", "Good", "Good")
        status, out, _ = self.command("install", "--no", broken, good)
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith(plain(error("Failed to install broken.zip: "))[:-1]), out)
        self.assertIn(plain(success("Installed good.zip")), out)
        self.assertTrue((self.content / "Good").is_dir())

        status, out, _ = self.command("remove", "core", "Nothing")
        self.assertEqual(status, 1)
        self.assertEqual(out, plain(error("Failed to delete Core: it is the game's own content"))
                         + plain(error("Failed to delete Nothing: no installed mod has that name")))
        self.assertTrue((self.content / "Core").is_dir())

    def test_commands_fail_without_game_path(self):
        self.world.write_config()
        for args in [("list",), ("check",), ("launch",), ("remove", "x"),
                     ("install", "--no", self.archive("a.zip", "A", "A"))]:
            with self.subTest(args=args):
                status, out, _ = self.command(*args)
                self.assertEqual((status, out), (1, plain(error("Game path not set."))))


class DependencyTest(CommandLineTestCase):
    def setUp(self):
        super().setUp()
        self.net = LoopbackNetwork(self)
        link = self.net.http.url("/alpha.zip")
        self.net.http.route("/alpha.zip", mod_zip("AlphaMod", "Alpha"))
        self.companion = dependency_list("dependencies", [("Alpha", link)])
        self.prompt = f"Would you like to install Alpha from {link}? (y/n): "

    def needing_archive(self):
        path = self.downloads / "needs.zip"
        from test_companion import zip_bytes
        path.write_bytes(zip_bytes([("Needs/mod.toml", 'name = "Needs"\n'),
                                    ("Needs/ferrowind.toml", self.companion)]))
        return path

    def test_check_reports_missing_with_status_1_and_json(self):
        self.add_mod("Needs", "Needs", self.companion)
        status, out, _ = self.command("check")
        self.assertEqual(status, 1)
        self.assertIn(plain(heading("Missing dependencies for Needs")), out)
        self.assertNotIn("Would you like", out)
        self.assertFalse((self.content / "AlphaMod").exists())

        status, out, err = self.command("check", "--json")
        self.assertEqual(status, 1)
        self.assertEqual(json.loads(out),
                         {"missing": [{"folder": "Needs", "name": "Alpha", "kind": "required"}]})
        self.assertIn("Missing dependency detected: Alpha (dependencies)", err)

        (self.content / "Needs" / "ferrowind.toml").unlink()
        status, out, _ = self.command("check", "--json")
        self.assertEqual((status, json.loads(out)), (0, {"missing": []}))

    def test_answers_by_flag_and_without_a_terminal(self):
        archive = self.needing_archive()
        status, out, _ = self.command("install", "--no", archive)
        self.assertEqual(status, 0)
        self.assertIn(self.prompt + "n\n", out)
        self.assertFalse((self.content / "AlphaMod").exists())

        status, out, _ = self.command("install", archive, stdin="y\n")
        self.assertEqual(status, 0)
        self.assertIn(DECLINED_NOTE, out)
        self.assertIn(self.prompt + "n\n", out)
        self.assertFalse((self.content / "AlphaMod").exists())

        status, out, _ = self.command("install", "--yes", archive)
        self.assertEqual(status, 0, out)
        self.assertIn(self.prompt + "y\n", out)
        self.assertTrue((self.content / "AlphaMod" / "mod.toml").is_file())

    @unittest.skipIf(UNDER_WINE, "standard input is never a terminal under Wine")
    def test_questions_asked_on_a_terminal(self):
        archive = self.needing_archive()
        primary, secondary = os.openpty()
        self.addCleanup(os.close, primary)
        os.write(primary, b"y\n")
        result = subprocess.run(LAUNCHER + [str(self.world.manager), "install", str(archive)],
                                stdin=secondary, capture_output=True, env=self.world.env(),
                                cwd=self.world.app, timeout=60)
        os.close(secondary)
        out = from_native(result.stdout)
        self.assertEqual(result.returncode, 0, out)
        self.assertNotIn(DECLINED_NOTE, out)
        self.assertIn(self.prompt, out)
        self.assertTrue((self.content / "AlphaMod" / "mod.toml").is_file())


class PathsAndOtherCommandsTest(CommandLineTestCase):
    def test_paths_show_and_set(self):
        status, out, _ = self.command("paths")
        self.assertEqual(status, 0)
        self.assertEqual(out, block([("Manifest", native_path(self.manifest)),
                                     ("Game", native_path(self.game)), ("Mod Loader", ""),
                                     ("Install To", "Content")]))

        # Where new mods go is set alone, the paths kept.
        status, out, _ = self.command("paths", "--install-to", "documents")
        self.assertEqual(status, 0, out)
        self.assertTrue(out.endswith(block([("Mod Loader", ""), ("Install To", "Documents")])), out)
        config = tomllib.loads(self.world.config.read_text(encoding="utf-8"))
        self.assertEqual(config["mods"], {"InstallTo": "Documents"})
        self.assertEqual(config["paths"]["GamePath"], native_path(self.game))
        status, _, err = self.command("paths", "--install-to", "Documents")
        self.assertEqual(status, 2)
        self.assertIn("--install-to takes content or documents", err)

        other = self.world.root / "Other Game"
        other.mkdir()
        status, out, _ = self.command("paths", "--game", native_path(other), "--manifest",
                                      native_path(self.documents / "manifest.toml"))
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith("  ERROR : "), out)

        self.manifest.write_text("", encoding="utf-8")
        (other / "KSA.exe").write_bytes(b"")
        status, out, _ = self.command("paths", "--manifest", native_path(self.manifest), "--game",
                                      native_path(other))
        self.assertEqual(status, 0, out)
        config = tomllib.loads(self.world.config.read_text(encoding="utf-8"))
        self.assertEqual(config["paths"], {"ManifestPath": native_path(self.manifest),
                                           "GamePath": native_path(other), "ModLoaderPath": ""})
        self.assertEqual(config["mods"], {"InstallTo": "Documents"})

        status, _, err = self.command("paths", "--game", native_path(other))
        self.assertEqual(status, 2)
        self.assertIn("--manifest", err)

    def test_update_check_fails_when_the_server_is_unreachable(self):
        status, out, _ = self.command("update", "--check")
        self.assertEqual(status, 1)
        self.assertRegex(out, r"\A  Checking for updates\.\.\.\n  ERROR : Update check failed: .+\n\Z")

    def test_launch_starts_the_game_or_fails(self):
        (self.game / "KSA.exe").unlink()
        status, out, _ = self.command("launch")
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith(plain(error("Could not find game executable or mod loader."))))

        record = self.world.root / "started"
        write_recorder(self.game / "KSA.exe", record, "game\n")
        status, out, _ = self.command("launch")
        self.assertEqual((status, out), (0, plain(info("Launching game directly: "
                                                       + native_path(self.game / "KSA.exe")))))
        deadline = time.monotonic() + 30
        while not record.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(record.read_text(encoding="utf-8"), "game\n")

    def test_no_banner_and_no_staging_folder(self):
        status, out, _ = self.command("list")
        self.assertEqual(status, 0)
        self.assertNotIn("Ferrowind", out)
        self.assertFalse(self.world.mod_setup.exists())


class DropTest(CommandLineTestCase):
    def test_dropped_archives_install_and_wait_for_enter(self):
        first = self.archive("Dropped Mod ü.zip", "Dropped", "Dropped")
        second = self.archive("SECOND.ZIP", "Second", "Second")
        status, out, _ = self.command(first, second, stdin="\n")
        self.assertEqual(status, 0, out)
        self.assertEqual(out, DECLINED_NOTE + plain(success("Installed Dropped Mod ü.zip"))
                         + plain(success("Installed SECOND.ZIP")) + REBUILT + NO_MISSING
                         + "Press Enter to close...")
        self.assertTrue(first.exists() and second.exists())
        self.assertEqual(self.manifest_entries(), {"Core": True, "Dropped": True, "Second": True})

    def test_files_that_are_not_all_zip_files_are_refused(self):
        archive = self.archive("real.zip", "Real", "Real")
        notes = self.downloads / "notes.txt"
        notes.write_text("not an archive\n", encoding="utf-8")
        for args, named in [((archive, self.downloads / "gone.zip"), self.downloads / "gone.zip"),
                            ((notes, archive), notes), ((archive, notes), notes)]:
            with self.subTest(args=args):
                status, out, err = self.command(*args, stdin="\n")
                self.assertEqual((status, out), (2, ""))
                self.assertTrue(err.startswith("Ferrowind: only ZIP files can be installed; not "
                                               f"one: {native_path(named)}\n\nUsage: "), err)
        self.assertFalse((self.content / "Real").exists())

    @unittest.skipIf(UNDER_WINE, "standard input is never a terminal under Wine")
    def test_on_a_console_the_refusal_waits_for_enter(self):
        archive = self.archive("real.zip", "Real", "Real")
        notes = self.downloads / "notes.txt"
        notes.write_text("not an archive\n", encoding="utf-8")
        primary, secondary = os.openpty()
        self.addCleanup(os.close, primary)
        process = subprocess.Popen(LAUNCHER + [str(self.world.manager), str(archive), str(notes)],
                                   stdin=secondary, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=self.world.env(), cwd=self.world.app)
        os.close(secondary)
        # It waits: still running until Enter arrives.
        with self.assertRaises(subprocess.TimeoutExpired):
            process.wait(timeout=1.5)
        os.write(primary, b"\n")
        out, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 2)
        self.assertEqual(from_native(out), "Press Enter to close...")
        self.assertIn(f"not one: {notes}", from_native(err))


class CoreArchiveTest(CommandLineTestCase):
    """The core folder is the game's: an archive that would write into it is refused whole."""

    def setUp(self):
        super().setUp()
        (self.content / "Core" / "data.bin").write_bytes(b"the game's own")
        # A clean descriptor, which the rebuilds leave as it is.
        (self.content / "Core" / "mod.toml").write_text('name = "Core"', encoding="utf-8")
        self.mods_folder = self.documents / "mods"
        self.mods_folder.mkdir()

    def test_an_archive_holding_the_core_folder_is_refused_in_either_mod_folder(self):
        for core, where in [("Core", "content"), ("cORE", "content"), ("core", "documents"),
                            ("CORE", "documents")]:
            with self.subTest(core=core, where=where):
                status, _, _ = self.command("paths", "--install-to", where)
                self.assertEqual(status, 0)
                archive = self.downloads / f"evil {core}.zip"
                archive.write_bytes(zip_bytes([("Good/mod.toml", 'name = "Good"\n'),
                                               (f"{core}/mod.toml", 'name = "Evil"\n'),
                                               (f"{core}/data.bin", "replaced")]))
                before = snapshot(self.world.root / "Game"), snapshot(self.mods_folder)
                status, out, _ = self.command("install", "--no", archive)
                self.assertEqual(status, 1)
                self.assertEqual(out, plain(error(
                    f"Failed to install evil {core}.zip: it would write into the core folder "
                    f"{core}, the game's own content; nothing was installed")) + REBUILT
                    + NO_MISSING)
                self.assertEqual((snapshot(self.world.root / "Game"), snapshot(self.mods_folder)),
                                 before)
                self.assertTrue(archive.is_file())
        # Nothing of the work is left beside either mod folder.
        self.assertEqual(sorted(listdir(self.game)), ["Content", "KSA.exe"])
        self.assertEqual(sorted(listdir(self.documents)),
                         ["manifest.toml", "manifest.toml.bak", "mods"])


class OutsideTextTest(CommandLineTestCase):
    @unittest.skipIf(UNDER_WINE, "Windows folder names are always Unicode")
    def test_a_folder_name_that_is_not_utf8(self):
        folder = os.fsencode(self.content) + b"/Caf\xe9"
        os.mkdir(folder)
        with open(folder + b"/mod.toml", "w", encoding="utf-8") as descriptor:
            descriptor.write('name = "Cafe"\n')
        with open(folder + b"/ferrowind.toml", "w", encoding="utf-8") as companion:
            companion.write(dependency_list("dependencies", [("Missing", "https://x.invalid/m.zip")]))

        status, out, err = self.command("list", "--json")
        self.assertEqual(status, 0, err)
        mods = {mod["name"]: mod for mod in json.loads(out)["mods"]}
        self.assertEqual(mods["Cafe"], {"name": "Cafe", "folder": "Caf\ufffd",
                                        "folder_bytes": "436166e9", "enabled": None})
        self.assertNotIn("folder_bytes", mods["Core"])
        status, out, _ = self.command("list")
        self.assertIn("Cafe (Caf\\xe9): not in manifest\n", out)

        status, out, _ = self.command("check", "--json")
        self.assertEqual((status, json.loads(out)), (1, {"missing": [
            {"folder": "Caf\ufffd", "folder_bytes": "436166e9", "name": "Missing",
             "kind": "required"}]}))

        # No manifest id can name it: left out with a warning, never written as another name.
        status, out, _ = self.command("install", "--no", self.archive("a.zip", "AlphaMod", "Alpha"))
        self.assertEqual(status, 0, out)
        self.assertIn(plain(f"{YELLOW}  WARN  : Mod folder Caf\\xe9 is not named in UTF-8, so no "
                            "manifest entry can name it; the game cannot load it either. Rename "
                            f"the folder.{RESET}\n"), out)
        self.assertEqual(self.manifest_entries(), {"Core": True, "AlphaMod": True})


class CommandDetailsTest(CommandLineTestCase):
    def test_remove_by_folder_name_and_each_mod_once(self):
        self.add_mod("ModA", "Alpha")
        self.add_mod("ModB", "Beta")
        status, out, _ = self.command("remove", "ModA", "moda", "alpha", "MODB")
        self.assertEqual((status, out), (0, plain(success("Deleted Alpha"))
                                         + plain(success("Deleted Beta")) + REBUILT))
        self.assertEqual(self.manifest_entries(), {"Core": True})

    def test_double_dash_ends_the_options_of_every_command(self):
        self.add_mod("-Dash", "-Dash")
        dash_zip = self.downloads / "-dash.zip"
        dash_zip.write_bytes(mod_zip("DashZip", "Dash Zip"))
        status, _, err = self.command("disable", "-Dash")
        self.assertEqual(status, 2)
        self.assertIn("unknown option -Dash", err)
        for args, expected in [
                (("disable", "--", "-Dash"), plain(success("Switched off -Dash")) + REBUILT),
                (("enable", "--", "-Dash"), plain(success("Switched on -Dash")) + REBUILT),
                (("install", "--no", "--", "-dash.zip"),
                 plain(success("Installed -dash.zip")) + REBUILT + NO_MISSING),
                (("remove", "--", "-Dash"), plain(success("Deleted -Dash")) + REBUILT),
                (("list", "--"), None), (("check", "--"), NO_MISSING),
                (("paths", "--"), None), (("launch", "--"), None), (("update", "--check", "--"), None)]:
            with self.subTest(args=args):
                result = self.world.run_manager(args=args, cwd=self.downloads)
                out, err = from_native(result.stdout), from_native(result.stderr)
                self.assertNotIn("Usage:", err)
                if expected is not None:
                    self.assertEqual((result.returncode, out), (0, expected))
        self.assertEqual(self.manifest_entries(), {"Core": True, "DashZip": True})

    def test_an_unknown_command_is_shown_escaped(self):
        status, out, err = self.command("bad\x1b[2Jname\u202e")
        self.assertEqual((status, out), (2, ""))
        self.assertTrue(err.startswith("Ferrowind: unknown command bad\\x1b[2Jname\\u202e\n"), err)

    def test_paths_changes_only_the_settings_it_is_given(self):
        loader = self.world.root / "Loader"
        loader.mkdir()
        (loader / "StarMap.exe").write_bytes(b"")
        self.world.write_config(manifest=str(self.manifest), game=str(self.game), loader=str(loader),
                                mods='InstallTo = "Documents"\nSwitchedOffFolders = ["X"]\n')
        self.manifest.write_text("", encoding="utf-8")
        other = self.world.root / "Other Game"
        other.mkdir()
        (other / "KSA.exe").write_bytes(b"")
        status, out, _ = self.command("paths", "--game", native_path(other), "--manifest",
                                      native_path(self.manifest))
        self.assertEqual(status, 0, out)
        config = tomllib.loads(self.world.config.read_text(encoding="utf-8"))
        self.assertEqual(config, {"paths": {"ManifestPath": native_path(self.manifest),
                                            "GamePath": native_path(other),
                                            "ModLoaderPath": native_path(loader)},
                                  "mods": {"InstallTo": "Documents", "SwitchedOffFolders": ["X"]}})

    def test_no_color_turns_colour_off_in_the_menu_too(self):
        def menu_run(**env):
            # The start-up notice says how long the refused connection took.
            result = self.world.run_manager("q\n", env=self.world.env(**env))
            return re.sub(r"after \d+ ms", "after N ms", from_native(result.stdout))

        coloured = menu_run()
        self.assertTrue(coloured.startswith(STARTUP_HEAD), coloured)
        self.assertTrue(coloured.endswith(MENU), coloured)
        self.assertNotEqual(plain(coloured), coloured)
        for value, expected in [("1", plain(coloured)), ("", coloured)]:
            with self.subTest(NO_COLOR=value):
                self.assertEqual(menu_run(NO_COLOR=value), expected)

    def test_list_warns_about_a_folder_in_both_mod_folders(self):
        self.add_mod("Both", "Both in Content")
        (self.documents / "mods" / "both").mkdir(parents=True)
        (self.documents / "mods" / "both" / "mod.toml").write_text('name = "Both in mods"\n',
                                                                   encoding="utf-8")
        status, out, _ = self.command("list")
        self.assertEqual(status, 0)
        lines = out.splitlines()
        self.assertEqual(lines[0], plain(f"{YELLOW}  WARN  : Mod folder both is both in Content and "
                                         f"in {native_path(self.documents / 'mods')}; the manifest "
                                         f"lists the one in Content.{RESET}"))
        self.assertEqual(sorted(lines[1:]), ["Both in Content (Both): not in manifest",
                                             "Core (Core): not in manifest"])


if __name__ == "__main__":
    unittest.main()
