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
        return self.settings().get("mods", {}).get("SwitchedOffFolders", [])

    def test_a_switched_off_mod_stays_off_when_another_is_installed(self):
        self.world.write_config(manifest=str(self.manifest), game=str(self.game),
                                mods='InstallTo = "Content"\n')
        status, out, _ = self.command("disable", "alpha")
        self.assertEqual((status, out), (0, plain(success("Switched off Alpha")) + REBUILT))
        self.assertEqual(self.manifest_entries(),
                         {"Core": True, "AlphaMod": False, "BetaMod": True})
        # The paths and the other setting are kept; the list holds the mod's folder.
        settings = self.settings()
        self.assertEqual(settings["paths"]["GamePath"], native_path(self.game))
        self.assertEqual(settings["paths"]["ManifestPath"], native_path(self.manifest))
        self.assertEqual(settings["mods"], {"SwitchedOffFolders": ["AlphaMod"],
                                            "InstallTo": "Content"})

        archive = self.archive("gamma.zip", "GammaMod", "Gamma")
        status, out, _ = self.command("install", "--no", archive)
        self.assertEqual((status, out),
                         (0, plain(success("Installed gamma.zip")) + REBUILT + NO_MISSING))
        self.assertEqual(self.manifest_entries(),
                         {"Core": True, "AlphaMod": False, "BetaMod": True, "GammaMod": True})
        self.assertEqual(self.switched_off(), ["AlphaMod"])

        status, out, _ = self.command("list")
        self.assertEqual(status, 0)
        self.assertEqual(sorted(out.splitlines()),
                         ["Alpha (AlphaMod): disabled", "Beta (BetaMod): enabled",
                          "Core (Core): enabled", "Gamma (GammaMod): enabled"])

        # Switched on by its folder name in another letter case; the emptied list leaves its key
        # out again.
        status, out, _ = self.command("enable", "ALPHAMOD")
        self.assertEqual((status, out), (0, plain(success("Switched on Alpha")) + REBUILT))
        self.assertEqual(self.manifest_entries(),
                         {"Core": True, "AlphaMod": True, "BetaMod": True, "GammaMod": True})
        self.assertEqual(self.settings()["mods"], {"InstallTo": "Content"})

    def test_the_list_decides_what_list_shows_before_the_next_rebuild(self):
        self.world.write_config(manifest=str(self.manifest), game=str(self.game),
                                mods='SwitchedOffFolders = ["BetaMod"]\n')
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

        # A mod named twice, by name and by folder, is switched and reported once; so is a name
        # that names nothing.
        status, out, _ = self.command("disable", "Beta", "beta", "BETAMOD", "Gone", "Gone")
        self.assertEqual((status, out), (1, plain(success("Switched off Beta"))
                                         + plain(error("Failed to switch off Gone: no installed "
                                                       "mod has that name")) + REBUILT))
        self.assertEqual(self.switched_off(), ["BetaMod"])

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
        self.assertEqual(self.switched_off(), ["AlphaMod"])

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
        self.assertEqual(self.switched_off(), ["BetaMod"])

        self.manifest.write_text('[[mods]]\nid = "AlphaMod"\nenabled = false\n', encoding="utf-8")
        status, out, _ = self.command("disable", "AlphaMod")
        self.assertEqual((status, out), (0, plain(info("Alpha is already switched off.")) + REBUILT))
        self.assertEqual(self.switched_off(), ["BetaMod", "AlphaMod"])
        self.assertEqual(self.manifest_entries(),
                         {"Core": True, "AlphaMod": False, "BetaMod": False})

    def test_a_failed_rebuild_fails_the_command(self):
        previous = '[[mods]]\nid = "AlphaMod"\nenabled = true\n'
        self.manifest.write_text(previous, encoding="utf-8")
        backup = self.manifest.with_name("manifest.toml.bak")
        backup.mkdir()
        status, out, _ = self.command("disable", "Alpha")
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith(plain(success("Switched off Alpha")) + plain(error(
            f"Failed to back up manifest {native_path(self.manifest)} to {native_path(backup)}: "))
            [:-1]), out)
        self.assertEqual(len(out.splitlines()), 2, out)
        self.assertEqual(self.manifest.read_text(encoding="utf-8"), previous)
        # The choice itself is stored, and the next rebuild writes it.
        self.assertEqual(self.switched_off(), ["AlphaMod"])

        backup.rmdir()
        self.manifest.chmod(0o444)
        self.addCleanup(self.manifest.chmod, 0o644)
        failed_write = plain(error(f"Failed to write manifest {native_path(self.manifest)}: "))[:-1]
        for args, done in [(("enable", "alpha"), success("Switched on Alpha")),
                           (("remove", "BetaMod"), success("Deleted Beta"))]:
            with self.subTest(args=args):
                status, out, _ = self.command(*args)
                self.assertEqual(status, 1)
                self.assertTrue(out.startswith(plain(done) + failed_write), out)
                self.assertEqual(self.manifest.read_text(encoding="utf-8"), previous)

    def test_the_manifest_is_read_as_the_game_reads_it(self):
        # No `enabled` means enabled, one that is not a boolean is reported once and means
        # enabled, and the core is always enabled.
        self.manifest.write_text('[[mods]]\nid = "Core"\nenabled = false\n\n'
                                 '[[mods]]\nid = "AlphaMod"\n\n'
                                 '[[mods]]\nid = "BetaMod"\nenabled = "false"\n', encoding="utf-8")
        odd = plain(warning("The manifest's entry for BetaMod has an 'enabled' that is not true or "
                            "false (found str); it counts as enabled."))
        status, out, _ = self.command("list")
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith(odd), out)
        self.assertEqual(sorted(out[len(odd):].splitlines()),
                         ["Alpha (AlphaMod): enabled", "Beta (BetaMod): enabled",
                          "Core (Core): enabled"])
        status, out, err = self.command("list", "--json")
        self.assertEqual((status, err), (0, odd))
        self.assertEqual({mod["folder"]: mod["enabled"] for mod in json.loads(out)["mods"]},
                         {"Core": True, "AlphaMod": True, "BetaMod": True})

        # The rebuild reads it the same way: nothing is taken over as switched off.
        status, out, _ = self.command("enable", "Beta")
        self.assertEqual((status, out), (0, odd + plain(info("Beta is already switched on."))
                                         + REBUILT))
        self.assertEqual(self.manifest_entries(), {"Core": True, "AlphaMod": True, "BetaMod": True})
        self.assertEqual(self.switched_off(), [])

    def test_removal_drops_the_folder_and_an_older_name_waits_for_its_mod(self):
        # A list of an older version holds names; the first run that rebuilds stores them as
        # folders, and one whose mod is not installed stays a name.
        self.world.write_config(manifest=str(self.manifest), game=str(self.game),
                                mods='SwitchedOff = ["Gone", "alpha", "BETA"]\n')
        status, out, _ = self.command("remove", "Alpha")
        self.assertEqual((status, out), (0, plain(warning(
            "'Gone' on the switched-off list names no installed mod; it is kept as it is and "
            "switches nothing off.")) + plain(success("Deleted Alpha")) + REBUILT))
        self.assertEqual(self.settings()["mods"], {"SwitchedOffFolders": ["BetaMod"],
                                                   "SwitchedOff": ["Gone"]})
        self.assertEqual(self.manifest_entries(), {"Core": True, "BetaMod": False})

        # A mod on the list that comes back is off again; one removed before comes back on.
        status, out, _ = self.command("install", "--no", self.archive("gone.zip", "GoneMod", "Gone"),
                                      self.archive("alpha.zip", "AlphaMod", "Alpha"))
        self.assertEqual(status, 0, out)
        self.assertEqual(self.manifest_entries(),
                         {"Core": True, "BetaMod": False, "GoneMod": False, "AlphaMod": True})
        self.assertEqual(self.settings()["mods"], {"SwitchedOffFolders": ["BetaMod", "GoneMod"]})


class SharedNamesTest(CommandLineTestCase):
    """Mods known by the same name, and a name that is another mod's folder name: switching one
    never touches another."""

    def setUp(self):
        super().setUp()
        self.add_mod("PrismaA", "Prisma")
        self.add_mod("PrismaB", "Prisma")
        self.add_mod("Alpha", "Beta")   # named as the next one's folder
        self.add_mod("Beta", "Gamma")
        self.prismas = ", ".join(name for name in listdir(self.content) if name.startswith("Prisma"))

    def switches(self):
        status, out, err = self.command("list", "--json")
        self.assertEqual(status, 0, err)
        return {mod["folder"]: mod["enabled"] for mod in json.loads(out)["mods"]}

    def test_a_name_two_mods_share_is_refused_and_a_folder_name_picks_one(self):
        for verb in ("disable", "enable", "remove"):
            with self.subTest(verb=verb):
                status, out, _ = self.command(verb, "prisma")
                action = {"disable": "switch off", "enable": "switch on", "remove": "delete"}[verb]
                self.assertEqual((status, out), (1, plain(error(
                    f"Failed to {action} prisma: several mods have that name, in the folders "
                    f"{self.prismas}"))))
        self.assertFalse(self.manifest.exists())

        status, out, _ = self.command("disable", "PrismaB")
        self.assertEqual((status, out), (0, plain(success("Switched off Prisma")) + REBUILT))
        self.assertEqual(self.manifest_entries(), {"Core": True, "PrismaA": True, "PrismaB": False,
                                                   "Alpha": True, "Beta": True})
        self.assertEqual(self.switches(), {"Core": True, "PrismaA": True, "PrismaB": False,
                                           "Alpha": True, "Beta": True})

        # A folder name wins over a name: "Beta" is the folder Beta, never the mod named Beta.
        status, out, _ = self.command("disable", "Alpha")
        self.assertEqual((status, out), (0, plain(success("Switched off Beta")) + REBUILT))
        status, out, _ = self.command("disable", "Beta")
        self.assertEqual((status, out), (0, plain(success("Switched off Gamma")) + REBUILT))
        status, out, _ = self.command("enable", "Alpha")
        self.assertEqual((status, out), (0, plain(success("Switched on Beta")) + REBUILT))
        self.assertEqual(self.manifest_entries(), {"Core": True, "PrismaA": True, "PrismaB": False,
                                                   "Alpha": True, "Beta": False})
        settings = tomllib.loads(self.world.config.read_text(encoding="utf-8"))
        self.assertEqual(settings["mods"], {"SwitchedOffFolders": ["PrismaB", "Beta"]})

        status, out, _ = self.command("remove", "prismab")
        self.assertEqual((status, out), (0, plain(success("Deleted Prisma")) + REBUILT))
        self.assertTrue((self.content / "PrismaA").is_dir())

    def test_an_older_list_of_names_becomes_folders(self):
        # "Beta" named the mod in the folder Alpha; "Prisma" names two mods, so it stays a name
        # and switches neither off.
        self.world.write_config(manifest=str(self.manifest), game=str(self.game),
                                mods='SwitchedOff = ["Beta", "Prisma"]\n')
        shared = plain(warning(f"'Prisma' on the switched-off list names several mods (in the "
                               f"folders {self.prismas}); it is kept as it is and switches none of "
                               "them off."))
        before = self.world.config.read_bytes()
        status, out, err = self.command("list")
        self.assertEqual(status, 0)
        self.assertEqual(sorted(out.splitlines()),
                         sorted(["Core (Core): not in manifest", "Prisma (PrismaA): not in manifest",
                                 "Prisma (PrismaB): not in manifest", "Beta (Alpha): disabled",
                                 "Gamma (Beta): not in manifest", shared.strip("\n")]))
        # list only reads: the settings keep the older list.
        self.assertEqual(self.world.config.read_bytes(), before)

        status, out, _ = self.command("enable", "Gamma")
        self.assertEqual((status, out), (0, shared + plain(info("Gamma is already switched on."))
                                         + REBUILT))
        self.assertEqual(self.manifest_entries(), {"Core": True, "PrismaA": True, "PrismaB": True,
                                                   "Alpha": False, "Beta": True})
        settings = tomllib.loads(self.world.config.read_text(encoding="utf-8"))
        self.assertEqual(settings["mods"], {"SwitchedOffFolders": ["Alpha"],
                                            "SwitchedOff": ["Prisma"]})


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
        self.assertEqual(settings["mods"], {"SwitchedOffFolders": ["AlphaMod"]})

    def test_with_only_the_core_mod_nothing_is_listed(self):
        (self.content / "AlphaMod" / "mod.toml").unlink()
        (self.mods / "PurrlinePrisma" / "mod.toml").unlink()
        output = self.run_menu("7\nq\n")
        self.assertEqual(output, MENU + error("No installed mods found.") + MENU)


if __name__ == "__main__":
    unittest.main()
