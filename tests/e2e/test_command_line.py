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

from harness import (LAUNCHER, TEST_KEY_ID, UNDER_WINE, UNSIGNED_NOTE, VERSION, ManagerTestCase,
                     block, error, from_native, heading, info, native_path, success,
                     write_recorder)
from servers import LoopbackNetwork
from test_companion import dependency_list
from test_mods import mod_zip, toml_string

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

    def test_a_missing_file_is_not_a_drop(self):
        archive = self.archive("real.zip", "Real", "Real")
        status, _, err = self.command(archive, self.downloads / "gone.zip")
        self.assertEqual(status, 2)
        self.assertIn("unknown command", err)
        self.assertFalse((self.content / "Real").exists())


if __name__ == "__main__":
    unittest.main()
