"""Start-up, the main menu, the settings file and the game launch, through the real manager."""

import time
import unittest

from harness import (
    MENU,
    ManagerTestCase,
    error,
    info,
    native,
    native_path,
    write_recorder,
)

DEFAULT_CONFIG = '[paths]\nManifestPath = ""\nGamePath = ""\nModLoaderPath = ""'


def fake_program(path, marker):
    """A stand-in for the game or a loader: records its working folder and arguments."""
    write_recorder(path, marker, "%CWD%\n%ARGC%\n", wait=2)


def wait_for(path, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists() and path.read_text().count("\n") >= 2:
            return path.read_text()
        time.sleep(0.05)
    raise AssertionError(f"{path} was never written")


class FirstStart(ManagerTestCase):
    def test_first_start_creates_settings_and_staging_folder(self):
        status, rest = self.start_offline("q\n")
        self.assertEqual(status, 0)
        self.assertEqual(rest, MENU)
        self.assertEqual(self.world.config.read_bytes(), native(DEFAULT_CONFIG))
        self.assertTrue(self.world.mod_setup.is_dir())
        self.assertEqual(list(self.world.mod_setup.iterdir()), [])

    def test_second_start_leaves_own_files_untouched(self):
        self.world.config.write_bytes(b"[paths]\nGamePath = 'kept'\n")
        self.world.mod_setup.mkdir()
        (self.world.mod_setup / "a.zip").write_bytes(b"staged")
        status, rest = self.start_offline("Q\n")
        self.assertEqual((status, rest), (0, MENU))
        self.assertEqual(self.world.config.read_bytes(), b"[paths]\nGamePath = 'kept'\n")
        self.assertEqual((self.world.mod_setup / "a.zip").read_bytes(), b"staged")


class Menu(ManagerTestCase):
    def test_answers_are_taken_exactly_as_typed(self):
        status, rest = self.start_offline("2 \n 1\nquit\n\nq\n")
        self.assertEqual(status, 0)
        self.assertEqual(rest, (MENU + error("Invalid choice.")) * 4 + MENU)

    def test_end_of_input_ends_the_manager_cleanly(self):
        for stdin in ("", "7\n", "1\n"):
            with self.subTest(stdin=stdin):
                result = self.world.run_manager(stdin, timeout=20)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn(b"Traceback", result.stderr)

    def test_choices_on_the_game_need_a_game_folder(self):
        for choice in ("2", "3", "5", "6"):
            with self.subTest(choice=choice):
                status, rest = self.start_offline(f"{choice}\nq\n")
                self.assertEqual(status, 0)
                self.assertEqual(rest, MENU + error("Game path not set.") + MENU)


class Settings(ManagerTestCase):
    def test_damaged_settings_are_reported_then_game_path_missing(self):
        cases = {
            "not TOML": b"[paths\nGamePath = ",
            "paths not a table": b'paths = "C:/Games"\n',
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.world.config.write_bytes(text)
                status, rest = self.start_offline("6\nq\n")
                self.assertEqual(status, 0)
                self.assertTrue(rest.startswith(MENU + error("Error reading config: ")[:-5]), rest)
                self.assertTrue(rest.endswith(error("Game path not set.") + MENU), rest)
                self.assertEqual(self.world.config.read_bytes(), text)

    def test_settings_without_paths_table_load_silently(self):
        self.world.config.write_bytes(b"[other]\nkey = 1\n")
        status, rest = self.start_offline("5\nq\n")
        self.assertEqual((status, rest), (0, MENU + error("Game path not set.") + MENU))


class Launch(ManagerTestCase):
    def setUp(self):
        super().setUp()
        self.game = self.world.root / "Games" / "Kitten Space Agency"
        self.loader = self.world.root / "Loader"
        self.marker = self.world.root / "started.txt"

    def launch(self):
        start = time.monotonic()
        status, rest = self.start_offline("5\nq\n")
        # The fake programs sleep: the manager must not wait for them.
        self.assertLess(time.monotonic() - start, 10)
        self.assertEqual(status, 0)
        return rest

    def test_game_started_directly_without_loader(self):
        fake_program(self.game / "KSA.exe", self.marker)
        self.world.write_config(game=str(self.game))
        rest = self.launch()
        exe = self.game / "KSA.exe"
        self.assertEqual(rest, MENU + info(f"Launching game directly: {native_path(exe)}") + MENU)
        self.assertEqual(wait_for(self.marker), f"{self.game}\n0\n")

    def test_loader_preferred_in_candidate_order(self):
        fake_program(self.game / "KSA.exe", self.world.root / "game-started.txt")
        fake_program(self.loader / "Ksaloader.exe", self.world.root / "ksaloader-started.txt")
        fake_program(self.loader / "StarMap.exe", self.marker)
        self.world.write_config(game=str(self.game), loader=str(self.loader))
        rest = self.launch()
        exe = self.loader / "StarMap.exe"
        self.assertEqual(rest, MENU + info(f"Launching game via Mod Loader: {native_path(exe)}") + MENU)
        self.assertEqual(wait_for(self.marker), f"{self.loader}\n0\n")
        time.sleep(0.3)
        self.assertFalse((self.world.root / "game-started.txt").exists())
        self.assertFalse((self.world.root / "ksaloader-started.txt").exists())

    def test_second_loader_name_used_when_first_is_missing(self):
        fake_program(self.loader / "Ksaloader.exe", self.marker)
        self.world.write_config(game=str(self.game), loader=str(self.loader))
        rest = self.launch()
        exe = self.loader / "Ksaloader.exe"
        self.assertEqual(rest, MENU + info(f"Launching game via Mod Loader: {native_path(exe)}") + MENU)
        self.assertEqual(wait_for(self.marker), f"{self.loader}\n0\n")

    def test_loader_folder_without_loader_falls_back_to_game(self):
        self.loader.mkdir()
        fake_program(self.game / "KSA.exe", self.marker)
        self.world.write_config(game=str(self.game), loader=str(self.loader))
        rest = self.launch()
        self.assertEqual(rest, MENU + info(f"Launching game directly: {native_path(self.game / 'KSA.exe')}") + MENU)
        wait_for(self.marker)

    def test_nothing_to_start_prints_the_tried_block(self):
        self.game.mkdir(parents=True)
        self.world.write_config(game=str(self.game), loader=str(self.loader))
        rest = self.launch()
        exe = self.game / "KSA.exe"
        self.assertEqual(
            rest,
            MENU
            + error("Could not find game executable or mod loader.")
            + info(f"Tried:\n  Mod Loader: [mod loader disabled]\n  Game EXE: {native_path(exe)}")
            + MENU,
        )

    def test_program_that_cannot_start_is_reported(self):
        self.game.mkdir(parents=True)
        (self.game / "KSA.exe").write_text("not executable")
        self.world.write_config(game=str(self.game))
        rest = self.launch()
        exe = self.game / "KSA.exe"
        self.assertTrue(rest.startswith(MENU + info(f"Launching game directly: {native_path(exe)}")), rest)
        self.assertIn(error(f"Failed to start {native_path(exe)}: ")[:-5], rest)
        self.assertTrue(rest.endswith(MENU))


if __name__ == "__main__":
    unittest.main()
