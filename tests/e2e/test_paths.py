"""Path setup (menu 1), end to end: paths typed at the prompts, and the search of the usual
places and of the program folders, with the settings file written afterwards."""

import os
import subprocess
import time
import tomllib
import unittest

from harness import (
    LAUNCHER,
    MENU,
    SEP,
    UNDER_WINE,
    ManagerTestCase,
    error,
    heading,
    info,
    native,
    native_path,
    on_suite_wine_server,
    success,
    write_recorder,
)

DEFAULT_CONFIG = '[paths]\nManifestPath = ""\nGamePath = ""\nModLoaderPath = ""'

PATH_MENU = heading("Path Setup") + "1. Enter paths manually\n2. Auto-detect paths\nChoose option: "
MANIFEST_PROMPT = "Enter path to manifest (or cancel): "
GAME_PROMPT = "Enter game directory (or cancel): "
USE_LOADER = "Use mod loader? (y/n): "
LOADER_PROMPT = "Enter mod loader directory (or cancel): "
LOADER_QUESTION = "Mod loader (StarMap/Ksaloader) not found. Do you have it installed? (y/n): "
SAVED = success("Paths saved!")
NOT_THERE = error("Path does not exist.")
SEARCHING = heading("Attempting to find paths.")
NO_MANIFEST = error("Manifest.toml not found in common locations.")
DETECTION_FAILED = error("Auto-detection failed for required paths. Please enter manually.")
LOADER_LEFT_UNSET = info("Mod loader will be left unset (optional).")
LOADER_DETECTED = info("Mod loader auto-detected.")
NO_LOADER = info("Mod loader not found (optional).")


def put(path, data=b"x"):
    """A file at `path`, its folders created."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return path


def joined(*names):
    """Names joined the way the manager joins them."""
    return SEP.join(names)


class PathsTestCase(ManagerTestCase):
    def setUp(self):
        super().setUp()
        self.world.config.write_bytes(native(DEFAULT_CONFIG))

    def run_menu(self, answers, **kwargs):
        status, output = self.start_offline(answers, **kwargs)
        self.assertEqual(status, 0)
        return output

    def stored(self):
        """The three settings as the settings file holds them."""
        with open(self.world.config, "rb") as file:
            paths = tomllib.load(file)["paths"]
        return paths["ManifestPath"], paths["GamePath"], paths["ModLoaderPath"]

    def assert_nothing_saved(self):
        self.assertEqual(self.world.config.read_bytes(), native(DEFAULT_CONFIG))

    def game_search(self, folder):
        return info(f"Game not found in common locations, searching under {native_path(folder)}...")

    def loader_search(self, folder):
        return info(
            f"Mod loader not found in common locations, searching under {native_path(folder)}..."
        )


class ManualEntry(PathsTestCase):
    def setUp(self):
        super().setUp()
        root = self.world.root
        self.manifest_folder = root / "Documents" / "My Games" / "Kitten Space Agency"
        put(self.manifest_folder / "manifest.toml")
        self.game = root / "Games" / "Kitten Space Agency"
        put(self.game / "KSA.exe")
        self.loader = root / "Loader"
        put(self.loader / "Ksaloader.exe")

    def test_cancel_in_any_letter_case_at_each_prompt(self):
        output = self.run_menu("1\n1\ncancel\nCANCEL\nq\n")
        self.assertEqual(
            output,
            MENU + PATH_MENU + MANIFEST_PROMPT + GAME_PROMPT + error("Game path required.") + MENU,
        )
        self.assert_nothing_saved()

        output = self.run_menu(f"1\n1\nCancel\n{native_path(self.game)}\nY\ncAnCeL\nq\n")
        self.assertEqual(
            output,
            MENU + PATH_MENU + MANIFEST_PROMPT + GAME_PROMPT + USE_LOADER + LOADER_PROMPT
            + SAVED + MENU,
        )
        self.assertEqual(self.stored(), ("", native_path(self.game), ""))

    def test_refused_answers_ask_again(self):
        manifest = native_path(self.manifest_folder)
        empty = self.world.root / "Empty"
        empty.mkdir()
        answers = [
            "1", "1",
            # The manifest prompt: four answers that name nothing, a folder and a file without
            # the manifest, then the manifest's folder.
            f'"{manifest}"', "", " cancel", "cancel ",
            native_path(empty), native_path(self.manifest_folder / "manifest.toml"), manifest,
            # The game prompt, then the loader prompt.
            native_path(empty), native_path(self.game),
            "y", native_path(empty), native_path(self.game), native_path(self.loader),
            "q",
        ]
        output = self.run_menu("\n".join(answers) + "\n")
        self.assertEqual(
            output,
            MENU + PATH_MENU
            + (MANIFEST_PROMPT + NOT_THERE) * 4
            + (MANIFEST_PROMPT + error("Path missing required file(s): manifest.toml")) * 2
            + MANIFEST_PROMPT
            + GAME_PROMPT + error("Path missing required file(s): KSA.exe")
            + GAME_PROMPT + USE_LOADER
            + LOADER_PROMPT + error("Path missing required file(s): StarMap.exe, Ksaloader.exe")
            + LOADER_PROMPT + error("Path missing required file(s): StarMap.exe, Ksaloader.exe")
            + LOADER_PROMPT + SAVED + MENU,
        )
        self.assertEqual(
            self.stored(),
            (native_path(self.manifest_folder / "manifest.toml"), native_path(self.game),
             native_path(self.loader)),
        )

    def test_cancelled_manifest_prompt_saves_the_game_folder_and_an_empty_manifest(self):
        output = self.run_menu(f"1\n1\ncancel\n{native_path(self.game)}\nn\nq\n")
        self.assertEqual(
            output, MENU + PATH_MENU + MANIFEST_PROMPT + GAME_PROMPT + USE_LOADER + SAVED + MENU
        )
        self.assertEqual(self.stored(), ("", native_path(self.game), ""))

    def test_where_new_mods_go_is_asked_when_the_documents_mods_folder_exists(self):
        mods = self.manifest_folder / "mods"
        question = (f"Install new mods into {native_path(mods)} instead of the game's Content "
                    "folder? (y/n): ")
        entry = f"1\n1\n{native_path(self.manifest_folder)}\n{native_path(self.game)}\nn\n"
        # Switched-off mods are kept by a path setup.
        self.world.config.write_text('[paths]\n[mods]\nSwitchedOff = ["Old"]\n', encoding="utf-8")

        output = self.run_menu(entry + "q\n")
        self.assertEqual(output, MENU + PATH_MENU + MANIFEST_PROMPT + GAME_PROMPT + USE_LOADER
                         + SAVED + MENU)
        self.assertEqual(tomllib.loads(self.world.config.read_text("utf-8"))["mods"],
                         {"SwitchedOff": ["Old"]})

        mods.mkdir()
        for answer, stored in (("y", {"InstallTo": "Documents", "SwitchedOff": ["Old"]}),
                               ("n", {"SwitchedOff": ["Old"]})):
            output = self.run_menu(entry + f"{answer}\nq\n")
            self.assertEqual(output, MENU + PATH_MENU + MANIFEST_PROMPT + GAME_PROMPT + USE_LOADER
                             + question + SAVED + MENU)
            self.assertEqual(tomllib.loads(self.world.config.read_text("utf-8"))["mods"], stored)

    def test_any_answer_but_y_clears_a_stored_loader_folder(self):
        for answer in ("n", "yes", ""):
            with self.subTest(answer=answer):
                self.world.write_config(
                    manifest=str(self.manifest_folder / "manifest.toml"),
                    game=str(self.game),
                    loader=str(self.loader),
                )
                output = self.run_menu(
                    f"1\n1\n{native_path(self.manifest_folder)}\n{native_path(self.game)}\n"
                    f"{answer}\nq\n"
                )
                self.assertEqual(
                    output,
                    MENU + PATH_MENU + MANIFEST_PROMPT + GAME_PROMPT + USE_LOADER + SAVED + MENU,
                )
                self.assertEqual(
                    self.stored(),
                    (native_path(self.manifest_folder / "manifest.toml"),
                     native_path(self.game), ""),
                )

    def test_relative_answers_are_stored_absolute_and_normal(self):
        # The manager runs in its own folder, beside "Games" and "Documents".
        game = joined("..", "Games", ".", "Kitten Space Agency") + SEP + SEP
        manifest = joined("..", "Loader", "..", "Documents", "My Games", "Kitten Space Agency")
        self.run_menu(f"1\n1\n{manifest}\n{game}\ny\n{joined('..', 'Loader', '')}\nq\n")
        self.assertEqual(
            self.stored(),
            (native_path(self.manifest_folder / "manifest.toml"), native_path(self.game),
             native_path(self.loader)),
        )

    def test_paths_beyond_ascii_are_saved_and_loaded_back_unchanged(self):
        root = self.world.root / "Jos\u00e9 \u0418\u0433\u0440\u044b"
        manifest_folder = root / "\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b"
        put(manifest_folder / "manifest.toml")
        game = root / "Kitten Space Agency \U0001f680"
        record = self.world.root / "started.txt"
        write_recorder(game / "KSA.exe", record, "%CWD%")

        output = self.run_menu(
            f"1\n1\n{native_path(manifest_folder)}\n{native_path(game)}\nn\n5\nq\n"
        )

        self.assertEqual(
            output,
            MENU + PATH_MENU + MANIFEST_PROMPT + GAME_PROMPT + USE_LOADER + SAVED
            + MENU + info(f"Launching game directly: {native_path(game / 'KSA.exe')}") + MENU,
        )
        manifest = native_path(manifest_folder / "manifest.toml")
        self.assertEqual(self.stored(), (manifest, native_path(game), ""))
        text = self.world.config.read_bytes().decode("utf-8")
        self.assertIn('GamePath = "' + native_path(game).replace("\\", "\\\\") + '"', text)
        self.assertIn('ManifestPath = "' + manifest.replace("\\", "\\\\") + '"', text)
        # The game was started in the folder read back from the settings file.
        deadline = time.monotonic() + 10
        while not record.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(record.read_text(encoding="utf-8"), str(game))

    def test_unknown_option_saves_nothing(self):
        for answer in ("3", " 1", "2 ", ""):
            with self.subTest(answer=answer):
                output = self.run_menu(f"1\n{answer}\nq\n")
                self.assertEqual(output, MENU + PATH_MENU + error("Invalid choice.") + MENU)
                self.assert_nothing_saved()


class DetectionTestCase(PathsTestCase):
    def setUp(self):
        super().setUp()
        self.home = native_path(self.world.home)
        self.documents = joined(self.home, "Documents")
        self.pf = self.world.program_files
        self.pf86 = self.world.program_files_x86
        self.game_root = self.pf / "Kitten Space Agency"

    def manifest_at(self, *names):
        """Puts a manifest into the folder given by names below the home folder; returns the
        file's path as the manager prints it."""
        put(self.world.home.joinpath(*names, "manifest.toml"))
        return joined(self.home, *names, "manifest.toml")


class AutoDetection(DetectionTestCase):
    def test_usual_places_answer_without_any_walk(self):
        manifest = self.manifest_at("Documents", "My Games", "Kitten Space Agency")
        put(self.game_root / "KSA.exe")
        put(self.game_root / "StarMap.exe")
        put(self.pf / "Elsewhere" / "KSA.exe")

        output = self.run_menu("1\n2\nq\n")

        game = joined(native_path(self.pf), "Kitten Space Agency")
        self.assertEqual(
            output,
            MENU + PATH_MENU + SEARCHING
            + success(f"Found manifest: {manifest}")
            + success(f"Found game directory: {game}")
            + success(f"Found mod loader directory: {game}")
            + LOADER_DETECTED + SAVED + MENU,
        )
        self.assertEqual(self.stored(), (manifest, game, game))

    def test_first_of_two_manifests_is_taken(self):
        first = self.manifest_at("Documents", "My Games", "Kitten Space Agency")
        self.manifest_at("Documents", "Kitten Space Agency")
        self.manifest_at("OneDrive", "Documents", "Kitten Space Agency")
        put(self.game_root / "KSA.exe")
        put(self.game_root / "Ksaloader.exe")
        self.run_menu("1\n2\nq\n")
        self.assertEqual(self.stored()[0], first)

        first_file = self.world.home / "Documents" / "My Games" / "Kitten Space Agency"
        (first_file / "manifest.toml").unlink()
        self.run_menu("1\n2\nq\n")
        second = joined(self.documents, "Kitten Space Agency", "manifest.toml")
        self.assertEqual(self.stored()[0], second)

    def test_game_and_loader_found_by_walking_the_program_folders(self):
        manifest = self.manifest_at("OneDrive", "Documents", "Kitten Space Agency")
        put(self.pf / "Tools" / "Helpers" / "StarMap" / "StarMap.exe")
        put(self.pf / "Other" / "ksa.exe")  # names are compared exactly in a walk
        game = self.pf86 / "Studio" / "Kitten Space Agency"
        put(game / "KSA.exe")

        output = self.run_menu("1\n2\nq\n")

        loader = self.pf / "Tools" / "Helpers" / "StarMap"
        self.assertEqual(
            output,
            MENU + PATH_MENU + SEARCHING
            + success(f"Found manifest: {manifest}")
            + self.game_search(self.pf) + self.game_search(self.pf86)
            + success(f"Found game directory: {native_path(game)}")
            + self.loader_search(self.pf)
            + success(f"Found mod loader directory: {native_path(loader)}")
            + LOADER_DETECTED + SAVED + MENU,
        )
        self.assertEqual(self.stored(), (manifest, native_path(game), native_path(loader)))

    def test_loader_walk_goes_on_into_the_second_program_folder(self):
        manifest = self.manifest_at("Documents", "Kitten Space Agency")
        game = self.pf / "Games" / "KSA"
        put(game / "KSA.exe")
        loader = self.pf86 / "Ksaloader"
        put(loader / "Ksaloader.exe")

        output = self.run_menu("1\n2\nq\n")

        self.assertEqual(
            output,
            MENU + PATH_MENU + SEARCHING
            + success(f"Found manifest: {manifest}")
            + self.game_search(self.pf)
            + success(f"Found game directory: {native_path(game)}")
            + self.loader_search(self.pf) + self.loader_search(self.pf86)
            + success(f"Found mod loader directory: {native_path(loader)}")
            + LOADER_DETECTED + SAVED + MENU,
        )
        self.assertEqual(self.stored(), (manifest, native_path(game), native_path(loader)))

    def test_nothing_found_saves_nothing(self):
        put(self.world.home / "Documents" / "manifest.toml")  # not one of the places
        (self.game_root / "KSA.exe").mkdir(parents=True)  # a folder is no game
        output = self.run_menu("1\n2\nn\nq\n")
        self.assertEqual(
            output,
            MENU + PATH_MENU + SEARCHING + NO_MANIFEST
            + self.game_search(self.pf) + self.game_search(self.pf86)
            + error("KSA.exe not found.")
            + self.loader_search(self.pf) + self.loader_search(self.pf86)
            + LOADER_QUESTION + LOADER_LEFT_UNSET + DETECTION_FAILED + MENU,
        )
        self.assert_nothing_saved()

    def test_game_without_manifest_is_a_failure_too(self):
        put(self.game_root / "KSA.exe")
        put(self.game_root / "StarMap.exe")
        game = native_path(self.game_root)
        output = self.run_menu("1\n2\nq\n")
        self.assertEqual(
            output,
            MENU + PATH_MENU + SEARCHING + NO_MANIFEST
            + success(f"Found game directory: {game}")
            + success(f"Found mod loader directory: {game}")
            + DETECTION_FAILED + MENU,
        )
        self.assert_nothing_saved()

    def test_loader_question(self):
        manifest = self.manifest_at("Documents", "My Games", "Kitten Space Agency")
        put(self.game_root / "KSA.exe")
        game = native_path(self.game_root)
        loader = self.world.root / "Mods" / "Loader"
        put(loader / "Ksaloader.exe")
        found = (
            MENU + PATH_MENU + SEARCHING
            + success(f"Found manifest: {manifest}")
            + success(f"Found game directory: {game}")
            + self.loader_search(self.pf) + self.loader_search(self.pf86)
            + LOADER_QUESTION
        )
        cases = [
            ("n\n", LOADER_LEFT_UNSET + NO_LOADER, ""),
            ("N\n", LOADER_LEFT_UNSET + NO_LOADER, ""),
            ("Y\ncancel\n", LOADER_PROMPT + NO_LOADER, ""),
            (
                f"y\n{native_path(self.world.root)}\n{native_path(loader)}\n",
                LOADER_PROMPT
                + error("Path missing required file(s): StarMap.exe, Ksaloader.exe")
                + LOADER_PROMPT + LOADER_DETECTED,
                native_path(loader),
            ),
        ]
        for answers, lines, stored_loader in cases:
            with self.subTest(answers=answers):
                self.world.write_config(loader="left over")
                output = self.run_menu(f"1\n2\n{answers}q\n")
                self.assertEqual(output, found + lines + SAVED + MENU)
                self.assertEqual(self.stored(), (manifest, game, stored_loader))

    def test_home_from_homedrive_and_homepath(self):
        if UNDER_WINE:
            self.skipTest("Wine sets the home variables itself")
        drive, rest = str(self.world.root), os.sep + "home2"
        manifest_folder = self.world.root / "home2" / "Documents" / "Kitten Space Agency"
        put(manifest_folder / "manifest.toml")
        put(self.game_root / "KSA.exe")
        put(self.game_root / "StarMap.exe")
        env = self.world.env(USERPROFILE=None, HOMEDRIVE=drive, HOMEPATH=rest)
        self.run_menu("1\n2\nq\n", env=env)
        self.assertEqual(self.stored()[0], str(manifest_folder / "manifest.toml"))

    @unittest.skipIf(UNDER_WINE, "under Wine the standard program folder is the prefix's own")
    def test_standard_program_folder_when_the_variable_is_unset(self):
        # On Linux the standard folder "C:\Program Files" is a relative path: here a folder
        # of that name inside the manager's working folder.
        manifest = self.manifest_at("Documents", "My Games", "Kitten Space Agency")
        game_root = self.world.app / "C:\\Program Files" / "Kitten Space Agency"
        put(game_root / "KSA.exe")
        put(game_root / "StarMap.exe")
        env = self.world.env(**{"ProgramFiles": None})
        output = self.run_menu("1\n2\nq\n", env=env)
        game = "C:\\Program Files" + os.sep + "Kitten Space Agency"
        self.assertEqual(
            output,
            MENU + PATH_MENU + SEARCHING
            + success(f"Found manifest: {manifest}")
            + success(f"Found game directory: {game}")
            + success(f"Found mod loader directory: {game}")
            + LOADER_DETECTED + SAVED + MENU,
        )


USER_SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"


@unittest.skipUnless(UNDER_WINE, "only Windows keeps a Documents folder of its own")
class RedirectedDocuments(DetectionTestCase):
    """Documents moved elsewhere (another drive, OneDrive for work, a domain's redirection): the
    registry value that Windows' settings write, which the shell reports as the known folder."""

    def reg(self, *args):
        return subprocess.run(LAUNCHER + ["reg", *args], capture_output=True, text=True,
                              env=on_suite_wine_server(self.world.env()), timeout=60)

    def setUp(self):
        super().setUp()
        # The prefix is shared by the whole suite: the value is put back as it was.
        before = self.reg("query", USER_SHELL_FOLDERS, "/v", "Personal")
        kept = [line.split(None, 2) for line in before.stdout.splitlines()
                if line.strip().startswith("Personal")]
        if before.returncode == 0 and kept and len(kept[0]) == 3:
            self.addCleanup(self.reg, "add", USER_SHELL_FOLDERS, "/v", "Personal", "/t", kept[0][1],
                            "/d", kept[0][2], "/f")
        else:
            self.addCleanup(self.reg, "delete", USER_SHELL_FOLDERS, "/v", "Personal", "/f")
        self.redirected = self.world.root / "D Drive ü" / "Docs"
        self.redirected.mkdir(parents=True)
        added = self.reg("add", USER_SHELL_FOLDERS, "/v", "Personal", "/t", "REG_EXPAND_SZ", "/d",
                         native_path(self.redirected), "/f")
        self.assertEqual(added.returncode, 0, added.stderr)

    def test_the_manifest_in_the_redirected_documents_folder_is_found_first(self):
        manifest = self.redirected / "My Games" / "Kitten Space Agency" / "manifest.toml"
        put(manifest)
        self.manifest_at("Documents", "My Games", "Kitten Space Agency")  # found second
        put(self.game_root / "KSA.exe")
        put(self.game_root / "StarMap.exe")
        game = joined(native_path(self.pf), "Kitten Space Agency")

        output = self.run_menu("1\n2\nq\n")
        self.assertEqual(
            output,
            MENU + PATH_MENU + SEARCHING
            + success(f"Found manifest: {native_path(manifest)}")
            + success(f"Found game directory: {game}")
            + success(f"Found mod loader directory: {game}")
            + LOADER_DETECTED + SAVED + MENU,
        )
        self.assertEqual(self.stored(), (native_path(manifest), game, game))

        self.world.config.write_bytes(native(DEFAULT_CONFIG))
        result = self.world.run_manager(args=["paths", "--detect"])
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.stored(), (native_path(manifest), game, game))

    def test_without_a_manifest_there_the_usual_places_answer(self):
        manifest = self.manifest_at("OneDrive", "Documents", "Kitten Space Agency")
        put(self.game_root / "KSA.exe")
        put(self.game_root / "StarMap.exe")
        self.run_menu("1\n2\nq\n")
        self.assertEqual(self.stored()[0], manifest)


if __name__ == "__main__":
    unittest.main()
