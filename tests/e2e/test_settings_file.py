"""The settings file as a player or a later version leaves it: a save changes only the settings it
is given, where they stand, and keeps comments and unknown keys and tables; a file that cannot be
read is kept as config.toml.bak before anything is saved over it, and only what keeps it from
loading becomes a comment; a save that fails says so and the command fails."""

import re
import tomllib

from harness import RESET, YELLOW, block, error, native_path, success
from test_command_line import REBUILT, CommandLineTestCase, plain


def warning(message):
    return plain(f"{YELLOW}  WARN  : {message}{RESET}\n")


def quoted(path):
    return '"' + native_path(path).replace("\\", "\\\\") + '"'


class SettingsFileTest(CommandLineTestCase):
    def setUp(self):
        super().setUp()
        self.add_mod("AlphaMod", "Alpha")
        self.kept = self.world.config.with_name("config.toml.bak")

    def written(self, text):
        self.world.config.write_bytes(text.encode("utf-8"))
        return text

    def paths_block(self, install_to="Content", loader=""):
        return block([("Manifest", native_path(self.manifest)), ("Game", native_path(self.game)),
                      ("Mod Loader", loader), ("Install To", install_to)])

    def test_saves_keep_comments_unknown_keys_and_tables(self):
        before = self.written(
            "# Ferrowind settings, kept by hand\n"
            f"[paths]\nGamePath = {quoted(self.game)}  # the Steam copy\n"
            f"ManifestPath = {quoted(self.manifest)}\nModLoaderPath = ''\nTheme = \"dark\"\n"
            "\n[later]\nFeature = true\n\n[mods]\n# what I switched off\nKeep = [1, 2]\n")

        status, out, _ = self.command("disable", "Alpha")
        self.assertEqual((status, out), (0, plain(success("Switched off Alpha")) + REBUILT))
        after = before.replace("[mods]\n", '[mods]\nSwitchedOffFolders = ["AlphaMod"]\n')
        self.assertEqual(self.world.config.read_text(encoding="utf-8"), after)

        status, out, _ = self.command("paths", "--install-to", "documents")
        self.assertEqual((status, out), (0, plain(success("Paths saved!"))
                                         + self.paths_block("Documents")))
        after = after.replace("[mods]\n", '[mods]\nInstallTo = "Documents"\n')
        self.assertEqual(self.world.config.read_text(encoding="utf-8"), after)

        status, out, _ = self.command("enable", "AlphaMod")
        self.assertEqual(status, 0, out)
        after = after.replace('SwitchedOffFolders = ["AlphaMod"]\n', "")
        self.assertEqual(self.world.config.read_text(encoding="utf-8"), after)
        self.assertFalse(self.kept.exists())

    def test_a_settings_file_with_a_bad_line_loses_nothing(self):
        before = self.written(
            f"[paths]\nManifestPath = {quoted(self.manifest)}\nGamePath = {quoted(self.game)}\n"
            "ModLoaderPath = \"\"\nBroken =\n\n[mods]\nSwitchedOffFolders = [\"AlphaMod\"]\n")
        # Commands that need the settings cannot use them, and say why.
        status, out, _ = self.command("list")
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith(plain(error("Error reading config: "))[:-1]), out)

        status, out, _ = self.command("paths", "--install-to", "documents")

        config = native_path(self.world.config)
        self.assertEqual(status, 0, out)
        self.assertEqual(out, warning(f"{config} could not be read; it was kept as "
                                      f"{native_path(self.kept)}.")
                         + warning(f"{config}: Error while parsing key-value pair: expected value, "
                                   "saw '\\n' (line 5, column 9); line 5 is now a comment.")
                         + plain(success("Paths saved!")) + self.paths_block("Documents"))
        self.assertEqual(self.kept.read_text(encoding="utf-8"), before)
        self.assertEqual(self.world.config.read_text(encoding="utf-8"),
                         before.replace("Broken =", "# Broken =").replace(
                             "[mods]\n", '[mods]\nInstallTo = "Documents"\n'))
        settings = tomllib.loads(self.world.config.read_text(encoding="utf-8"))
        self.assertEqual(settings["paths"]["GamePath"], native_path(self.game))
        self.assertEqual(settings["mods"], {"InstallTo": "Documents",
                                            "SwitchedOffFolders": ["AlphaMod"]})
        status, out, _ = self.command("list")
        self.assertEqual((status, sorted(out.splitlines())),
                         (0, ["Alpha (AlphaMod): disabled", "Core (Core): not in manifest"]))

    def test_a_save_that_fails_fails_the_command(self):
        before = self.written(self.world.config.read_text(encoding="utf-8"))
        self.world.config.chmod(0o444)
        self.addCleanup(self.world.config.chmod, 0o644)
        for args in [("paths", "--install-to", "documents"), ("disable", "Alpha")]:
            with self.subTest(args=args):
                status, out, _ = self.command(*args)
                self.assertEqual(status, 1)
                self.assertRegex(out, "(?m)^" + re.escape(plain(error(
                    f"Could not save settings to {native_path(self.world.config)}: "))[:-1]) + ".+\n\\Z")
                self.assertEqual(self.world.config.read_text(encoding="utf-8"), before)
        # Nothing was rebuilt from a list that could not be stored.
        self.assertFalse(self.manifest.exists())
        self.world.config.chmod(0o644)

        # A file that failed to load and cannot be kept is never saved over.
        before = self.written("Broken =\n")
        self.kept.mkdir()
        status, out, _ = self.command("paths", "--install-to", "documents")
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith(plain(error(
            f"Could not keep {native_path(self.world.config)} as {native_path(self.kept)}: "))[:-1]),
            out)
        self.assertEqual(self.world.config.read_text(encoding="utf-8"), before)

    def test_the_menu_shows_what_a_save_did(self):
        before = self.written(f"[paths]\nGamePath = {quoted(self.game)}\nGamePath = 'twice'\n")
        self.manifest.write_text("", encoding="utf-8")
        answers = f"1\n1\n{native_path(self.documents)}\n{native_path(self.game)}\nn\nq\n"
        status, output = self.start_offline(answers)
        self.assertEqual(status, 0)
        config = native_path(self.world.config)
        self.assertIn(warning(f"{config} could not be read; it was kept as "
                              f"{native_path(self.kept)}."), plain(output))
        self.assertIn(plain(success("Paths saved!")), plain(output))
        self.assertEqual(self.kept.read_text(encoding="utf-8"), before)
        settings = tomllib.loads(self.world.config.read_text(encoding="utf-8"))
        self.assertEqual(settings["paths"], {"ManifestPath": native_path(self.manifest),
                                             "GamePath": native_path(self.game),
                                             "ModLoaderPath": ""})
