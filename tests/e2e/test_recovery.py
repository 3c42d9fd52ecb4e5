"""Recovery that never makes things worse, through the real programs: a work folder whose journal
leads out of the mods folder, or is garbage, is renamed aside untouched and installs work at once;
commands finish an interrupted install before they change anything; and a mod the player removed
after the kill is not brought back, nor does it block later installs.

The interrupted installs are laid out as a kill leaves them (the journal written, some entries
moved), so that each case meets exactly the state it is about; test_interrupted kills real runs
at random moments."""

import re
import shutil
import unittest

from harness import (APPLIER, MANAGER, SEP, STARTUP_HEAD, World, from_native, info, native_path,
                     success)
from test_applier import applier_lines, write_fake_manager, wait_for_record
from test_command_line import NO_MISSING, REBUILT, CommandLineTestCase, plain

YELLOW = "\x1b[93m"
RESET = "\x1b[0m"
STAMP = r"\d{8}-\d{6}"
# The start-up lines before its first step.
CHECKING = info("Checking required folders and config files...")
BANNER = STARTUP_HEAD.split(CHECKING)[0]


def warning(message):
    return f"{YELLOW}  WARN  : {message}{RESET}\n"


def lay_out_work(work, journal, files=(), undoing=False):
    """A work folder as a killed run leaves it: `files` are (path inside it, bytes) pairs."""
    (work / "staging").mkdir(parents=True)
    (work / "aside").mkdir()
    for path, data in files:
        (work / path).parent.mkdir(parents=True, exist_ok=True)
        (work / path).write_bytes(data)
    (work / "journal").write_bytes(journal)
    if undoing:
        (work / "undoing").write_bytes(b"")


def snapshot(root):
    """Every entry below root: folders as None, files with their bytes."""
    return {str(path.relative_to(root)): None if path.is_dir() else path.read_bytes()
            for path in sorted(root.rglob("*"))}


class RecoveryTestCase(CommandLineTestCase):
    """A game with the mod Big (to be updated) and a folder of the player's own beside Content."""

    def setUp(self):
        super().setUp()
        self.add_mod("Big", "Big")
        # Descriptors as the manifest rebuild leaves them, so that it rewrites none.
        for name in ("Core", "Big"):
            (self.content / name / "mod.toml").write_bytes(f'name = "{name}"'.encode())
        (self.content / "Big" / "data.bin").write_bytes(b"old data")
        self.precious = self.game / "Precious"
        self.precious.mkdir()
        (self.precious / "savegame.sav").write_bytes(b"the player's own")
        self.work = self.game / "Content.ferrowind-install"

    def damaged_warning(self, damage, colours=True):
        """The warning line for a damaged journal, as a pattern: the folder's name holds the date
        and time."""
        line = warning(f"Did not finish the interrupted install in {native_path(self.content)}: "
                       f"the journal is damaged: {damage}. Its work folder was renamed to "
                       f"{native_path(self.game)}{SEP}Content.ferrowind-install.damaged-STAMP, "
                       f"and nothing else was changed.")
        return re.escape(line if colours else plain(line)).replace("STAMP", STAMP)

    def set_aside_folder(self):
        """The one folder the damaged work folder was renamed to."""
        found = [p for p in self.game.iterdir() if p.name.startswith("Content.ferrowind-install.")]
        self.assertEqual(len(found), 1, found)
        self.assertRegex(found[0].name, r"^Content\.ferrowind-install\.damaged-" + STAMP + "$")
        return found[0]

    def lay_out_half_done_update(self, undoing=False):
        """The update of Big killed part way: its mod.toml moved aside and, when it was being
        undone, its new file already placed."""
        files = [("staging/Big/mod.toml", b'name = "Big"\nversion = 2\n')]
        if not undoing:
            files.append(("staging/Big/new.txt", b"new"))
        else:
            (self.content / "Big" / "new.txt").write_bytes(b"new")
        lay_out_work(self.work, b"staged change 1\nreplace\t0\tBig/mod.toml\nnew\t0\tBig/new.txt\n",
                     files, undoing)
        shutil.move(self.content / "Big" / "mod.toml", self.work / "aside" / "0")


class DamagedJournal(RecoveryTestCase):
    def test_a_journal_leading_out_of_content_is_set_aside_and_an_install_works_at_once(self):
        # A move "into" ../Precious: followed, it would put the work folder's Precious in place
        # of the player's folder and delete the player's with the work folder.
        journal = b"staged change 1\nreplace\t0\t../Precious\n"
        lay_out_work(self.work, journal, [("Precious/planted.txt", b"planted")])
        content_before = snapshot(self.content)
        precious_before = snapshot(self.precious)
        self.world.mod_setup.mkdir()
        (self.world.mod_setup / "fresh.zip").write_bytes(
            self.archive("fresh.zip", "Fresh", "Fresh").read_bytes())

        result = self.world.run_manager("2\nq\n")

        output = from_native(result.stdout)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(output, "^" + re.escape(BANNER) + self.damaged_warning(
            'line 2: "../Precious" is not a plain path below the target') + re.escape(CHECKING))
        self.assertIn(success("Installed fresh.zip"), output)

        self.assertEqual(snapshot(self.precious), precious_before)
        aside = self.set_aside_folder()
        self.assertEqual((aside / "journal").read_bytes(), journal)
        self.assertEqual((aside / "Precious" / "planted.txt").read_bytes(), b"planted")
        self.assertFalse(self.work.exists())
        # Content as it was, and the new mod.
        self.assertEqual({k: v for k, v in snapshot(self.content).items()
                          if not k.startswith("Fresh")}, content_before)
        self.assertTrue((self.content / "Fresh" / "mod.toml").is_file())

        # The next start has nothing left to finish.
        result = self.world.run_manager("q\n")
        self.assertTrue(from_native(result.stdout).startswith(STARTUP_HEAD), result.stdout)

    def test_a_garbage_journal_met_by_a_command_is_set_aside_and_the_command_installs(self):
        garbage = bytes(range(256)) * 4
        lay_out_work(self.work, garbage, [("staging/Big/mod.toml", b"garbage")])
        content_before = snapshot(self.content)
        archive = self.archive("fresh.zip", "Fresh", "Fresh")

        status, out, _ = self.command("install", "--no", archive)

        self.assertEqual(status, 0, out)
        self.assertRegex(out, "^" + self.damaged_warning("line 1: not the journal's first line",
                                                         colours=False)
                         + re.escape(plain(success("Installed fresh.zip")) + REBUILT + NO_MISSING)
                         + "$")
        self.assertEqual((self.set_aside_folder() / "journal").read_bytes(), garbage)
        self.assertFalse(self.work.exists())
        self.assertEqual({k: v for k, v in snapshot(self.content).items()
                          if not k.startswith("Fresh")}, content_before)


class InterruptedInstallMetByTheRunsAfterIt(RecoveryTestCase):
    def test_removing_the_mod_finishes_its_install_first_then_a_start_and_an_install_work(self):
        self.lay_out_half_done_update()

        status, out, _ = self.command("remove", "Big")

        self.assertEqual(status, 0, out)
        self.assertEqual(out, plain(info(f"Finished an interrupted install in "
                                          f"{native_path(self.content)} (2 entries)."))
                         + plain(success("Deleted Big")) + REBUILT)
        self.assertFalse((self.content / "Big").exists())
        self.assertFalse(self.work.exists())

        status, rest = self.start("q\n")
        self.assertEqual(status, 0)
        status, out, _ = self.command("install", "--no", self.archive("big.zip", "Big", "Big"))
        self.assertEqual(status, 0, out)
        self.assertEqual(out, plain(success("Installed big.zip")) + REBUILT + NO_MISSING)
        self.assertTrue((self.content / "Big" / "mod.toml").is_file())

    def test_a_mod_removed_by_hand_after_the_kill_is_not_brought_back(self):
        for undoing in (False, True):
            with self.subTest(undoing=undoing):
                self.lay_out_half_done_update(undoing)
                shutil.rmtree(self.content / "Big")
                where = native_path(self.content)

                result = self.world.run_manager("q\n")

                self.assertEqual(result.returncode, 0)
                if undoing:
                    # Only the old mod.toml was left to put back, into the folder that is gone.
                    lines = (info(f"Undid an interrupted install in {where}.")
                             + warning(f"Left 1 entry of the interrupted install in {where} as "
                                       f"found, as it changed after the interruption: "
                                       f"Big/mod.toml."))
                else:
                    lines = (info(f"Finished an interrupted install in {where} (2 entries).")
                             + warning(f"Left 2 entries of the interrupted install in {where} as "
                                       f"found, as they changed after the interruption: "
                                       f"Big/mod.toml, Big/new.txt."))
                self.assertTrue(from_native(result.stdout).startswith(
                    BANNER + lines + CHECKING),
                    from_native(result.stdout))
                self.assertFalse((self.content / "Big").exists())
                self.assertFalse(self.work.exists())

                status, out, _ = self.command("install", "--no",
                                              self.archive("big.zip", "Big", "Big"))
                self.assertEqual(status, 0, out)
                self.assertEqual(out, plain(success("Installed big.zip")) + REBUILT + NO_MISSING)
                self.assertEqual((self.content / "Big" / "mod.toml").read_bytes(), b'name = "Big"')
                shutil.rmtree(self.content / "Big")
                self.add_mod("Big", "Big")


class DamagedUpdateJournal(unittest.TestCase):
    """Swapwick's work folder inside the program folder, its journal leading out of it."""

    maxDiff = None
    JOURNAL = b"staged change 1\nreplace\t0\t../Precious\n"

    def setUp(self):
        self.world = World()
        self.addCleanup(self.world.close)
        self.precious = self.world.root / "Precious"
        self.precious.mkdir()
        (self.precious / "savegame.sav").write_bytes(b"the player's own")
        self.work = self.world.app / "swapwick-work"
        lay_out_work(self.work, self.JOURNAL, [("Precious/planted.txt", b"planted")])

    def set_aside_folder(self):
        found = [p for p in self.world.app.iterdir() if p.name.startswith("swapwick-work.")]
        self.assertEqual(len(found), 1, found)
        self.assertRegex(found[0].name, r"^swapwick-work\.damaged-" + STAMP + "$")
        self.assertEqual((found[0] / "journal").read_bytes(), self.JOURNAL)
        self.assertFalse(self.work.exists())
        self.assertEqual((self.precious / "savegame.sav").read_bytes(), b"the player's own")
        self.assertEqual(sorted(p.name for p in self.precious.iterdir()), ["savegame.sav"])
        return found[0]

    def damage_line(self, change):
        app = native_path(self.world.app)
        return re.escape(
            f"Did not finish the interrupted update of {change}: the journal is damaged: line 2: "
            f"\"../Precious\" is not a plain path below the target. Its work folder was renamed "
            f"to {app}{SEP}swapwick-work.damaged-STAMP, and nothing else was changed."
        ).replace("STAMP", STAMP)

    def test_the_manager_sets_it_aside_at_start(self):
        result = self.world.run_manager("q\n")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(from_native(result.stdout), "^" + re.escape(BANNER + YELLOW + "  WARN  : ")
                         + self.damage_line("Ferrowind") + re.escape(RESET + "\n" + CHECKING))
        self.set_aside_folder()

    def test_swapwick_sets_it_aside_and_applies_the_update(self):
        record = self.world.root / "manager-ran.txt"
        extract = self.world.temp / "ferrowind_update_extract"
        write_fake_manager(extract / MANAGER, record, "new")
        (extract / "data.txt").write_text("new data")
        cwd = self.world.root / "cwd"
        cwd.mkdir()

        result = self.world.run(APPLIER, args=[extract, self.world.app], cwd=cwd, timeout=90)

        self.assertEqual(result.returncode, 0)
        lines = applier_lines(extract, extract, self.world.app).split("Applying update...\n")
        self.assertRegex(from_native(result.stdout), "^" + re.escape(
            lines[0] + "Applying update...\nWarning: ") + self.damage_line(
                native_path(self.world.app)) + re.escape("\n" + lines[1]) + "$")
        self.set_aside_folder()
        self.assertEqual((self.world.app / "data.txt").read_text(), "new data")
        self.assertEqual(wait_for_record(record)[0], "new")


if __name__ == "__main__":
    unittest.main()
