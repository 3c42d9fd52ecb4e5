"""Installing mods from the staging folder (menu 2) and removing installed mods (menu 3), end to
end. Folders are listed in the file system's order, so expectations take that order from
os.listdir on the same folder rather than assuming one."""

import io
import os
import random
import shutil
import stat
import subprocess
import tomllib
import unittest
import zipfile

from harness import (MENU, RESET, UNDER_WINE, YELLOW, ManagerTestCase, block, error, heading,
                     listdir, native_path, success)

REBUILT = success("manifest.toml rebuilt.")
NO_MISSING = success("No missing dependencies found.")
NO_ARCHIVES = error("No .zip mods found in ModSetup folder.")
PROMPT = "Enter number to delete, or 'q' to quit: "


def toml_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def zip_bytes(members):
    """A ZIP archive of members in that order: (name, text) pairs or ready ZipInfo/text pairs."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in members:
            info = name if isinstance(name, zipfile.ZipInfo) else zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, text)
    return buffer.getvalue()


def mod_zip(folder, name):
    """The archive of a mod that arrives in `folder` and is called `name`."""
    return zip_bytes([(f"{folder}/mod.toml", f"name = {toml_string(name)}\n"),
                      (f"{folder}/readme.txt", "hello\n")])


def freeze(test, path):
    """Makes the entries of the folder `path` impossible to delete (also for root), undone when
    the test ends; skips the test where the file system cannot do that."""
    if UNDER_WINE or shutil.which("chattr") is None:
        test.skipTest("needs chattr to make a folder's entries undeletable")
    if subprocess.run(["chattr", "+i", str(path)], capture_output=True).returncode != 0:
        test.skipTest("chattr +i is not allowed here")
    test.addCleanup(subprocess.run, ["chattr", "-i", str(path)], capture_output=True)


class ModsTestCase(ManagerTestCase):
    """A game folder with a Content folder holding the core mod, stored in the settings."""

    def setUp(self):
        super().setUp()
        self.game = self.world.root / "Game"
        self.content = self.game / "Content"
        self.manifest = self.world.home / "manifest.toml"
        self.content.mkdir(parents=True)
        (self.game / "KSA.exe").write_bytes(b"")
        self.add_mod("Core", "Core")
        self.world.write_config(manifest=str(self.manifest), game=str(self.game))
        self.world.mod_setup.mkdir(exist_ok=True)

    def add_mod(self, folder, name):
        (self.content / folder).mkdir()
        (self.content / folder / "mod.toml").write_text(f"name = {toml_string(name)}",
                                                        encoding="utf-8")

    def stage(self, file_name, data):
        (self.world.mod_setup / file_name).write_bytes(data)

    def staged_archives(self):
        return [name for name in listdir(self.world.mod_setup) if name.endswith(".zip")]

    def manifest_ids(self):
        document = tomllib.loads(self.manifest.read_text(encoding="utf-8"))
        self.assertTrue(all(entry["enabled"] is True for entry in document["mods"]))
        return [entry["id"] for entry in document["mods"]]

    def content_mods(self, names):
        """(folder, name) of the Content folders named in `names`, in listing order, core first."""
        listed = [folder for folder in listdir(self.content) if folder in names]
        listed.sort(key=lambda folder: folder.lower() != "core")
        return [(folder, names[folder]) for folder in listed]

    def run_menu(self, answers):
        status, output = self.start_offline(answers)
        self.assertEqual(status, 0)
        return output


class InstallTest(ModsTestCase):
    def test_archives_install_in_listing_order_then_the_manifest_is_rebuilt_once(self):
        self.stage("Alpha.zip", mod_zip("AlphaMod", "Alpha"))
        self.stage("Beta.zip", mod_zip("BetaMod", "Beta"))
        self.stage("Upper.ZIP", mod_zip("UpperMod", "Upper"))
        self.stage("notes.txt", b"not an archive")
        order = self.staged_archives()
        self.assertEqual(sorted(order), ["Alpha.zip", "Beta.zip"])

        output = self.run_menu("2\nq\n")

        installed = "".join(success(f"Installed {name}") for name in order)
        self.assertEqual(output, MENU + installed + REBUILT + NO_MISSING + MENU)
        self.assertEqual(sorted(os.listdir(self.world.mod_setup)), ["Upper.ZIP", "notes.txt"])
        self.assertEqual((self.content / "BetaMod" / "readme.txt").read_text(), "hello\n")
        self.assertFalse((self.content / "UpperMod").exists())
        names = {"Core": "Core", "AlphaMod": "Alpha", "BetaMod": "Beta"}
        self.assertEqual(self.manifest_ids(), [folder for folder, _ in self.content_mods(names)])

    def test_installing_overwrites_files_and_keeps_the_others(self):
        self.add_mod("AlphaMod", "Old Alpha")
        (self.content / "AlphaMod" / "local.cfg").write_text("mine")
        self.stage("Alpha.zip", mod_zip("AlphaMod", "Alpha"))

        output = self.run_menu("2\nq\n")

        self.assertEqual(output, MENU + success("Installed Alpha.zip") + REBUILT + NO_MISSING + MENU)
        self.assertEqual((self.content / "AlphaMod" / "local.cfg").read_text(), "mine")
        names = {"Core": "Core", "AlphaMod": "Alpha"}
        self.assertEqual(self.manifest_ids(), [folder for folder, _ in self.content_mods(names)])

    def test_a_big_archive_of_big_members_installs_whole_over_an_earlier_install(self):
        # Big enough to be written by several threads where there are several processors.
        rng = random.Random(7)
        members = [(f"BigMod/Part{n % 5}/asset{n:02d}.bin", rng.randbytes(512 * 1024))
                   for n in range(48)]
        members.insert(1, (members[0][0], b"the first member, replaced by this one"))
        members.append(("BigMod/Part3/asset03.bin", b"replaced last"))
        members.append(("BigMod/mod.toml", b'name = "Big"\n'))
        self.add_mod("BigMod", "Old Big")
        (self.content / "BigMod" / "local.cfg").write_text("mine")
        (self.content / "BigMod" / "Part2").mkdir()
        (self.content / "BigMod" / "Part2" / "asset02.bin").write_bytes(b"from before" * 100000)
        self.stage("Big.zip", zip_bytes(members))

        output = self.run_menu("2\nq\n")

        self.assertEqual(output, MENU + success("Installed Big.zip") + REBUILT + NO_MISSING + MENU)
        expected = {name: data for name, data in members}  # the last member of a name wins
        for name, data in expected.items():
            if name.endswith(".bin"):  # (the descriptor is the cleaner's)
                self.assertTrue((self.content / name).read_bytes() == data, name)
        written = {path.relative_to(self.content).as_posix()
                   for path in (self.content / "BigMod").rglob("*") if path.is_file()}
        self.assertEqual(written, set(expected) | {"BigMod/local.cfg"})

    def test_members_never_leave_the_content_folder_and_links_are_plain_files(self):
        link = zipfile.ZipInfo("Sneaky/link")
        link.create_system = 3  # Unix, so the mode below is a symbolic link's
        link.external_attr = (stat.S_IFLNK | 0o777) << 16
        archive = zip_bytes([
            ("Sneaky/mod.toml", 'name = "Sneaky"'),
            ("../escaped.txt", "dots"),
            ("Sneaky/../../../up.txt", "more dots"),
            ("/absolute/abs.txt", "absolute"),
            (link, "../../../outside.txt"),
        ])
        names = zipfile.ZipFile(io.BytesIO(archive)).namelist()
        self.assertIn("../escaped.txt", names)
        self.assertIn("/absolute/abs.txt", names)
        self.stage("Sneaky.zip", archive)
        before = sorted(os.listdir(self.world.root)), sorted(os.listdir(self.game))

        output = self.run_menu("2\nq\n")

        self.assertEqual(output, MENU + success("Installed Sneaky.zip") + REBUILT + NO_MISSING + MENU)
        self.assertEqual((self.content / "escaped.txt").read_text(), "dots")
        self.assertEqual((self.content / "Sneaky" / "up.txt").read_text(), "more dots")
        self.assertEqual((self.content / "absolute" / "abs.txt").read_text(), "absolute")
        link_path = self.content / "Sneaky" / "link"
        self.assertFalse(link_path.is_symlink())
        self.assertEqual(link_path.read_text(), "../../../outside.txt")
        self.assertEqual((sorted(os.listdir(self.world.root)), sorted(os.listdir(self.game))),
                         before)
        self.assertFalse(os.path.lexists("/absolute/abs.txt"))

    def test_a_broken_archive_is_reported_and_kept_while_the_others_install(self):
        self.stage("Broken.zip", b"this is not a zip archive")
        self.stage("Good.zip", mod_zip("GoodMod", "Good"))
        (self.world.mod_setup / "Folder.zip").mkdir()
        outcome = {
            "Broken.zip": error("Failed to install Broken.zip: Not a zip archive"),
            "Good.zip": success("Installed Good.zip"),
            "Folder.zip": error("Failed to install Folder.zip: Is a directory"),
        }
        order = self.staged_archives()

        output = self.run_menu("2\nq\n")

        lines = "".join(outcome[name] for name in order)
        self.assertEqual(output, MENU + lines + REBUILT + NO_MISSING + MENU)
        self.assertEqual(sorted(os.listdir(self.world.mod_setup)), ["Broken.zip", "Folder.zip"])
        names = {"Core": "Core", "GoodMod": "Good"}
        self.assertEqual(self.manifest_ids(), [folder for folder, _ in self.content_mods(names)])

    def test_an_archive_that_cannot_be_deleted_is_reported_after_installing(self):
        self.stage("Alpha.zip", mod_zip("AlphaMod", "Alpha"))
        freeze(self, self.world.mod_setup)

        output = self.run_menu("2\nq\n")

        self.assertEqual(
            output,
            MENU + success("Installed Alpha.zip")
            + error("Failed to delete Alpha.zip: Operation not permitted")
            + REBUILT + NO_MISSING + MENU)
        self.assertTrue((self.world.mod_setup / "Alpha.zip").exists())
        self.assertIn("AlphaMod", self.manifest_ids())

    def test_content_is_created_even_without_archives_and_the_manifest_is_left_alone(self):
        shutil.rmtree(self.content)
        self.manifest.write_text("untouched", encoding="utf-8")
        self.stage("readme.txt", b"no archives here")

        output = self.run_menu("2\nq\n")

        self.assertEqual(output, MENU + NO_ARCHIVES + NO_MISSING + MENU)
        self.assertTrue(self.content.is_dir())
        self.assertEqual(self.manifest.read_text(encoding="utf-8"), "untouched")

    def test_a_file_in_place_of_the_staging_folder_means_no_staging_folder(self):
        shutil.rmtree(self.world.mod_setup)
        self.world.mod_setup.write_text("a file, not a folder")

        output = self.run_menu("2\nq\n")

        self.assertEqual(output, MENU + error("No ModSetup folder found.") + NO_MISSING + MENU)


class RemovalTest(ModsTestCase):
    def setUp(self):
        super().setUp()
        self.add_mod("AlphaMod", "Alpha")
        self.add_mod("BetaMod", "Beta")
        if not (self.content / "core").exists():  # where names are case-sensitive
            self.add_mod("core", "Second core")  # any letter case is the core folder
        (self.content / "Unnamed").mkdir()
        (self.content / "Unnamed" / "mod.toml").write_text("version = 1")
        (self.content / "loose.txt").write_text("a plain file")
        self.names = {"AlphaMod": "Alpha", "BetaMod": "Beta"}

    def cores(self):
        return [folder for folder in os.listdir(self.content) if folder.lower() == "core"]

    def listing(self, names=None):
        """The heading, numbered block and prompt for the mods in `names`, in listing order."""
        mods = self.content_mods(names if names is not None else self.names)
        entries = [(str(n), f"{name} ({folder})") for n, (folder, name) in enumerate(mods, 1)]
        return heading("Installed Mods") + block(entries) + PROMPT

    def test_invalid_answers_show_the_list_again(self):
        count = len(self.names)
        for answer in ["0", "-1", str(count + 1), "1a", "", " 1", "1 ", "\u00b2", "\u0661\u0660",
                       "99999999999999999999999"]:
            with self.subTest(answer=answer):
                output = self.run_menu(f"3\n{answer}\nq\nq\n")
                self.assertEqual(
                    output,
                    MENU + self.listing() + error("Invalid choice.") + self.listing() + MENU)
        self.assertEqual(len(os.listdir(self.content)), len(self.names) + len(self.cores()) + 2)

    def test_q_in_either_case_leaves_without_deleting(self):
        for answer in ["q", "Q"]:
            with self.subTest(answer=answer):
                output = self.run_menu(f"3\n{answer}\nq\n")
                self.assertEqual(output, MENU + self.listing() + MENU)
        self.assertFalse(self.manifest.exists())

    def test_a_full_width_digit_picks_a_mod_and_the_manifest_follows(self):
        first_folder, first_name = self.content_mods(self.names)[0]
        rest = {folder: name for folder, name in self.names.items() if folder != first_folder}
        before = self.listing()

        output = self.run_menu("3\n\uff11\nq\nq\n")

        self.assertEqual(
            output,
            MENU + before + success(f"Deleted {first_name}") + REBUILT + self.listing(rest) + MENU)
        self.assertFalse((self.content / first_folder).exists())
        # Only the last core folder listed gives the core entry (Linux tells Core from core).
        cores = self.cores()
        expected = [cores[-1]] + [folder for folder, _ in self.content_mods(rest)]
        self.assertEqual(self.manifest_ids(), expected)

    def test_deleting_the_last_mod_ends_with_no_installed_mods(self):
        first_folder, first_name = self.content_mods(self.names)[0]
        rest = {folder: name for folder, name in self.names.items() if folder != first_folder}
        last_name = next(iter(rest.values()))
        before, after_first = self.listing(), self.listing(rest)

        output = self.run_menu("3\n1\n1\nq\n")

        self.assertEqual(
            output,
            MENU + before + success(f"Deleted {first_name}") + REBUILT + after_first
            + success(f"Deleted {last_name}") + REBUILT + error("No installed mods found.") + MENU)
        self.assertEqual(sorted(os.listdir(self.content)),
                         sorted(self.cores() + ["Unnamed", "loose.txt"]))

    def test_a_mod_folder_that_cannot_be_deleted_is_reported_and_listed_again(self):
        first_folder, first_name = self.content_mods(self.names)[0]
        freeze(self, self.content / first_folder)

        output = self.run_menu("3\n1\nq\nq\n")

        self.assertEqual(
            output,
            MENU + self.listing()
            + error(f"Failed to delete {first_name}: Operation not permitted") + REBUILT
            + self.listing() + MENU)
        self.assertTrue((self.content / first_folder / "mod.toml").is_file())

    def test_without_content_folder(self):
        shutil.rmtree(self.content)

        output = self.run_menu("3\nq\n")

        self.assertEqual(output, MENU + error("No Content folder found.") + MENU)

    def test_no_named_mods_means_nothing_to_list(self):
        for folder in ["AlphaMod", "BetaMod"]:
            shutil.rmtree(self.content / folder)

        output = self.run_menu("3\nq\n")

        self.assertEqual(output, MENU + error("No installed mods found.") + MENU)


if __name__ == "__main__":
    unittest.main()


class DocumentsModsTest(ModsTestCase):
    """The mods folder beside the manifest, the game's second mod location."""

    def setUp(self):
        super().setUp()
        self.mods = self.manifest.parent / "mods"
        self.mods.mkdir()
        # The game knows a mod by its folder, whatever its descriptor calls it.
        self.add_documents_mod("PurrlinePrisma", "Prisma by Purrline Rocketworks")

    def add_documents_mod(self, folder, name):
        (self.mods / folder).mkdir()
        (self.mods / folder / "mod.toml").write_text(f"name = {toml_string(name)}", encoding="utf-8")

    def test_its_mods_stay_in_the_manifest_after_an_install_into_content(self):
        self.stage("Alpha.zip", mod_zip("AlphaMod", "Alpha"))

        output = self.run_menu("2\nq\n")

        self.assertEqual(output, MENU + success("Installed Alpha.zip") + REBUILT + NO_MISSING + MENU)
        self.assertTrue((self.content / "AlphaMod" / "mod.toml").is_file())
        self.assertFalse((self.mods / "AlphaMod").exists())
        names = {"Core": "Core", "AlphaMod": "Alpha"}
        self.assertEqual(self.manifest_ids(),
                         [folder for folder, _ in self.content_mods(names)] + ["PurrlinePrisma"])

    def test_its_mods_are_listed_with_their_folder_and_can_be_removed(self):
        self.add_mod("AlphaMod", "Alpha")
        prisma = native_path(self.mods / "PurrlinePrisma")
        listing = heading("Installed Mods") + block(
            [("1", "Alpha (AlphaMod)"), ("2", f"Prisma by Purrline Rocketworks ({prisma})")]) + PROMPT
        after = heading("Installed Mods") + block([("1", "Alpha (AlphaMod)")]) + PROMPT

        output = self.run_menu("3\n2\nq\nq\n")

        self.assertEqual(output, MENU + listing + success("Deleted Prisma by Purrline Rocketworks")
                         + REBUILT + after + MENU)
        self.assertFalse((self.mods / "PurrlinePrisma").exists())
        self.assertEqual(self.manifest_ids(), ["Core", "AlphaMod"])

    def test_a_folder_name_in_both_locations_is_listed_once_from_content(self):
        self.add_mod("Shared", "Shared in Content")
        self.add_documents_mod("SHARED", "Shared in mods")
        self.stage("Alpha.zip", mod_zip("AlphaMod", "Alpha"))

        output = self.run_menu("2\nq\n")

        warning = (f"{YELLOW}  WARN  : Mod folder SHARED is both in Content and in "
                   f"{native_path(self.mods)}; the manifest lists the one in Content.{RESET}\n")
        self.assertEqual(output, MENU + success("Installed Alpha.zip") + warning + REBUILT
                         + NO_MISSING + MENU)
        names = {"Core": "Core", "AlphaMod": "Alpha", "Shared": "Shared"}
        self.assertEqual(self.manifest_ids(),
                         [folder for folder, _ in self.content_mods(names)] + ["PurrlinePrisma"])

    def test_new_mods_go_to_the_mods_folder_when_so_set(self):
        self.world.write_config(manifest=str(self.manifest), game=str(self.game),
                                mods='InstallTo = "Documents"\n')
        shutil.rmtree(self.mods)
        self.stage("Alpha.zip", mod_zip("AlphaMod", "Alpha"))

        output = self.run_menu("2\nq\n")

        self.assertEqual(output, MENU + success("Installed Alpha.zip") + REBUILT + NO_MISSING + MENU)
        self.assertTrue((self.mods / "AlphaMod" / "mod.toml").is_file())
        self.assertFalse((self.content / "AlphaMod").exists())
        self.assertEqual(self.manifest_ids(), ["Core", "AlphaMod"])
        self.assertEqual(sorted(listdir(self.manifest.parent)), ["manifest.toml", "mods"])

    def test_without_a_manifest_path_there_is_no_mods_folder(self):
        self.world.write_config(manifest="", game=str(self.game))
        self.add_mod("AlphaMod", "Alpha")

        output = self.run_menu("3\nq\nq\n")

        self.assertEqual(output, MENU + heading("Installed Mods") + block([("1", "Alpha (AlphaMod)")])
                         + PROMPT + MENU)
