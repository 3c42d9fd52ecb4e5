"""Finding, installing and updating mods from SpaceDock, end to end: the search, get, outdated
and upgrade commands and menus 8 and 9 against a fake SpaceDock (fake_spacedock.py) reached by
its real name through the proxy; the records file, including a damaged one; the mod loader's own
dependencies; and every kind of bad answer, each of which must change nothing."""

import hashlib
import io
import json
import re
import tomllib
import zipfile

from harness import (LINE_END, MENU, VERSION, ManagerTestCase, block, error, from_native, heading,
                     info, native_path, success, warning)
from servers import LoopbackNetwork
from fake_spacedock import FILE_HOST, GAME_ID, OTHER_GAME_ID, FakeSpaceDock
from test_command_line import plain

USER_AGENT = "Ferrowind/" + VERSION[1:]
REBUILT = success("manifest.toml rebuilt.")
NO_MISSING = success("No missing dependencies found.")
DECLINED = info("Standard input is not a terminal: dependency downloads are declined.")
CONTENT = "Content"


def zip_bytes(members):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members.items():
            archive.writestr(zipfile.ZipInfo(name, date_time=(2026, 8, 1, 12, 0, 0)), data)
    return buffer.getvalue()


def toml_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def mod_archive(folder, name, version=None, files=None, starmap=()):
    """A mod's archive: its mod.toml (with `version` and mod loader dependencies, (ModId,
    optional) pairs, when given) and `files` ({path inside the folder: text})."""
    descriptor = f"name = {toml_string(name)}\n"
    if version is not None:
        descriptor += f"version = {toml_string(version)}\n"
    for mod_id, optional in starmap:
        descriptor += (f"\n[[StarMap.ModDependencies]]\nModId = {toml_string(mod_id)}\n"
                       + ("Optional = true\n" if optional else ""))
    # Written as the cleaning leaves descriptors, so that reading them changes nothing.
    members = {f"{folder}/mod.toml": cleaned(descriptor)}
    for path, text in (files or {"readme.txt": "hello\n"}).items():
        members[f"{folder}/{path}"] = text
    return zip_bytes(members)


def cleaned(text):
    """A descriptor as the cleaning leaves it: no final line end, the platform's line ends."""
    return text.rstrip("\n").replace("\n", LINE_END)


def sha256(data):
    return hashlib.sha256(data.encode("utf-8") if isinstance(data, str) else data).hexdigest()


class SpaceDockTestCase(ManagerTestCase):
    """A game with its core mod and manifest path stored, and a fake SpaceDock on the network."""

    def setUp(self):
        super().setUp()
        self.game = self.world.root / "Game"
        self.content = self.game / CONTENT
        (self.content / "Core").mkdir(parents=True)
        (self.content / "Core" / "mod.toml").write_text('name = "Core"', encoding="utf-8")
        (self.game / "KSA.exe").write_bytes(b"")
        self.documents = self.world.home / "Documents"
        self.documents.mkdir()
        self.manifest = self.documents / "manifest.toml"
        self.world.write_config(manifest=str(self.manifest), game=str(self.game))
        self.net = LoopbackNetwork(self)
        self.dock = FakeSpaceDock(self.net.https)
        self.addCleanup(self.dock.close)
        self.records_file = self.world.app / "records.toml"

    def command(self, *args, stdin="", timeout=60):
        """Runs one command; (status, standard output, standard error) as text."""
        result = self.world.run_manager(stdin, args=list(args), env=self.net.env(), timeout=timeout)
        return result.returncode, from_native(result.stdout), from_native(result.stderr)

    def menu(self, stdin):
        """Runs the menu; its output after the start-up lines and the release check's line."""
        status, rest = self.start(stdin, env=self.net.env())
        self.assertEqual(status, 0)
        # The release check goes to the same server, which knows no releases.
        first_menu = rest.index(MENU)
        return rest[first_menu:]

    def add_installed(self, folder, name, version=None, files=None):
        """A mod the player installed by hand."""
        path = self.content / folder
        path.mkdir()
        text = f"name = {toml_string(name)}"
        if version is not None:
            text += f"\nversion = {toml_string(version)}"
        (path / "mod.toml").write_bytes(cleaned(text).encode("utf-8"))
        for relative, data in (files or {}).items():
            (path / relative).parent.mkdir(parents=True, exist_ok=True)
            (path / relative).write_text(data, encoding="utf-8")

    def records(self):
        return tomllib.loads(self.records_file.read_text(encoding="utf-8"))

    def tree(self, folder):
        """{path inside `folder`: bytes} of every file under it."""
        return {p.relative_to(folder).as_posix(): p.read_bytes()
                for p in sorted(folder.rglob("*")) if p.is_file()}

    def manifest_ids(self):
        return [m["id"] for m in tomllib.loads(self.manifest.read_text(encoding="utf-8"))["mods"]]

    def spacedock_requests(self):
        """The requests that reached the fake SpaceDock, without the release check's."""
        return [r for r in self.net.https.requests if r.path.startswith(("/api/", "/mod/", "/files/"))]


# --------------------------------------------------------------------------- search


class SearchTest(SpaceDockTestCase):
    def test_search_lists_the_games_mods_with_where_they_are_installed(self):
        compendium = self.dock.add_mod("Compendium", [("0.9.10", mod_archive("Compendium", "Compendium"))],
                                       summary="A guide to everything", downloads=1234)
        atlas = self.dock.add_mod("Compendium Atlas", [("1.2", b"", "2026.8.6.1")], author="Kit",
                                  summary="Maps\x1b[31m red\u202e", downloads=7)
        self.dock.add_mod("Compendium Elsewhere", [("1.0", b"")], game_id=OTHER_GAME_ID)
        self.dock.add_mod("Unrelated", [("1.0", b"")])
        # Compendium comes from SpaceDock (its record says so), Atlas was installed by hand.
        status, _, _ = self.command("get", "--no", str(compendium["id"]))
        self.assertEqual(status, 0)
        self.add_installed("MyAtlas", "compendium atlas", "1.0")

        status, out, err = self.command("search", "compendium")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, f"Compendium 0.9.10 by Purrline: id {compendium['id']}, 1234 downloads, "
                              "for game 2026.8.5.5168, installed in Compendium\n"
                              "  A guide to everything\n"
                              f"Compendium Atlas 1.2 by Kit: id {atlas['id']}, 7 downloads, "
                              "for game 2026.8.6.1, installed in MyAtlas\n"
                              "  Maps\\x1b[31m red\\u202e\n")

        status, out, err = self.command("search", "--json", "COMPENDIUM", "atlas")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(json.loads(out), {"mods": [{
            "id": atlas["id"], "name": "Compendium Atlas", "author": "Kit", "version": "1.2",
            "game_version": "2026.8.6.1", "downloads": 7, "summary": "Maps\x1b[31m red\u202e",
            "installed": "MyAtlas"}]})

        searches = self.net.https.requests_for("/api/search/mod")
        self.assertEqual(searches[-1].path, f"/api/search/mod?query=COMPENDIUM%20atlas%20game%3A{GAME_ID}&page=1")
        self.assertEqual({r.headers["User-Agent"] for r in self.spacedock_requests()}, {USER_AGENT})

    def test_nothing_found_and_other_games_mods_left_out(self):
        self.dock.add_mod("Prisma", [("1.0", b"")], game_id=OTHER_GAME_ID)
        status, out, _ = self.command("search", "prisma")
        self.assertEqual((status, out), (0, plain(info("No Kitten Space Agency mods on SpaceDock match 'prisma'."))))
        status, out, err = self.command("search", "prisma", "--json")
        self.assertEqual((status, json.loads(out), err), (0, {"mods": []}, ""))
        status, _, err = self.command("search")
        self.assertEqual(status, 2)
        self.assertIn("search needs the text to look for", err)

    def test_a_long_search_reads_its_pages_until_one_is_short(self):
        for number in range(65):
            self.dock.add_mod(f"Part Pack {number}", [("1.0", b"")])
        status, out, _ = self.command("search", "part", "--json")
        self.assertEqual(status, 0)
        self.assertEqual(len(json.loads(out)["mods"]), 65)
        self.assertEqual([r.path.rsplit("=", 1)[1] for r in self.net.https.requests_for("/api/search/mod")],
                         ["1", "2", "3"])


# --------------------------------------------------------------------------- get


class GetTest(SpaceDockTestCase):
    def setUp(self):
        super().setUp()
        self.files = {"readme.txt": "hello\n", "Parts/engine.cfg": "thrust = 1\n"}
        self.archive = mod_archive("Compendium", "Compendium", "0.9.10", self.files)
        self.compendium = self.dock.add_mod("Compendium", [("0.9.10", self.archive)])

    def test_get_by_id_installs_records_and_checks_dependencies(self):
        status, out, err = self.command("get", "--no", str(self.compendium["id"]))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, plain(info("Downloading Compendium 0.9.10 from SpaceDock...")
                                    + success("Installed Compendium 0.9.10 into folder Compendium")
                                    + REBUILT + NO_MISSING))
        self.assertEqual(self.tree(self.content / "Compendium")["Parts/engine.cfg"], b"thrust = 1\n")
        self.assertEqual(self.manifest_ids(), ["Core", "Compendium"])

        version = self.compendium["versions"][0]
        self.assertEqual(self.records(), {"format": 1, "mods": [{
            "folder": "Compendium", "spacedock": self.compendium["id"],
            "spacedock_version": version["id"], "version": "0.9.10",
            "sha256": sha256(self.archive), "size": len(self.archive),
            "files": {"mod.toml": sha256(cleaned('name = "Compendium"\nversion = "0.9.10"')),
                      "Parts/engine.cfg": sha256("thrust = 1\n"), "readme.txt": sha256("hello\n")}}]})

        # The download link redirects to another host, reached over https like SpaceDock itself.
        self.assertIn(f"{FILE_HOST}:443", self.net.proxy.connects)
        self.assertEqual(len(self.net.https.requests_for(self.dock.file_path(self.compendium, "0.9.10"))), 1)
        self.assertEqual({r.headers["User-Agent"] for r in self.spacedock_requests()}, {USER_AGENT})
        # Nothing is left beside Content.
        self.assertEqual(sorted(p.name for p in self.game.iterdir()), ["Content", "KSA.exe"])

    def test_get_by_name_in_any_letter_case_and_the_names_it_refuses(self):
        first = self.dock.add_mod("Prisma", [("1.0", b"")], author="Purrline")
        second = self.dock.add_mod("prisma", [("2.0", b"")], author="Kit")
        self.dock.add_mod("Compendium", [("1.0", b"")], game_id=OTHER_GAME_ID)
        other = self.dock.add_mod("Elsewhere", [("1.0", b"")], game_id=OTHER_GAME_ID)
        cases = [
            ("PRISMA", f"several Kitten Space Agency mods are called PRISMA: Prisma by Purrline "
                       f"(id {first['id']}), prisma by Kit (id {second['id']}); name one by its id"),
            ("Compend", f"no Kitten Space Agency mod is called Compend (found: Compendium by Purrline "
                        f"(id {self.compendium['id']}))"),
            ("Nothing", "no Kitten Space Agency mod is called Nothing"),
            (str(other["id"]), f"the mod Elsewhere by Purrline (id {other['id']}) is not a Kitten "
                               "Space Agency mod"),
            ("999999", "it has no mod with the id 999999 (HTTP status 404 Not Found)"),
            ("99999999999999999999", "99999999999999999999 is not an id SpaceDock gives"),
        ]
        for operand, reason in cases:
            with self.subTest(operand=operand):
                status, out, _ = self.command("get", "--no", operand)
                self.assertEqual((status, out), (1, plain(error(f"Could not get {operand} from SpaceDock: {reason}"))))
        self.assertEqual(sorted(p.name for p in self.content.iterdir()), ["Core"])
        self.assertFalse(self.records_file.exists())

        # A good name among bad ones still installs; the status tells of the others.
        status, out, _ = self.command("get", "--no", "compendium", "Nothing")
        self.assertEqual(status, 1)
        self.assertEqual(out, plain(info("Downloading Compendium 0.9.10 from SpaceDock...")
                                    + success("Installed Compendium 0.9.10 into folder Compendium")
                                    + error("Could not get Nothing from SpaceDock: no Kitten Space Agency mod is called Nothing")
                                    + REBUILT + NO_MISSING))
        self.assertTrue((self.content / "Compendium" / "readme.txt").is_file())

    def test_get_version_goes_back_and_removes_what_the_newer_version_added(self):
        newer = mod_archive("Compendium", "Compendium", "1.0",
                            {"readme.txt": "hello again\n", "Parts/new.cfg": "x\n", "Maps/only.txt": "m\n"})
        self.dock.add_version(self.compendium, "1.0", newer, "2026.9.1.1")
        status, out, _ = self.command("get", "--yes", "Compendium")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.tree(self.content / "Compendium")["Maps/only.txt"], b"m\n")

        status, out, _ = self.command("get", "--yes", "Compendium", "--version", "0.9.10")
        self.assertEqual(status, 0, out)
        self.assertIn(plain(success("Installed Compendium 0.9.10 into folder Compendium")), out)
        self.assertEqual(self.tree(self.content / "Compendium"), {
            "mod.toml": cleaned('name = "Compendium"\nversion = "0.9.10"').encode(), "readme.txt": b"hello\n",
            "Parts/engine.cfg": b"thrust = 1\n"})
        self.assertFalse((self.content / "Compendium" / "Maps").exists())
        self.assertEqual(self.records()["mods"][0]["version"], "0.9.10")

        status, out, _ = self.command("get", "--no", "Compendium", "--version", "2.0")
        self.assertEqual((status, out), (1, plain(error(
            "Could not get Compendium from SpaceDock: Compendium has no version 2.0 (its versions: 1.0, 0.9.10)"))))


# --------------------------------------------------------------------------- outdated, upgrade


class OutdatedTest(SpaceDockTestCase):
    def test_recorded_and_name_matched_mods_with_newer_versions(self):
        compendium = self.dock.add_mod("Compendium", [("0.9.10", mod_archive("Compendium", "Compendium"))])
        self.command("get", "--no", "Compendium")
        self.dock.add_version(compendium, "0.9.11", mod_archive("Compendium", "Compendium"), "2026.9.1.1")
        atlas = self.dock.add_mod("Atlas", [("1.10", b""), ("1.9", b"")], default="1.10")
        self.add_installed("MyAtlas", "ATLAS", "v1.9")           # by name, older
        self.dock.add_mod("Level", [("2.0", b"")])
        self.add_installed("Level", "Level", "2.0")               # by name, the same version
        self.dock.add_mod("Ahead", [("2.0", b"")])
        self.add_installed("Ahead", "Ahead", "2.1")               # newer than SpaceDock's
        self.dock.add_mod("Unversioned", [("2.0", b"")])
        self.add_installed("Unversioned", "Unversioned")          # nothing to compare
        self.dock.add_mod("Twin", [("2.0", b"")], author="A")
        self.dock.add_mod("Twin", [("2.0", b"")], author="B")
        self.add_installed("Twin", "Twin", "1.0")                 # two mods of that name
        self.add_installed("Mine", "Mine", "1.0")                 # not on SpaceDock at all
        before = len(self.spacedock_requests())

        status, out, err = self.command("outdated")
        self.assertEqual((status, err), (0, ""))
        lines = sorted(out.splitlines())
        self.assertEqual(lines, [
            f"ATLAS (MyAtlas): v1.9 -> 1.10 for game 2026.8.5.5168 (SpaceDock {atlas['id']})",
            f"Compendium (Compendium): 0.9.10 -> 0.9.11 for game 2026.9.1.1 (SpaceDock {compendium['id']})",
        ])
        # One listing answers for all: the game's id and one page.
        asked = [r.path.split("?")[0] for r in self.spacedock_requests()[before:]]
        self.assertEqual(asked, ["/api/games", "/api/browse"])

        status, out, err = self.command("outdated", "--json")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(sorted(json.loads(out)["mods"], key=lambda m: m["folder"]), [
            {"folder": "Compendium", "name": "Compendium", "id": compendium["id"],
             "installed": "0.9.10", "latest": "0.9.11", "game_version": "2026.9.1.1"},
            {"folder": "MyAtlas", "name": "ATLAS", "id": atlas["id"], "installed": "v1.9",
             "latest": "1.10", "game_version": "2026.8.5.5168"},
        ])

    def test_a_recorded_mod_the_listing_lacks_is_asked_for_and_one_gone_is_said(self):
        kept = self.dock.add_mod("Kept", [("1.0", mod_archive("Kept", "Kept"))])
        gone = self.dock.add_mod("Gone", [("1.0", mod_archive("Gone", "Gone"))])
        self.command("get", "--no", "Kept", "Gone")
        # Kept moved to another game (out of the listing) and has a new version; Gone was deleted.
        kept["game_id"] = OTHER_GAME_ID
        self.dock.add_version(kept, "2.0", mod_archive("Kept", "Kept"))
        del self.dock.mods[gone["id"]]
        status, out, _ = self.command("outdated")
        self.assertEqual(status, 0)
        self.assertEqual(out, plain(warning(f"SpaceDock no longer has the mod {gone['id']} that Gone (Gone) was installed from."))
                         + f"Kept (Kept): 1.0 -> 2.0 for game 2026.8.5.5168 (SpaceDock {kept['id']})\n")

    def test_outdated_and_search_only_read(self):
        self.dock.add_mod("Dirty", [("2.0", b"")])
        self.add_installed("Dirty", "Dirty")
        descriptor = self.content / "Dirty" / "mod.toml"
        dirty = b'\xef\xbb\xbfname = "Dirty"\r\nversion = "1.0"\r\n\r\n'
        descriptor.write_bytes(dirty)
        for args in [("outdated",), ("outdated", "--json"), ("search", "dirty"), ("search", "dirty", "--json")]:
            with self.subTest(args=args):
                status, out, _ = self.command(*args)
                self.assertEqual(status, 0, out)
                self.assertIn("Dirty", out)
                self.assertEqual(descriptor.read_bytes(), dirty)

    def test_up_to_date(self):
        self.dock.add_mod("Level", [("2.0", b"")])
        self.add_installed("Level", "Level", "2.0")
        status, out, _ = self.command("outdated")
        self.assertEqual((status, out), (0, plain(info("The one mod found on SpaceDock is up to date."))))
        (self.content / "Level").rename(self.content / "Gone")
        (self.content / "Gone" / "mod.toml").write_text('name = "Gone"\n', encoding="utf-8")
        status, out, _ = self.command("outdated")
        self.assertEqual((status, out), (0, plain(info("No installed mod was found on SpaceDock."))))


class UpgradeTest(SpaceDockTestCase):
    def setUp(self):
        super().setUp()
        self.old_files = {"readme.txt": "v1\n", "dropped.txt": "only in 1.0\n",
                          "settings.cfg": "volume = 5\n", "Old/deep/gone.txt": "bye\n"}
        self.compendium = self.dock.add_mod(
            "Compendium", [("1.0", mod_archive("Compendium", "Compendium", "1.0", self.old_files))])
        status, out, _ = self.command("get", "--no", "Compendium")
        self.assertEqual(status, 0, out)
        self.new_files = {"readme.txt": "v2\n", "new.txt": "new in 2.0\n"}
        self.dock.add_version(self.compendium, "2.0",
                              mod_archive("Compendium", "Compendium", "2.0", self.new_files))

    def test_dropped_files_go_changed_and_added_ones_stay(self):
        mod = self.content / "Compendium"
        (mod / "settings.cfg").write_text("volume = 11\n", encoding="utf-8")  # the player's change
        (mod / "mine.txt").write_text("my notes\n", encoding="utf-8")         # the player's file
        status, out, err = self.command("upgrade", "--no", "compendium")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, plain(
            info("Downloading Compendium 2.0 from SpaceDock...")
            + warning("Kept Compendium/settings.cfg: it was changed after Compendium 1.0 was installed.")
            + success("Updated Compendium (Compendium) from 1.0 to 2.0")
            + REBUILT + NO_MISSING))
        self.assertEqual(self.tree(mod), {
            "mod.toml": cleaned('name = "Compendium"\nversion = "2.0"').encode(), "readme.txt": b"v2\n",
            "new.txt": b"new in 2.0\n", "settings.cfg": b"volume = 11\n", "mine.txt": b"my notes\n"})
        self.assertFalse((mod / "Old").exists())
        record = self.records()["mods"][0]
        self.assertEqual((record["version"], sorted(record["files"])), ("2.0", ["mod.toml", "new.txt", "readme.txt"]))

        status, out, _ = self.command("upgrade", "--no", "Compendium")
        self.assertEqual((status, out), (0, plain(info("Compendium (Compendium) is up to date."))))

    def test_a_version_in_another_folder_takes_the_old_folder_away(self):
        # The old descriptor was cleaned by the rebuild after the install: that is no change of
        # the player's. The new version arrives in a folder of another name.
        moved = self.dock.add_mod("Moved", [("1.0", zip_bytes({
            "Moved/mod.toml": "\ufeffname = \"Moved\"\r\nversion = \"1.0\"\r\n", "Moved/a.txt": "a\n"}))])
        self.command("get", "--no", "Moved")
        self.assertEqual((self.content / "Moved" / "mod.toml").read_bytes(),
                         cleaned('name = "Moved"\nversion = "1.0"').encode())
        self.dock.add_version(moved, "2.0", mod_archive("MovedMod", "Moved", "2.0"))
        status, out, _ = self.command("upgrade", "--no", "Moved")
        self.assertEqual((status, out), (0, plain(
            info("Downloading Moved 2.0 from SpaceDock...") + success("Updated Moved (Moved) from 1.0 to 2.0")
            + REBUILT + NO_MISSING)))
        self.assertFalse((self.content / "Moved").exists())
        self.assertEqual(self.manifest_ids()[-1], "MovedMod")
        self.assertEqual(sorted(m["folder"] for m in self.records()["mods"]), ["Compendium", "MovedMod"])

    def test_all_updates_name_matched_mods_by_merging_and_records_them(self):
        atlas = self.dock.add_mod("Atlas", [("2.0", mod_archive("Atlas", "Atlas", "2.0", {"a.txt": "2\n"}))])
        self.add_installed("Atlas", "Atlas", "1.0", {"old.txt": "stays\n"})
        status, out, _ = self.command("upgrade", "--all", "--no")
        self.assertEqual(status, 0, out)
        self.assertIn(plain(success("Updated Atlas (Atlas) from 1.0 to 2.0")), out)
        self.assertIn(plain(success("Updated Compendium (Compendium) from 1.0 to 2.0")), out)
        self.assertEqual(out.count("manifest.toml rebuilt."), 1)
        self.assertEqual(self.tree(self.content / "Atlas")["old.txt"], b"stays\n")
        self.assertEqual({m["folder"]: m["spacedock"] for m in self.records()["mods"]},
                         {"Compendium": self.compendium["id"], "Atlas": atlas["id"]})

        status, out, _ = self.command("upgrade", "--all", "--no")
        self.assertEqual((status, out), (0, plain(info("All 2 mods found on SpaceDock are up to date."))))

    def test_a_failure_leaves_that_mod_as_it_was_and_the_others_go_on(self):
        self.dock.add_mod("Atlas", [("2.0", mod_archive("Atlas", "Atlas", "2.0"))])
        self.add_installed("Atlas", "Atlas", "1.0")
        self.add_installed("Local", "Local", "1.0")
        before = self.tree(self.content / "Compendium")
        self.dock.answer(self.dock.file_path(self.compendium, "2.0"), 500, "<html>oops</html>")
        status, out, _ = self.command("upgrade", "--no", "Compendium", "atlas", "Mine", "Core", "local")
        self.assertEqual(status, 1)
        self.assertIn(plain(error("Failed to install Compendium 2.0 from SpaceDock: HTTP status 500 Internal Server Error")), out)
        self.assertIn(plain(success("Updated Atlas (Atlas) from 1.0 to 2.0")), out)
        self.assertIn(plain(error("Failed to update Mine: no installed mod has that name")), out)
        self.assertIn(plain(error("Failed to update Core: it is the game's own content")), out)
        self.assertIn(plain(error("Failed to update Local (Local): it was not found on SpaceDock")), out)
        self.assertEqual(self.tree(self.content / "Compendium"), before)
        self.assertEqual(self.records()["mods"][0]["version"], "1.0")

    def test_usage(self):
        for args in [("upgrade",), ("upgrade", "--all", "Compendium"), ("upgrade", "--yes", "--no", "--all")]:
            with self.subTest(args=args):
                status, out, err = self.command(*args)
                self.assertEqual((status, out), (2, ""))
                self.assertIn("Usage: Ferrowind", err)


# --------------------------------------------------------------------------- records


class RecordsTest(SpaceDockTestCase):
    def test_a_damaged_record_file_means_nothing_known_and_is_kept_before_it_is_replaced(self):
        compendium = self.dock.add_mod("Compendium", [("1.0", mod_archive("Compendium", "Compendium", "1.0"))])
        self.command("get", "--no", "Compendium")
        self.dock.add_version(compendium, "1.1", mod_archive("Compendium", "Compendium", "1.1"))
        damaged = b"format = 1\n[[mods]]\nfolder = \"../Precious\"\n"
        self.records_file.write_bytes(damaged)
        shown = native_path(self.records_file)
        cannot_read = warning(f"{shown} cannot be read (mods entry 1: 'folder' is not a plain folder "
                                   "name): nothing is known of the mods installed from SpaceDock.")

        # Without its record the mod is still found by its name and version.
        status, out, _ = self.command("outdated")
        self.assertEqual((status, out), (0, plain(cannot_read) + f"Compendium (Compendium): 1.0 -> 1.1 for game "
                                          f"2026.8.5.5168 (SpaceDock {compendium['id']})\n"))
        self.assertEqual(self.records_file.read_bytes(), damaged)

        status, out, _ = self.command("upgrade", "--no", "--all")
        self.assertEqual(status, 0, out)
        self.assertTrue(out.startswith(plain(cannot_read + cannot_read + info("Downloading Compendium 1.1 from SpaceDock...")
                                             + warning(f"{shown} could not be read; it was kept as {shown}.bak."))), out)
        self.assertEqual((self.world.app / "records.toml.bak").read_bytes(), damaged)
        self.assertEqual([m["version"] for m in self.records()["mods"]], ["1.1"])

    def test_removing_a_mod_forgets_it(self):
        self.dock.add_mod("Alpha", [("1.0", mod_archive("Alpha", "Alpha"))])
        self.dock.add_mod("Beta", [("1.0", mod_archive("Beta", "Beta"))])
        self.command("get", "--no", "Alpha", "Beta")
        status, _, _ = self.command("remove", "alpha")
        self.assertEqual(status, 0)
        self.assertEqual([m["folder"] for m in self.records()["mods"]], ["Beta"])
        # Menu 3 forgets too.
        self.menu("3\n1\nq\nq\n")
        self.assertNotIn("mods", self.records())
        self.assertEqual(sorted(p.name for p in self.content.iterdir()), ["Core"])


# --------------------------------------------------------------------------- bad answers


class BadAnswerTest(SpaceDockTestCase):
    """Every bad answer ends in one error line naming SpaceDock and the reason, status 1, and
    nothing changed."""

    def setUp(self):
        super().setUp()
        self.mod = self.dock.add_mod("Compendium", [("1.0", mod_archive("Compendium", "Compendium", "1.0"))])
        self.add_installed("Old", "Old", "1.0")
        self.dock.add_mod("Old", [("2.0", mod_archive("Old", "Old", "2.0"))])

    def expect_failure(self, args, line_start, reason_pattern, timeout=60, first=""):
        """Runs a command that must fail with the one error line (after `first`, when given)."""
        before = self.tree(self.game)
        status, out, err = self.command(*args, timeout=timeout)
        out = out.replace(plain(DECLINED), "")
        self.assertTrue(out.startswith(first), out)
        out = out[len(first):]
        self.assertEqual(status, 1, out + err)
        text = out + err
        self.assertEqual(text.count("\n"), 1, text)
        self.assertRegex(text, "^  ERROR : " + re.escape(line_start) + reason_pattern + "\n$")
        self.assertEqual(self.tree(self.game), before)
        self.assertFalse(self.records_file.exists())

    def test_bad_answers_to_each_question(self):
        mod_id = self.mod["id"]
        page = "<!DOCTYPE html>\n<html><body><h1>503 Service Unavailable</h1></body></html>"
        cases = [
            # (what, path answered badly, status, body, headers, expected reason)
            ("not JSON", "/api/games", 200, "games: none", None, re.escape("the answer is not JSON")),
            ("a web page", f"/api/mod/{mod_id}", 200, page, None, re.escape("the answer is a web page, not JSON")),
            ("wrong shape", f"/api/mod/{mod_id}", 200, json.dumps({"id": mod_id, "name": "Compendium",
             "game_id": GAME_ID, "default_version_id": 1, "versions": {}}), None,
             re.escape("versions is not a list")),
            ("error page", "/api/games", 503, page, None, re.escape("HTTP status 503 Service Unavailable")),
            ("not found", "/api/games", 404, "{}", None, re.escape("HTTP status 404 Not Found")),
            ("too many", f"/api/mod/{mod_id}", 429, "slow down", {"Retry-After": "60"},
             re.escape("HTTP status 429 Too Many Requests")),
            ("server error", "/api/games", 500, "", None, re.escape("HTTP status 500 Internal Server Error")),
            ("too large", f"/api/mod/{mod_id}", 200, "", {"Content-Length": str(17 << 20)},
             re.escape("the server announced 17 MiB, more than the 16 MiB allowed")),
        ]
        for what, path, status, body, headers, reason in cases:
            with self.subTest(what=what):
                self.dock.fixed.clear()
                self.dock.answer(path, status, body, headers)
                self.expect_failure(("get", "--no", str(mod_id)), f"Could not get {mod_id} from SpaceDock: ", reason)

        self.dock.fixed.clear()
        self.dock.answer("/api/search/mod", 200, "[{\"id\": 1}]", {"Content-Type": "application/json"})
        self.expect_failure(("search", "x"), "Could not search SpaceDock: ", re.escape("the answer[0].name is not a string"))
        self.expect_failure(("search", "x", "--json"), "Could not search SpaceDock: ", re.escape("the answer[0].name is not a string"))
        self.dock.fixed.clear()
        self.dock.answer("/api/browse", 502, page)
        for args in [("outdated",), ("outdated", "--json"), ("upgrade", "--all")]:
            self.expect_failure(args, "Could not check SpaceDock for newer versions: ",
                                re.escape("HTTP status 502 Bad Gateway"))

    def test_bad_archives(self):
        file_path = self.dock.file_path(self.mod, "1.0")
        cases = [
            ("missing", 404, "<html>gone</html>", None, re.escape("HTTP status 404 Not Found")),
            ("not a ZIP", 200, "PK but not really", None, ".+"),
            ("empty ZIP", 200, zip_bytes({}), None, re.escape("the archive holds no members")),
        ]
        for what, status, body, headers, reason in cases:
            with self.subTest(what=what):
                self.dock.fixed.clear()
                self.dock.answer(file_path, status, body, headers)
                self.expect_failure(("get", "--no", "Compendium"),
                                    "Failed to install Compendium 1.0 from SpaceDock: ", reason,
                                    first=plain(info("Downloading Compendium 1.0 from SpaceDock...")))

    def test_a_stalled_answer_ends_with_an_error(self):
        self.dock.answer("/api/search/mod", 200, self.dock.stall)
        self.expect_failure(("search", "compendium"), "Could not search SpaceDock: ", ".*stalled.*", timeout=120)


# --------------------------------------------------------------------------- mod loader


class ModLoaderDependencyTest(SpaceDockTestCase):
    def test_starmap_dependencies_are_checked_and_offered_from_spacedock(self):
        lab = self.dock.add_mod("Prisma Lab", [("1.0", mod_archive("PrismaLab", "Prisma Lab"))])
        self.dock.add_mod("Twin", [("1.0", b"")], author="A")
        self.dock.add_mod("Twin", [("1.0", b"")], author="B")
        needy = self.world.root / "needy.zip"
        needy.write_bytes(mod_archive("Needy", "Needy", "1.0", starmap=[
            ("Prisma Lab", False), ("core", False), ("Extras", True), ("Twin", False)]))

        status, out, _ = self.command("install", "--yes", native_path(needy))
        self.assertEqual(status, 0, out)
        link = f"https://spacedock.info/mod/{lab['id']}/Prisma%20Lab/download/1.0"
        detected = "".join(info(f"Missing dependency detected: {n} (StarMap.ModDependencies)")
                           for n in ("Prisma Lab", "Extras", "Twin"))
        self.assertEqual(out, plain(
            success("Installed needy.zip")
            + REBUILT + detected
            + heading("Missing dependencies for Needy")
            + block([("Required", "['Prisma Lab', 'Twin']"), ("Optional", "['Extras']")])
            + heading("Installing dependency 'Prisma Lab' for Needy...")
            + f"Would you like to install Prisma Lab from {link}? (y/n): y\n"
            + info("Downloading Prisma Lab 1.0 from SpaceDock...")
            + success("Installed 'Prisma Lab' into folder 'PrismaLab'")
            + "Optional dependency 'Extras' is missing. Install? (y/n): y\n"
            + heading("Installing dependency 'Extras' for Needy...")
            + error("Cannot install dependency 'Extras': SpaceDock: no Kitten Space Agency mod is called Extras")
            + heading("Installing dependency 'Twin' for Needy...")
            + error("Cannot install dependency 'Twin': SpaceDock: several Kitten Space Agency mods are called "
                    f"Twin: Twin by A (id {lab['id'] + 1}), Twin by B (id {lab['id'] + 2}); name one by its id")
            + REBUILT + success("Dependency installation complete and manifest updated.")))
        self.assertTrue((self.content / "PrismaLab" / "mod.toml").is_file())
        self.assertEqual([m["folder"] for m in self.records()["mods"]], ["PrismaLab"])

        status, out, err = self.command("check", "--json")
        self.assertEqual(status, 1)
        self.assertEqual(json.loads(out), {"missing": [
            {"folder": "Needy", "name": "Extras", "kind": "optional"},
            {"folder": "Needy", "name": "Twin", "kind": "required"}]})

    def test_a_bad_entry_is_reported_and_the_others_still_count(self):
        self.add_installed("Needy", "Needy")
        (self.content / "Needy" / "mod.toml").write_text(
            'name = "Needy"\n[[StarMap.ModDependencies]]\nModId = "Alpha"\n'
            '[[StarMap.ModDependencies]]\nModId = 5\n', encoding="utf-8")
        status, out, _ = self.command("check")
        self.assertEqual(status, 1)
        descriptor = native_path(self.content / "Needy" / "mod.toml")
        self.assertEqual(out, plain(
            info("Missing dependency detected: Alpha (StarMap.ModDependencies)")
            + error(f"Error processing file {descriptor}: 'ModId' of entry 2 in 'StarMap.ModDependencies' "
                    "is not a string (found int)")
            + heading("Missing dependencies for Needy")
            + block([("Required", "['Alpha']"), ("Optional", "[]")])))


# --------------------------------------------------------------------------- menus 8 and 9


class MenuTest(SpaceDockTestCase):
    def test_menu_8_finds_and_installs_a_mod(self):
        compendium = self.dock.add_mod("Compendium", [("0.9.10", mod_archive("Compendium", "Compendium"))],
                                       downloads=1234)
        self.dock.add_mod("Compendium Atlas", [("1.2", zip_bytes({}))], author="Kit", downloads=7)
        output = self.menu("8\ncompendium\n3\n2\nq\n")
        labels = block([("1", "Compendium 0.9.10 by Purrline, 1234 downloads"),
                        ("2", "Compendium Atlas 1.2 by Kit, 7 downloads")])
        listing = heading("Mods on SpaceDock") + labels + "Enter number to install, or 'q' to return: "
        self.assertEqual(output, MENU + "Search SpaceDock for: " + listing + error("Invalid choice.")
                         + listing + info("Downloading Compendium Atlas 1.2 from SpaceDock...")
                         + error("Failed to install Compendium Atlas 1.2 from SpaceDock: the archive holds no members")
                         + MENU)
        # q returns; an installed mod shows where it is.
        output = self.menu("8\ncompendium\n1\n8\ncompendium\nq\nq\n")
        installed = block([("1", "Compendium 0.9.10 by Purrline, 1234 downloads, installed in Compendium"),
                           ("2", "Compendium Atlas 1.2 by Kit, 7 downloads")])
        self.assertEqual(output, MENU + "Search SpaceDock for: " + listing
                         + info("Downloading Compendium 0.9.10 from SpaceDock...")
                         + success("Installed Compendium 0.9.10 into folder Compendium")
                         + REBUILT + NO_MISSING + MENU + "Search SpaceDock for: "
                         + heading("Mods on SpaceDock") + installed
                         + "Enter number to install, or 'q' to return: " + MENU)
        self.assertEqual(self.records()["mods"][0]["spacedock"], compendium["id"])

        output = self.menu("8\nnothing at all\n8\n\nq\n")
        self.assertEqual(output, MENU + "Search SpaceDock for: "
                         + info("No Kitten Space Agency mods on SpaceDock match 'nothing at all'.")
                         + MENU + "Search SpaceDock for: " + MENU)

    def test_menu_9_lists_the_outdated_mods_and_updates_them_all_at_once(self):
        atlas = self.dock.add_mod("Atlas", [("2.0", mod_archive("Atlas", "Atlas", "2.0"))])
        self.add_installed("Atlas", "Atlas", "1.0")
        line = f"Atlas (Atlas): 1.0 -> 2.0 for game 2026.8.5.5168 (SpaceDock {atlas['id']})\n"
        output = self.menu("9\nn\n9\ny\n9\nq\n")
        self.assertEqual(output, MENU + line + "Update them all? (y/n): " + MENU + line
                         + "Update them all? (y/n): "
                         + info("Downloading Atlas 2.0 from SpaceDock...")
                         + success("Updated Atlas (Atlas) from 1.0 to 2.0")
                         + REBUILT + NO_MISSING + MENU
                         + info("The one mod found on SpaceDock is up to date.") + MENU)
        self.assertEqual(self.records()["mods"][0]["version"], "2.0")
