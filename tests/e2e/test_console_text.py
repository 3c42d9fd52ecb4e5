"""Text that comes from mod files, folder names and servers reaches the console with what would
act on the terminal (ESC, CR, LF, C1 controls, bidirectional overrides) written as escapes, so a
crafted descriptor cannot rewrite a question or hide a line. Ordinary text is shown unchanged,
and the files the manager writes keep names exactly as they are."""

import io
import json
import os
import re
import tomllib
import zipfile
import unittest

from harness import MENU, UNDER_WINE, block, error, from_native, heading, info, success
from test_companion import CompanionTestCase, brackets
from test_mods import PROMPT, REBUILT, ModsTestCase
from test_update_check import CHECKING, QUESTION, NetworkTestCase, new_release


def toml_basic(text):
    """`text` as a TOML basic string, every control character and non-ASCII letter escaped."""
    out = []
    for c in text:
        if c in '"\\':
            out.append("\\" + c)
        elif ord(c) < 0x20 or ord(c) >= 0x7F:
            out.append(f"\\u{ord(c):04X}")
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


# A dependency whose name and link try to erase the question and write another one in its place,
# and what the console shows for them.
CRAFTED_NAME = "Tiny Helper\x1b[2K\rWould you like to install Safe\u0085\u202egnp.exe"
SHOWN_NAME = "Tiny Helper\\x1b[2K\\x0dWould you like to install Safe\\u0085\\u202egnp.exe"
CRAFTED_LINK = "http://127.0.0.1:9/x.zip\x1b[1A\n\x7f"
SHOWN_LINK = "http://127.0.0.1:9/x.zip\\x1b[1A\\x0a\\x7f"


def without_ledger_codes(text):
    for code in ("\x1b[0m", "\x1b[96m", "\x1b[92m", "\x1b[91m", "\x1b[93m", "\x1b[1m"):
        text = text.replace(code, "")
    return text


class DependencyTextTest(CompanionTestCase):
    def test_the_install_question_shows_a_crafted_name_and_link_escaped(self):
        self.mod("Needy", "Needy",
                 f"dependencies = [{{name = {toml_basic(CRAFTED_NAME)}, "
                 f"link = {toml_basic(CRAFTED_LINK)}}}]\n")

        output = self.choose("2", "n\n")

        # The bracket form quotes and escapes on its own; everything else shows the escapes.
        self.assertEqual(
            output,
            info(f"Missing dependency detected: {SHOWN_NAME} (dependencies)")
            + heading("Missing dependencies for Needy")
            + block([("Required", brackets([CRAFTED_NAME])), ("Optional", "[]")])
            + heading(f"Installing dependency '{SHOWN_NAME}' for Needy...")
            + f"Would you like to install {SHOWN_NAME} from {SHOWN_LINK}? (y/n): ")
        rest = without_ledger_codes(output)
        for raw in ("\x1b", "\r", "\x7f", "\x85", "\u202e"):
            self.assertNotIn(raw, rest)
        self.assertEqual(self.net.http.requests, [])

    def test_a_failed_download_names_the_escaped_link(self):
        name = "Bad\rName"
        link = "ftp://example.invalid/\x1b]0;title\x07"
        self.mod("Needy", "Needy", f"dependencies = [{{name = {toml_basic(name)}, "
                                   f"link = {toml_basic(link)}}}]\n")

        output = self.choose("2", "y\n")

        shown_link = "ftp://example.invalid/\\x1b]0;title\\x07"
        reason = "ftp links are not fetched; only http and https links are"
        self.assertIn(
            info(f"Downloading mod from {shown_link}...")
            + error(f"Failed to install mod from {shown_link}: {reason}")
            + error(f"Failed to install dependency 'Bad\\x0dName' from {shown_link}"),
            output)
        self.assertNotIn("\x07", output)

    def test_metadata_keys_and_values_show_escaped_and_ordinary_ones_unchanged(self):
        key, value, item = "bad_key\x1b[8m", "hidden\r\ntext\u2066", "a\x1bb"
        self.mod("Shiny", "Shiny", "[metadata]\n"
                 f"{toml_basic(key)} = {toml_basic(value)}\n"
                 'path = "C:\\\\Games\\\\KSA\\\\new"\n'
                 f"list = [{toml_basic(item)}]\n"
                 'name = "Ünïcödé 🚀"\n')

        output = self.choose("6")

        self.assertEqual(output, heading("Metadata for Shiny") + block([
            ("Bad Key\\x1b[8M", "hidden\\x0d\\x0atext\\u2066"),
            ("Path", "C:\\Games\\KSA\\new"),
            ("List", "['a\\x1bb']"),
            ("Name", "Ünïcödé 🚀"),
        ]))


class RemovalTextTest(ModsTestCase):
    def add_raw_mod(self, folder, name):
        (self.content / folder).mkdir()
        (self.content / folder / "mod.toml").write_text(f"name = {toml_basic(name)}\n",
                                                        encoding="utf-8")

    def listed(self, shown):
        """The removal list for the mods in `shown` ({folder: (name, shown line)}), core last."""
        folders = [f for f in os.listdir(self.content) if f in shown]
        if UNDER_WINE:
            folders.sort(key=str.upper)
        return heading("Installed Mods") + block(
            [(str(n), shown[f][1]) for n, f in enumerate(folders, 1)]) + PROMPT, folders

    def test_a_crafted_mod_name_is_listed_escaped(self):
        self.add_raw_mod("Honest", "Line\r\nOne\x1b[2K")
        listing, _ = self.listed({"Honest": (None, "Line\\x0d\\x0aOne\\x1b[2K (Honest)")})

        output = self.run_menu("3\nq\nq\n")

        self.assertEqual(output, MENU + listing + MENU)
        # The manifest is not written by merely looking; nothing was escaped into a file.
        self.assertFalse(self.manifest.exists())

    def test_the_list_command_shows_names_escaped_and_its_json_keeps_them(self):
        name = "Line\r\nOne\u202e\u0085x"
        self.add_raw_mod("Honest", name)

        result = self.world.run_manager("", args=["list"])
        self.assertEqual(result.returncode, 0)
        self.assertIn("Line\\x0d\\x0aOne\\u202e\\u0085x (Honest): not in manifest\n",
                      from_native(result.stdout))

        result = self.world.run_manager("", args=["list", "--json"])
        listed = json.loads(from_native(result.stdout))["mods"]
        self.assertIn(name, [mod["name"] for mod in listed])

    def test_a_folder_name_with_a_bidi_override_is_listed_escaped_and_kept_in_the_manifest(self):
        folder = "Mod\u202eexe.txt"
        self.add_raw_mod(folder, "Reversed")
        self.add_raw_mod("Plain", "Plain \u00e9")
        listing, folders = self.listed({folder: (None, "Reversed (Mod\\u202eexe.txt)"),
                                        "Plain": (None, "Plain \u00e9 (Plain)")})
        plain = folders.index("Plain") + 1

        output = self.run_menu(f"3\n{plain}\nq\nq\n")

        after, _ = self.listed({folder: (None, "Reversed (Mod\\u202eexe.txt)")})
        self.assertEqual(output, MENU + listing + success("Deleted Plain \u00e9") + REBUILT
                         + after + MENU)
        ids = [entry["id"] for entry in
               tomllib.loads(self.manifest.read_text(encoding="utf-8"))["mods"]]
        self.assertIn(folder, ids)

    def test_a_folder_name_with_an_escape_code_is_listed_escaped(self):
        if UNDER_WINE:
            self.skipTest("Windows cannot hold control characters in a folder name")
        folder = "Evil\x1b[8m\nDir"
        self.add_raw_mod(folder, "Evil")
        listing, _ = self.listed({folder: (None, "Evil (Evil\\x1b[8m\\x0aDir)")})

        output = self.run_menu("3\nq\nq\n")

        self.assertEqual(output, MENU + listing + MENU)


class ArchiveTextTest(ModsTestCase):
    def test_a_member_name_in_an_extraction_error_shows_escaped(self):
        # The second member needs as a folder what the first one wrote as a file. (The ZIP
        # library itself refuses or maps an ESC in a member name, but lets these through.)
        folder = "Evil\r\nMod\u202e\u0085"
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            archive.writestr(f"{folder}/notes", "a file")
            archive.writestr(f"{folder}/notes/readme.txt", "a file below it")
        self.stage("Crafted.zip", buffer.getvalue())

        output = self.run_menu("2\nq\n")

        shown = "Evil\\x0d\\x0aMod\\u202e\\u0085/notes/readme.txt"
        line = re.escape(error(f"Failed to install Crafted.zip: {shown}: @"))
        self.assertRegex(output, "^" + re.escape(MENU) + line.replace("@", "[^\x1b\n]+"))
        self.assertNotIn("\r", output)
        self.assertNotIn("\u202e", output)


class ReleaseTagTextTest(NetworkTestCase):
    def test_a_crafted_release_tag_shows_escaped_at_start_up_and_in_the_check(self):
        self.publish("v0.1.7\x1b[2K\r\u202eFerrowind is up to date\n")

        status, rest = self.run_menu("4\nn\nq\n")

        self.assertEqual(status, 0)
        shown = "0.1.7\\x1b[2K\\x0d\\u202eFerrowind is up to date\\x0a"
        self.assertEqual(rest, heading(f"New Ferrowind Version Available: v{shown}") + MENU
                         + CHECKING + new_release(shown) + QUESTION + MENU)


if __name__ == "__main__":
    unittest.main()
