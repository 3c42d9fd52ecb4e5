"""Switching mods off and on without removing them: the list in the settings file, the manifest
written from it, what a hand-edited manifest switched off, the backup of the replaced manifest,
the menu choice and the enable and disable commands."""

import json
import tomllib
import unittest

from harness import (MENU, RESET, YELLOW, block, error, heading, info, listdir, native_path,
                     success)
from test_command_line import NO_MISSING, REBUILT, CommandLineTestCase, plain
from test_mods import ModsTestCase, mod_zip, toml_string

PROMPT = "Enter number to switch on or off, or 'q' to quit: "
COLOURED_REBUILT = success("manifest.toml rebuilt.")


def warning(message):
    return f"{YELLOW}  WARN  : {message}{RESET}\n"


def kept(name):
    return plain(info(f"Kept '{name}' switched off as the manifest had it."))


class SwitchCommandsTest(CommandLineTestCase):
    """Alpha and Beta installed in Content beside the core mod."""

    def setUp(self):
        super().setUp()
        self.add_mod("AlphaMod", "Alpha")
        self.add_mod("BetaMod", "Beta")

    def settings(self):
        return tomllib.loads(self.world.config.read_text(encoding="utf-8"))

    def switched_off(self):
        return self.settings().get("mods", {}).get("SwitchedOff", [])

    def test_a_switched_off_mod_stays_off_when_another_is_installed(self):
        self.world.write_config(manifest=str(self.manifest), game=str(self.game),
                                mods='InstallTo = "Content"\n')
        status, out, _ = self.command("disable", "alpha")
        self.assertEqual((status, out), (0, plain(success("Switched off Alpha")) + REBUILT))
        self.assertEqual(self.manifest_entries(),
                         {"Core": True, "AlphaMod": False, "BetaMod": True})
        # The paths are kept; the list holds the name as the mod gives it.
        settings = self.settings()
        self.assertEqual(settings["paths"]["GamePath"], native_path(self.game))
        self.assertEqual(settings["paths"]["ManifestPath"], native_path(self.manifest))
        self.assertEqual(settings["mods"], {"SwitchedOff": ["Alpha"]})

        archive = self.archive("gamma.zip", "GammaMod", "Gamma")
        status, out, _ = self.command("install", "--no", archive)
        self.assertEqual((status, out),
                         (0, plain(success("Installed gamma.zip")) + REBUILT + NO_MISSING))
        self.assertEqual(self.manifest_entries(),
                         {"Core": True, "AlphaMod": False, "BetaMod": True, "GammaMod": True})
        self.assertEqual(self.switched_off(), ["Alpha"])

        status, out, _ = self.command("list")
        self.assertEqual(status, 0)
        self.assertEqual(sorted(out.splitlines()),
                         ["Alpha (AlphaMod): disabled", "Beta (BetaMod): enabled",
                          "Core (Core): enabled", "Gamma (GammaMod): enabled"])

        # Switched on by its folder name; the emptied list leaves the table out again.
        status, out, _ = self.command("enable", "ALPHAMOD")
        self.assertEqual((status, out), (0, plain(success("Switched on Alpha")) + REBUILT))
        self.assertEqual(self.manifest_entries(),
                         {"Core": True, "AlphaMod": True, "BetaMod": True, "GammaMod": True})
        self.assertNotIn("[mods]", self.world.config.read_text(encoding="utf-8"))

    def test_the_list_decides_what_list_shows_before_the_next_rebuild(self):
        self.world.write_config(manifest=str(self.manifest), game=str(self.game),
                                mods='SwitchedOff = ["beta"]\n')
        self.manifest.write_text('[[mods]]\nid = "Core"\nenabled = true\n\n'
                                 '[[mods]]\nid = "BetaMod"\nenabled = true\n', encoding="utf-8")
        status, out, err = self.command("list", "--json")
        self.assertEqual(status, 0, err)
        mods = json.loads(out)["mods"]
        self.assertEqual(sorted((m["folder"], m["enabled"]) for m in mods),
                         [("AlphaMod", None), ("BetaMod", False), ("Core", True)])

    def test_errors_and_what_is_already_so(self):
        # A settings file without the [mods] table, as older versions wrote it, stays as it is
        # while nothing is switched off.
        old_settings = self.world.config.read_bytes()
        self.assertNotIn(b"[mods]", old_settings)
        status, out, _ = self.command("disable", "Core", "Nothing")
        self.assertEqual(status, 1)
        self.assertEqual(out, plain(error("Failed to switch off Core: it is the game's own content"))
                         + plain(error("Failed to switch off Nothing: no installed mod has that "
                                       "name")))
        # Nothing found, nothing rebuilt or stored.
        self.assertFalse(self.manifest.exists())
        self.assertEqual(self.switched_off(), [])

        status, out, _ = self.command("enable", "Beta", "Nothing")
        self.assertEqual(status, 1)
        self.assertEqual(out, plain(info("Beta is already switched on."))
                         + plain(error("Failed to switch on Nothing: no installed mod has that "
                                       "name")) + REBUILT)
        self.assertEqual(self.world.config.read_bytes(), old_settings)

        status, out, _ = self.command("disable", "Beta", "beta")
        self.assertEqual((status, out), (0, plain(success("Switched off Beta"))
                                         + plain(info("Beta is already switched off.")) + REBUILT))
        self.assertEqual(self.switched_off(), ["Beta"])

        for args in [("disable",), ("enable",), ("enable", "--all")]:
            with self.subTest(args=args):
                status, out, err = self.command(*args)
                self.assertEqual((status, out), (2, ""))
                self.assertIn("Usage: Ferrowind", err)
        status, out, _ = self.command("--help")
        self.assertIn("  disable NAME...  ", out)

    def test_a_manifest_edited_by_hand_is_kept_and_backed_up(self):
        previous = ('# mine\n[[mods]]\nid = "Core"\nenabled = false\n\n'
                    '[[mods]]\nid = "alphamod"\nenabled = false\n\n'
                    '[[mods]]\nid = "BetaMod"\nenabled = true\n')
        self.manifest.write_text(previous, encoding="utf-8")
        archive = self.archive("gamma.zip", "GammaMod", "Gamma")

        status, out, _ = self.command("install", "--no", archive)

        self.assertEqual((status, out), (0, plain(success("Installed gamma.zip")) + kept("Alpha")
                                         + REBUILT + NO_MISSING))
        self.assertEqual(self.manifest_entries(),
                         {"Core": True, "AlphaMod": False, "BetaMod": True, "GammaMod": True})
        backup = self.manifest.with_name("manifest.toml.bak")
        self.assertEqual(backup.read_bytes(), previous.encode("utf-8"))
        self.assertEqual(self.switched_off(), ["Alpha"])

        # Once it is on the list nothing is taken over again; the backup follows the manifest.
        rebuilt = self.manifest.read_bytes()
        status, out, _ = self.command("remove", "Beta")
        self.assertEqual((status, out), (0, plain(success("Deleted Beta")) + REBUILT))
        self.assertEqual(backup.read_bytes(), rebuilt)
        self.assertEqual(sorted(listdir(self.documents)), ["manifest.toml", "manifest.toml.bak"])

    def test_a_manifest_that_is_no_toml_is_backed_up_and_rebuilt(self):
        previous = '[[mods]\nid = "AlphaMod"\nenabled = false\n'
        self.manifest.write_text(previous, encoding="utf-8")

        status, out, _ = self.command("enable", "Alpha")

        backup = self.manifest.with_name("manifest.toml.bak")
        lines = out.splitlines(keepends=True)
        self.assertEqual(status, 0)
        self.assertEqual(lines[0], plain(info("Alpha is already switched on.")))
        self.assertTrue(lines[1].startswith(plain(warning(
            f"Failed to read the switched-off mods of manifest {native_path(self.manifest)}: "))[:-1]),
            lines[1])
        self.assertTrue(lines[1].endswith(
            f". Its old content is kept in {native_path(backup)}.\n"), lines[1])
        self.assertEqual(lines[2:], [REBUILT])
        self.assertEqual(backup.read_bytes(), previous.encode("utf-8"))
        self.assertEqual(self.manifest_entries(), {"Core": True, "AlphaMod": True, "BetaMod": True})
        self.assertEqual(self.switched_off(), [])

    def test_the_commands_start_from_what_the_manifest_switched_off(self):
        self.manifest.write_text('[[mods]]\nid = "AlphaMod"\nenabled = false\n\n'
                                 '[[mods]]\nid = "BetaMod"\nenabled = false\n', encoding="utf-8")
        status, out, _ = self.command("enable", "alpha")
        self.assertEqual((status, out), (0, plain(success("Switched on Alpha")) + kept("Beta")
                                         + REBUILT))
        self.assertEqual(self.manifest_entries(),
                         {"Core": True, "AlphaMod": True, "BetaMod": False})
        self.assertEqual(self.switched_off(), ["Beta"])

        self.manifest.write_text('[[mods]]\nid = "AlphaMod"\nenabled = false\n', encoding="utf-8")
        status, out, _ = self.command("disable", "AlphaMod")
        self.assertEqual((status, out), (0, plain(info("Alpha is already switched off.")) + REBUILT))
        self.assertEqual(self.switched_off(), ["Beta", "Alpha"])
        self.assertEqual(self.manifest_entries(),
                         {"Core": True, "AlphaMod": False, "BetaMod": False})

    def test_removal_drops_the_name_and_a_missing_mod_keeps_its_place(self):
        self.world.write_config(manifest=str(self.manifest), game=str(self.game),
                                mods='SwitchedOff = ["Gone", "alpha", "BETA"]\n')
        status, out, _ = self.command("remove", "Alpha")
        self.assertEqual((status, out), (0, plain(success("Deleted Alpha")) + REBUILT))
        self.assertEqual(self.switched_off(), ["Gone", "BETA"])
        self.assertEqual(self.manifest_entries(), {"Core": True, "BetaMod": False})

        # A mod on the list that comes back is off again; one removed before comes back on.
        status, out, _ = self.command("install", "--no", self.archive("gone.zip", "GoneMod", "Gone"),
                                      self.archive("alpha.zip", "AlphaMod", "Alpha"))
        self.assertEqual(status, 0, out)
        self.assertEqual(self.manifest_entries(),
                         {"Core": True, "BetaMod": False, "GoneMod": False, "AlphaMod": True})


class SwitchMenuTest(ModsTestCase):
    """Menu choice 7 over a mod in Content and one in the mods folder beside the manifest."""

    def setUp(self):
        super().setUp()
        self.add_mod("AlphaMod", "Alpha")
        self.mods = self.manifest.parent / "mods"
        (self.mods / "PurrlinePrisma").mkdir(parents=True)
        (self.mods / "PurrlinePrisma" / "mod.toml").write_text(
            f"name = {toml_string('Prisma by Purrline Rocketworks')}", encoding="utf-8")

    def listing(self, alpha, prisma):
        prisma_folder = native_path(self.mods / "PurrlinePrisma")
        return heading("Installed Mods") + block(
            [("1", f"Alpha (AlphaMod): {alpha}"),
             ("2", f"Prisma by Purrline Rocketworks ({prisma_folder}): {prisma}")]) + PROMPT

    def test_switching_off_and_on_from_the_menu(self):
        output = self.run_menu("7\n2\nx\n1\n2\nq\nq\n")

        self.assertEqual(
            output,
            MENU + self.listing("enabled", "enabled")
            + success("Switched off Prisma by Purrline Rocketworks") + COLOURED_REBUILT
            + self.listing("enabled", "disabled") + error("Invalid choice.")
            + self.listing("enabled", "disabled")
            + success("Switched off Alpha") + COLOURED_REBUILT + self.listing("disabled", "disabled")
            + success("Switched on Prisma by Purrline Rocketworks") + COLOURED_REBUILT
            + self.listing("disabled", "enabled") + MENU)
        document = tomllib.loads(self.manifest.read_text(encoding="utf-8"))
        self.assertEqual({entry["id"]: entry["enabled"] for entry in document["mods"]},
                         {"Core": True, "AlphaMod": False, "PurrlinePrisma": True})
        settings = tomllib.loads(self.world.config.read_text(encoding="utf-8"))
        self.assertEqual(settings["mods"], {"SwitchedOff": ["Alpha"]})

    def test_with_only_the_core_mod_nothing_is_listed(self):
        (self.content / "AlphaMod" / "mod.toml").unlink()
        (self.mods / "PurrlinePrisma" / "mod.toml").unlink()
        output = self.run_menu("7\nq\n")
        self.assertEqual(output, MENU + error("No installed mods found.") + MENU)


if __name__ == "__main__":
    unittest.main()
