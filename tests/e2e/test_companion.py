"""Companion descriptors end to end: the dependency report after installing (menu 2), the
dependency installer downloading archives from loopback servers, and the metadata display
(menu 6). Folders are taken in the order the file system lists them, so tests that use several
mod folders give them their roles in that order."""

import io
import os
import re
import tomllib
import unittest
import zipfile

from harness import (MENU, UNDER_WINE, ManagerTestCase, block, error, heading, info, native_path,
                     success)
from servers import LoopbackNetwork

NO_ARCHIVES = error("No .zip mods found in ModSetup folder.")
CLOSING = success("manifest.toml rebuilt.") + success(
    "Dependency installation complete and manifest updated."
)
NO_MISSING = success("No missing dependencies found.")
NO_SCHEME = "the link has no scheme; only http and https links are fetched"
# Stands for a reason text that another layer words (network library, TOML parser).
ANY_REASON = "\x00REASON\x00"
BOM = b"\xef\xbb\xbf"


def zip_bytes(members):
    """A ZIP archive of (name, text) members, in that order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in members:
            archive.writestr(zipfile.ZipInfo(name), text)
    return buffer.getvalue()


def mod_zip(folder, name):
    """The archive of a mod that arrives in `folder` and is called `name`."""
    return zip_bytes([(f"{folder}/mod.toml", f"name = {toml_string(name)}\n"),
                      (f"{folder}/readme.txt", "hello\n")])


def toml_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def dependency_list(key, entries):
    """A TOML dependency array: entries are (name, link) pairs; None leaves the key out."""
    rows = []
    for name, link in entries:
        fields = []
        if name is not None:
            fields.append(f"name = {name if isinstance(name, int) else toml_string(name)}")
        if link is not None:
            fields.append(f"link = {link if isinstance(link, int) else toml_string(link)}")
        rows.append("{" + ", ".join(fields) + "}")
    return f"{key} = [{', '.join(rows)}]\n"


def brackets(names):
    return "[" + ", ".join(repr(name) for name in names) + "]"


def report(folder, required=(), optional=()):
    """The check's lines for one folder with missing dependencies."""
    lines = "".join(info(f"Missing dependency detected: {n} (dependencies)") for n in required)
    lines += "".join(
        info(f"Missing dependency detected: {n} (optional_dependencies)") for n in optional
    )
    return lines + heading(f"Missing dependencies for {folder}") + block(
        [("Required", brackets(dict.fromkeys(required))),
         ("Optional", brackets(dict.fromkeys(optional)))]
    )


def asked(name, folder, link, optional=False):
    """The installer's questions for one dependency (the answers are not echoed)."""
    text = f"Optional dependency '{name}' is missing. Install? (y/n): " if optional else ""
    return (text + heading(f"Installing dependency '{name}' for {folder}...")
            + f"Would you like to install {name} from {link}? (y/n): ")


def downloaded(link, name, into):
    return info(f"Downloading mod from {link}...") + success(f"Installed '{name}' into folder '{into}'")


def download_failed(link, name, reason):
    return (info(f"Downloading mod from {link}...")
            + error(f"Failed to install mod from {link}: {reason}")
            + error(f"Failed to install dependency '{name}' from {link}"))


class CompanionTestCase(ManagerTestCase):
    def setUp(self):
        super().setUp()
        self.game = self.world.root / "game"
        self.content = self.game / "Content"
        self.content.mkdir(parents=True)
        (self.game / "KSA.exe").write_bytes(b"")
        documents = self.world.home / "Documents"
        documents.mkdir()
        self.manifest = documents / "manifest.toml"
        self.manifest.write_text("# kept until a rebuild\n", encoding="utf-8")
        self.world.write_config(manifest=str(self.manifest), game=str(self.game))
        self.net = LoopbackNetwork(self)

    def folders(self, *names):
        """Creates the mod folders and returns them in the file system's listing order."""
        for name in names:
            (self.content / name).mkdir()
        if UNDER_WINE:
            # Wine lists the entries of a folder sorted by name.
            return sorted(names, key=str.upper)
        return [entry for entry in os.listdir(self.content) if entry in names]

    def mod(self, folder, name=None, companion=None):
        path = self.content / folder
        path.mkdir(exist_ok=True)
        if name is not None:
            (path / "mod.toml").write_text(f"name = {toml_string(name)}\n", encoding="utf-8")
        if companion is not None:
            data = companion if isinstance(companion, bytes) else companion.encode("utf-8")
            (path / "ferrowind.toml").write_bytes(data)

    def descriptor(self, folder):
        return native_path(self.content / folder / "ferrowind.toml")

    def serve(self, path, body, status=200):
        self.net.http.route(path, body, status)
        return self.net.http.url(path)

    def choose(self, choice, answers="", env=None):
        """Runs one menu choice and returns what it printed (for 2: after the install error)."""
        status, rest = self.start(f"{choice}\n{answers}q\n", env=env or self.world.env())
        self.assertEqual(status, 0)
        parts = rest.split(MENU)
        self.assertEqual(len(parts), 3, f"expected one full menu round:\n{rest!r}")
        self.assertEqual(parts[2], "")
        output = parts[1]
        if choice == "2":
            self.assertTrue(output.startswith(NO_ARCHIVES), output)
            output = output[len(NO_ARCHIVES):]
        return output

    def assert_output(self, actual, expected):
        """Exact comparison, where ANY_REASON in `expected` matches one line's rest."""
        if ANY_REASON not in expected:
            self.assertEqual(actual, expected)
            return
        pattern = re.escape(expected).replace(re.escape(ANY_REASON), r"[^\n\x1b]+")
        self.assertRegex(actual, "^" + pattern + r"\Z")

    def manifest_ids(self):
        return [entry["id"] for entry in tomllib.loads(self.manifest.read_text("utf-8"))["mods"]]


class DependencyModeTest(CompanionTestCase):
    def test_reports_missing_dependencies_and_installs_them(self):
        alpha = self.serve("/alpha.zip", mod_zip("AlphaMod", "Alpha"))
        bob = self.serve("/bob.zip", mod_zip("BobsFolder", "Bob's Mod"))
        gamma = self.serve("/gamma.zip", mod_zip("Gamma", "Gamma"))
        delta = self.serve("/delta.zip", mod_zip("Delta", "Delta"))
        self.mod("Core", "Core")
        self.mod("Beta", "BETA")
        self.mod("Needy", "Needy",
                 dependency_list("dependencies", [(" Alpha ", alpha), ("beta", "http://unused"),
                                                  ("Bob's Mod", f"  {bob}\t"), ("alpha", alpha),
                                                  ("Bob's Mod", bob)])
                 + dependency_list("optional_dependencies", [("Gamma", gamma), ("Delta", delta)]))

        output = self.choose("2", "y\ny\ny\ny\nn\n")

        self.assertEqual(output, report("Needy", ["Alpha", "Bob's Mod", "alpha", "Bob's Mod"],
                                                ["Gamma", "Delta"])
                         + asked("Alpha", "Needy", alpha) + downloaded(alpha, "Alpha", "AlphaMod")
                         + asked("Bob's Mod", "Needy", bob)
                         + downloaded(bob, "Bob's Mod", "BobsFolder")
                         + asked("Gamma", "Needy", gamma, optional=True)
                         + downloaded(gamma, "Gamma", "Gamma")
                         + "Optional dependency 'Delta' is missing. Install? (y/n): "
                         + CLOSING)
        self.assertEqual((self.content / "AlphaMod" / "readme.txt").read_text(), "hello\n")
        self.assertFalse((self.content / "Delta").exists())
        self.assertEqual(
            sorted(self.manifest_ids()), sorted(["Core", "Beta", "Needy", "AlphaMod", "BobsFolder", "Gamma"])
        )
        self.assertEqual(self.manifest_ids()[0], "Core")
        agents = {r.headers["User-Agent"] for r in self.net.http.requests}
        self.assertEqual(agents, {"Ferrowind-Updater"})
        self.assertEqual([r.path for r in self.net.http.requests], ["/alpha.zip", "/bob.zip", "/gamma.zip"])

    def test_dependencies_go_where_new_mods_go(self):
        alpha = self.serve("/alpha.zip", mod_zip("AlphaMod", "Alpha"))
        self.mod("Core", "Core")
        self.mod("Needy", "Needy", dependency_list("dependencies", [("Alpha", alpha)]))
        self.world.write_config(manifest=str(self.manifest), game=str(self.game),
                                mods='InstallTo = "Documents"\n')
        mods = self.manifest.parent / "mods"

        output = self.choose("2", "y\n")

        self.assertEqual(output, report("Needy", ["Alpha"], []) + asked("Alpha", "Needy", alpha)
                         + downloaded(alpha, "Alpha", "AlphaMod") + CLOSING)
        self.assertEqual((mods / "AlphaMod" / "readme.txt").read_text(), "hello\n")
        self.assertFalse((self.content / "AlphaMod").exists())
        # Content's mods (the core first), then the mods folder's.
        self.assertEqual(self.manifest_ids(), ["Core", "Needy", "AlphaMod"])
        # Installed once: the next check finds it in the mods folder.
        self.assertEqual(self.choose("2"), NO_MISSING)

    def test_declined_download_ends_the_run_without_rebuilding(self):
        alpha = self.serve("/alpha.zip", mod_zip("Alpha", "Alpha"))
        beta = self.serve("/beta.zip", mod_zip("Beta", "Beta"))
        first, second = self.folders("ModA", "ModB")
        self.mod(first, "First", dependency_list("dependencies", [("Alpha", alpha), ("Beta", beta),
                                                                  ("Gamma", beta)]))
        self.mod(second, "Second", dependency_list("dependencies", [("Omega", beta)]))

        output = self.choose("2", "y\nn\nn\n")

        # The first run stops at the declined download; the check goes on with the next
        # folder, whose installer run starts over and is declined at once.
        self.assertEqual(output, report(first, ["Alpha", "Beta", "Gamma"])
                         + asked("Alpha", first, alpha) + downloaded(alpha, "Alpha", "Alpha")
                         + asked("Beta", first, beta)
                         + report(second, ["Omega"])
                         + asked("Beta", first, beta))
        self.assertTrue((self.content / "Alpha" / "mod.toml").is_file())
        self.assertEqual(self.manifest.read_text("utf-8"), "# kept until a rebuild\n")
        self.assertEqual([r.path for r in self.net.http.requests], ["/alpha.zip"])

    def test_failed_downloads_are_reported_and_the_run_goes_on(self):
        secret = self.world.root / "secret.zip"
        secret.write_bytes(mod_zip("Secret", "Secret"))
        missing = self.serve("/missing.zip", b"gone", status=404)
        not_zip = self.serve("/notzip.zip", b"this is not an archive")
        loose = self.serve("/loose.zip", zip_bytes([("readme.txt", "top"), ("Loose/mod.toml", "name = 'Loose'")]))
        rooted = self.serve("/rooted.zip", zip_bytes([("/Rooted/mod.toml", "name = 'Rooted'")]))
        self.net.http.redirect("/hop.zip", secret.as_uri())
        hop = self.net.http.url("/hop.zip")
        file_link = secret.as_uri()
        entries = [("Empty", None), ("Missing", missing), ("NotZip", not_zip),
                   ("Local", file_link), ("Hop", hop), ("Loose", loose), ("Rooted", rooted),
                   ("Ftp", "ftp://127.0.0.1/mod.zip"), ("NoScheme", "127.0.0.1/mod.zip")]
        self.mod("Needy", "Needy", dependency_list("dependencies", entries))

        output = self.choose("2", "y\n" * len(entries))

        def reason_for(name):
            return {"Empty": NO_SCHEME, "NoScheme": NO_SCHEME,
                    "Local": "file links are not fetched; only http and https links are",
                    "Ftp": "ftp links are not fetched; only http and https links are"
                    }.get(name, ANY_REASON)

        expected = report("Needy", [name for name, _ in entries])
        for name, link in entries:
            link = link or ""
            expected += asked(name, "Needy", link)
            if name == "Loose":
                expected += downloaded(link, "Loose", "readme.txt")
            elif name == "Rooted":
                expected += info(f"Downloading mod from {link}...") + error(
                    f"Failed to install dependency 'Rooted' from {link}")
            else:
                expected += download_failed(link, name, reason_for(name))
        self.assert_output(output, expected + CLOSING)
        self.assertIn("404", output.split("Failed to install mod from " + missing)[1].split("\n")[0])
        self.assertFalse((self.content / "Secret").exists())
        self.assertEqual((self.content / "readme.txt").read_text(), "top")
        self.assertEqual((self.content / "Rooted" / "mod.toml").read_text(), "name = 'Rooted'")
        self.assertEqual(sorted(self.manifest_ids()), ["Loose", "Needy", "Rooted"])

    def test_two_mods_needing_the_same_missing_mod(self):
        shared = self.serve("/shared.zip", mod_zip("SharedFolder", "Shared"))
        first, second = self.folders("ModA", "ModB")
        for folder in (first, second):
            self.mod(folder, folder, dependency_list("dependencies", [("SHARED", shared)]))

        output = self.choose("2", "y\n")

        # The first report's run installs it for both; the second folder still reports it
        # (the check's index is not refreshed), and its run finds it installed.
        self.assertEqual(output, report(first, ["SHARED"])
                         + asked("SHARED", first, shared)
                         + downloaded(shared, "SHARED", "SharedFolder") + CLOSING
                         + report(second, ["SHARED"]) + CLOSING)
        self.assertEqual(len(self.net.http.requests), 1)

    def test_byte_order_mark_fails_the_installer_but_not_the_check(self):
        alpha = self.serve("/alpha.zip", mod_zip("Alpha", "Alpha"))
        beta = self.serve("/beta.zip", mod_zip("Beta", "Beta"))
        first, second = self.folders("ModA", "ModB")
        self.mod(first, "First", dependency_list("dependencies", [("Alpha", alpha)]))
        self.mod(second, "Second",
                 BOM + dependency_list("dependencies", [("Beta", beta)]).encode().replace(b"\n", b"\r\n"))

        output = self.choose("2", "y\nn\n")

        # The first folder's run reads the second folder's descriptor uncleaned; the check
        # then cleans it, reports it, and the next run reads it (the first mod is installed by
        # now); the download is declined there.
        self.assertEqual(output, report(first, ["Alpha"])
                         + asked("Alpha", first, alpha) + downloaded(alpha, "Alpha", "Alpha")
                         + error(f"Error reading {self.descriptor(second)}: "
                                 "a byte-order mark is not valid TOML (line 1, column 1)")
                         + CLOSING
                         + report(second, ["Beta"]) + asked("Beta", second, beta))
        self.assertEqual((self.content / second / "ferrowind.toml").read_bytes(),
                         dependency_list("dependencies", [("Beta", beta)]).rstrip("\n").encode())

    def test_number_as_name_fails_the_descriptor_in_both_readers(self):
        alpha = self.serve("/alpha.zip", mod_zip("Alpha", "Alpha"))
        gamma = self.serve("/gamma.zip", mod_zip("Gamma", "Gamma"))
        bad, good = self.folders("Bad", "Good")
        self.mod(bad, "Bad", dependency_list("dependencies", [("Alpha", alpha), (5, alpha), ("Beta", alpha)]))
        self.mod(good, "Good", dependency_list("optional_dependencies", [("Gamma", gamma)]))
        reason = "'name' of entry 2 in 'dependencies' is not a string (found int)"

        output = self.choose("2", "y\ny\nn\n")

        # The failing entry's predecessors have had their effect in both readers.
        self.assertEqual(output, info("Missing dependency detected: Alpha (dependencies)")
                         + error(f"Error processing file {self.descriptor(bad)}: {reason}")
                         + report(good, optional=["Gamma"])
                         + asked("Alpha", bad, alpha) + downloaded(alpha, "Alpha", "Alpha")
                         + error(f"Error reading {self.descriptor(bad)}: {reason}")
                         + asked("Gamma", good, gamma, optional=True))
        self.assertEqual(self.manifest.read_text("utf-8"), "# kept until a rebuild\n")

    def test_nothing_missing_prints_only_the_success_line(self):
        self.mod("Core", "Core")
        self.mod("Alpha", "ALPHA")
        (self.content / "Alpha" / "mod.toml").write_bytes(BOM + b"name = 'ALPHA'\r\n")
        self.mod("Needy", "Needy",
                 dependency_list("dependencies", [("alpha", "http://x"), ("  Core\u3000", None)])
                 + dependency_list("optional_dependencies", [(None, "http://only-link"), ("", "x")])
                 + "[metadata]\nauthor = 'me'\n")
        self.mod("TableNotArray", None, "[dependencies]\nname = 'Missing'\nlink = 'http://x'\n")
        self.mod("NoCompanion", "Plain")

        self.assertEqual(self.choose("2"), NO_MISSING)
        self.assertEqual((self.content / "Alpha" / "mod.toml").read_bytes(), b"name = 'ALPHA'")
        self.assertEqual(self.net.http.requests, [])

    def test_trailing_space_in_a_mod_name_never_satisfies(self):
        self.mod("BetaFolder", "Beta ")
        self.mod("Needy", "Needy", dependency_list("dependencies", [("Beta", "")]))

        output = self.choose("2", "n\n")

        self.assertEqual(output, report("Needy", ["Beta"]) + asked("Beta", "Needy", ""))

    def test_https_link_through_the_proxy_with_the_shipped_certificates(self):
        self.net.https.route("/alpha.zip", mod_zip("Alpha", "Alpha"))
        link = "https://mods.example.test/alpha.zip"
        self.mod("Needy", "Needy", dependency_list("dependencies", [("Alpha", link)]))
        env = self.world.env(https_proxy=self.net.proxy.url)

        output = self.choose("2", "y\n", env=env)

        self.assertEqual(output, report("Needy", ["Alpha"]) + asked("Alpha", "Needy", link)
                         + downloaded(link, "Alpha", "Alpha") + CLOSING)
        request = self.net.https.requests_for("/alpha.zip")[0]
        self.assertEqual(request.headers["User-Agent"], "Ferrowind-Updater")
        self.assertIn("mods.example.test:443", self.net.proxy.connects)


    def test_https_link_redirected_to_http_is_refused(self):
        self.net.http.route("/alpha.zip", mod_zip("Alpha", "Alpha"))
        plain = self.net.http.url("/alpha.zip").replace("127.0.0.1", "mods.example.test")
        self.net.https.redirect("/alpha.zip", plain)
        link = "https://mods.example.test/alpha.zip"
        self.mod("Needy", "Needy", dependency_list("dependencies", [("Alpha", link)]))

        output = self.choose("2", "y\n", env=self.world.env(https_proxy=self.net.proxy.url))

        self.assertEqual(output, report("Needy", ["Alpha"]) + asked("Alpha", "Needy", link)
                         + download_failed(link, "Alpha", f"refused redirect from {link} to {plain}")
                         + CLOSING)
        self.assertEqual(self.net.http.requests, [])
        self.assertFalse((self.content / "Alpha").exists())

    def test_outsized_descriptors_are_refused_unread(self):
        self.mod("Core", "Core")
        big = "# " + "x" * (2 << 20) + "\n"
        self.mod("Huge", companion=big)
        (self.content / "Huge" / "mod.toml").write_text('name = "Huge"\n' + big, encoding="utf-8")

        output = self.choose("2")

        def refused(name):
            path = native_path(self.content / "Huge" / name)
            size = (self.content / "Huge" / name).stat().st_size
            return error(f"An unexpected error occurred during file stripping/rewrite for {path}: "
                         f"the file is {size} bytes, more than the 1048576 bytes allowed")

        self.assertEqual(output, refused("mod.toml") + refused("ferrowind.toml")
                         + error("Failed to read/strip BOM from "
                                 f"{native_path(self.content / 'Huge' / 'ferrowind.toml')}. Skipping.")
                         + NO_MISSING)

    def test_end_of_input_at_a_question_ends_the_program(self):
        alpha = self.serve("/alpha.zip", mod_zip("Alpha", "Alpha"))
        first, second = self.folders("ModA", "ModB")
        self.mod(first, "First", dependency_list("dependencies", [("Alpha", alpha)]))
        self.mod(second, "Second", dependency_list("dependencies", [("Beta", alpha)]))

        status, rest = self.start("2\n", env=self.world.env())

        # No handler for failures takes the end of input: nothing follows the open question.
        self.assertEqual(status, 0)
        self.assertTrue(rest.endswith(MENU + NO_ARCHIVES + report(first, ["Alpha"])
                                      + asked("Alpha", first, alpha)), rest)
        self.assertEqual(self.net.http.requests, [])

    @unittest.skipIf(UNDER_WINE or os.name != "posix", "needs a POSIX terminal")
    def test_progress_line_on_a_terminal(self):
        import pty
        import select
        import subprocess

        big = self.serve("/big.zip", zip_bytes([("Big/mod.toml", "name = 'Big'"),
                                               ("Big/data.bin", os.urandom(3 << 20))]))
        self.mod("Needy", "Needy", dependency_list("dependencies", [("Big", big)]))
        controller, terminal = pty.openpty()
        process = subprocess.Popen([str(self.world.manager)], stdin=subprocess.PIPE,
                                   stdout=terminal, stderr=subprocess.DEVNULL,
                                   env=self.world.env(), cwd=self.world.app)
        os.close(terminal)
        process.stdin.write(b"2\ny\nq\n")
        process.stdin.close()
        data = b""
        while True:
            ready, _, _ = select.select([controller], [], [], 30)
            if not ready:
                break
            try:
                chunk = os.read(controller, 65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        self.assertEqual(process.wait(30), 0)
        os.close(controller)
        text = data.decode("utf-8").replace("\r\n", "\n")
        downloading = info(f"Downloading mod from {big}...")
        self.assertIn(downloading, text)
        after = text.split(downloading, 1)[1]
        # The progress line is drawn in place and wiped before the next status line.
        self.assertRegex(after, r"^\r  Downloading\.\.\. [^\n]*\(100%\)")
        self.assertIn("\r" + success("Installed 'Big' into folder 'Big'"), after)
        self.assertTrue((self.content / "Big" / "data.bin").is_file())


class MetadataModeTest(CompanionTestCase):
    def test_value_forms_and_display_keys(self):
        self.mod("Shiny", "Shiny", """
[metadata]
mod_author = "Jane Doe"
game_version = "0.1.6"
x86_64 = true
2nd_place = 0x1F
ratio = 1e16
small = 1e-5
exact = 100.0
minus_zero = -0.0
when = 1979-05-27T07:32:00Z
west = 1979-05-27T00:32:00.999999-07:00
local = 1979-05-27T07:32:00
day = 1979-05-27
at = 07:32:00.5
tags = ["a", "Bob's Mod", 'q"uote', 'back\\slash']
info = {a = 1, b = 'c', nested = {x = [1.5, false, -inf]}}
not_a_number = nan
"ümlaut_ǆemal" = "é"
"Mod Author" = "Later"
""")

        output = self.choose("6")

        self.assertEqual(output, heading("Metadata for Shiny") + block([
            ("Mod Author", "Later"),
            ("Game Version", "0.1.6"),
            ("X86 64", "True"),
            ("2Nd Place", "31"),
            ("Ratio", "1e+16"),
            ("Small", "1e-05"),
            ("Exact", "100.0"),
            ("Minus Zero", "-0.0"),
            ("When", "1979-05-27 07:32:00+00:00"),
            ("West", "1979-05-27 00:32:00.999999-07:00"),
            ("Local", "1979-05-27 07:32:00"),
            ("Day", "1979-05-27"),
            ("At", "07:32:00.500000"),
            ("Tags", "['a', \"Bob's Mod\", 'q\"uote', 'back\\\\slash']"),
            ("Info", "{'a': 1, 'b': 'c', 'nested': {'x': [1.5, False, -inf]}}"),
            ("Not A Number", "nan"),
            ("Ümlaut ǅemal", "é"),
        ]))

    def test_metadata_that_is_not_a_table(self):
        values = {"Str": ("'text'", "str"), "Int": ("5", "int"), "Float": ("1.5", "float"),
                  "Bool": ("false", "bool"), "List": ("[1, 2]", "list"),
                  "Stamp": ("1979-05-27T07:32:00Z", "datetime"),
                  "LocalStamp": ("1979-05-27T07:32:00", "datetime"),
                  "Day": ("1979-05-27", "date"), "Clock": ("07:32:00", "time")}
        order = self.folders(*values)
        for folder, (literal, _) in values.items():
            self.mod(folder, folder, f"metadata = {literal}\n")

        output = self.choose("6")

        expected = ""
        for folder in order:
            expected += error(
                f"TOML key 'metadata' in {self.descriptor(folder)} is expected to be a table "
                f"({{...}}), but found type {values[folder][1]}. Skipping metadata display for "
                "this mod.") + heading(f"Metadata for {folder}") + block([])
        self.assertEqual(output, expected)

    def test_descriptors_without_metadata_and_failing_ones(self):
        bad, deps_only, broken, latin = self.folders("Bad", "DepsOnly", "Broken", "Latin")
        self.mod(bad, "Bad", dependency_list("dependencies", [("Core", None), (None, 7)])
                 + "[metadata]\nshown = false\n")
        self.mod(deps_only, "DepsOnly", dependency_list("dependencies", [("Missing", "http://x")]))
        self.mod(broken, "Broken", "[metadata\nkey = 1\n")
        self.mod(latin, "Latin", "[metadata]\nauthor = 'Jos\xe9'\n".encode("latin-1"))

        output = self.choose("6")

        # Metadata mode reads the dependency lists too, but never reports what is missing.
        lines = {
            bad: error(f"Error processing file {self.descriptor(bad)}: "
                       "'link' of entry 2 in 'dependencies' is not a string (found int)"),
            deps_only: heading(f"Metadata for {deps_only}") + block([]),
            broken: error(f"TOML syntax error in {self.descriptor(broken)}: {ANY_REASON}"),
            latin: error(ANY_REASON)
            + error(f"Failed to read/strip BOM from {self.descriptor(latin)}. Skipping."),
        }
        self.assert_output(output, "".join(lines[folder] for folder in (bad, deps_only, broken, latin)))
        self.assertEqual((self.content / latin / "ferrowind.toml").read_bytes(),
                         "[metadata]\nauthor = 'Jos\xe9'\n".encode("latin-1"))

    def test_no_content_folder(self):
        self.content.rmdir()
        self.assertEqual(self.choose("6"), error("No Content folder found."))


if __name__ == "__main__":
    unittest.main()


class DocumentsModsFolderTest(CompanionTestCase):
    """Mods in the mods folder beside the manifest count as installed and show their metadata."""

    def documents_mod(self, folder, name, companion=None):
        path = self.manifest.parent / "mods" / folder
        path.mkdir(parents=True)
        (path / "mod.toml").write_text(f"name = {toml_string(name)}\n", encoding="utf-8")
        if companion is not None:
            (path / "ferrowind.toml").write_text(companion, encoding="utf-8")

    def test_its_mods_satisfy_dependencies_by_name_or_folder(self):
        self.documents_mod("PurrlinePrisma", "Prisma by Purrline Rocketworks")
        self.documents_mod("Multiplayer", "KSA Multiplayer")
        self.mod("Needy", "Needy", dependency_list(
            "dependencies", [("Prisma by Purrline Rocketworks", "http://unused"),
                             ("multiplayer", "http://unused")]))

        self.assertEqual(self.choose("2"), NO_MISSING)
        self.assertEqual(self.net.http.requests, [])

    def test_its_companion_descriptors_are_checked_and_show_metadata(self):
        self.documents_mod("Extra", "Extra by Someone",
                           dependency_list("dependencies", [("Absent", "")])
                           + "\n[metadata]\nauthor = 'Someone'\n")

        self.assertEqual(self.choose("6"), heading("Metadata for Extra") + block([("Author", "Someone")]))
        self.assertEqual(self.choose("2", "n\n"), report("Extra", ["Absent"]) + asked("Absent", "Extra", ""))
