"""Faults, through the real programs: the manager killed at random moments while it rewrites
descriptors, the manifest and the settings file; a disk that fills up while an archive is
unpacked or the update is saved; web servers that break off mid-body, announce more than they
send, redirect without end or answer a ZIP request with a web page; and an update whose copy
fails halfway through a file in Swapwick.

A full disk is a file-size limit (RLIMIT_FSIZE) on the program, with SIGXFSZ ignored so that a
write past it fails with EFBIG the way a write to a full disk fails with ENOSPC."""

import hashlib
import io
import os
import random
import re
import resource
import signal
import socket
import struct
import subprocess
import time
import unittest
import zipfile

from harness import (APPLIER, LAUNCHER, MANAGER, MENU, STARTUP_HEAD, UNDER_WINE,
                     UNREACHABLE_NOTICE, ManagerTestCase, block, error, from_native, heading, info,
                     UNSIGNED_NOTE, killed_env, listdir, success, warning, write_recorder)
from servers import UPDATE_PATH, UPDATE_URL, RELEASES_PATH, LoopbackNetwork, release_document

BOM = b"\xef\xbb\xbf"
REBUILT = success("manifest.toml rebuilt.")
NO_MISSING = success("No missing dependencies found.")
NO_ARCHIVES = error("No .zip mods found in ModSetup folder.")
# What the file writer leaves beside a file when it is killed between writing and renaming.
LEFTOVER = re.compile(r"^\.(?P<name>.+)\.[0-9a-f]+\.tmp$")


def zip_bytes(members, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, data in members:
            archive.writestr(zipfile.ZipInfo(name), data)
    return buffer.getvalue()


def mod_zip(folder, name):
    return zip_bytes([(f"{folder}/mod.toml", f'name = "{name}"\n'),
                      (f"{folder}/readme.txt", "hi\n")])


def toml_basic(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def limit_file_size(limit):
    """A preexec_fn: writes past `limit` bytes fail with EFBIG instead of ending the process."""

    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    return apply


def update_files(temp):
    """The temporary folder's entries of the update: the archive, its writer's temporary files
    and the extract folder."""
    return sorted(name for name in os.listdir(temp)
                  if name.startswith(("ferrowind_update", ".ferrowind_update")))


def tree_digest(root):
    """Every entry below root: type and permission bits, and for files the content's hash and
    the modification time."""
    state = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            status = os.lstat(path)
            if os.path.isdir(path) and not os.path.islink(path):
                # A folder's own time changes with every entry added or removed inside it.
                state[os.path.relpath(path, root)] = (status.st_mode, None, None)
                continue
            with open(path, "rb") as handle:
                digest = hashlib.sha256(handle.read()).hexdigest()
            state[os.path.relpath(path, root)] = (status.st_mode, digest, status.st_mtime_ns)
    return state


# --------------------------------------------------------------------------- killed mid-write

MODS = 120


def dirty_descriptor(number):
    """A mod descriptor that needs cleaning: byte-order mark, CR LF, blank lines, trailing space."""
    return BOM + (f'\r\n\r\nname = "Mod {number:03d}"\r\nversion = "1.{number}"\r\n'
                  f'[assets]\r\nfolder = "Assets"\r\n  \r\n').encode()


def clean_descriptor(number):
    text = f'name = "Mod {number:03d}"\nversion = "1.{number}"\n[assets]\nfolder = "Assets"'
    return text.encode()


DIRTY_COMPANION = BOM + b'[metadata]\r\nauthor = "Somebody"\r\n\r\n'
CLEAN_COMPANION = b'[metadata]\nauthor = "Somebody"'


@unittest.skipIf(UNDER_WINE, "POSIX signals")
class KilledMidWrite(ManagerTestCase):
    """The manager is killed with SIGKILL at random moments of a run that saves the paths (menu
    1, manual entry), installs an archive and rebuilds the manifest (menu 2), cleaning every mod
    descriptor and every companion descriptor on the way. Afterwards every one of those files
    holds either its old bytes or its new bytes, never a truncated, empty or mixed text."""

    ITERATIONS = 40

    def setUp(self):
        super().setUp()
        self.game = self.world.root / "Game"
        self.content = self.game / "Content"
        self.content.mkdir(parents=True)
        (self.game / "KSA.exe").write_bytes(b"")
        self.manifest_folder = self.world.home / "My Games"
        self.manifest_folder.mkdir()
        self.manifest = self.manifest_folder / "manifest.toml"
        self.folders = [f"Mod{number:03d}" for number in range(MODS)]
        for folder in self.folders:
            (self.content / folder).mkdir()
        # The archive only brings a file of a folder that is no mod, so the set of mods and the
        # manifest's new content are the same however far a killed run got.
        (self.content / "Extras").mkdir()
        self.archive = zip_bytes([("Extras/readme.txt", "extras\n")])

        self.old_manifest = b"# the manifest before the rebuild\n"
        ids = [name for name in listdir(self.content) if name.startswith("Mod")]
        self.new_manifest = "\n".join(
            f"[[mods]]\nid = {toml_basic(mod_id)}\nenabled = true\n" for mod_id in ids).encode()
        # The old settings name the same folders in another spelling, so menu 2 works with both;
        # the save changes the values where they stand and keeps the rest of the file.
        self.old_config = (f"# typed by hand\n[paths]\nGamePath = '{self.game}/.'\n"
                           f"ManifestPath = '{self.manifest_folder}/./manifest.toml'\n"
                           "ModLoaderPath = ''\n").encode()
        self.new_config = (f"# typed by hand\n[paths]\nGamePath = {toml_basic(str(self.game))}\n"
                           f"ManifestPath = {toml_basic(str(self.manifest))}\n"
                           "ModLoaderPath = ''\n").encode()
        self.world.mod_setup.mkdir(exist_ok=True)
        self.app_entries = os.listdir(self.world.app) + ["config.toml"]
        self.answers = f"1\n1\n{self.manifest_folder}\n{self.game}\nn\n2\nq\n".encode()

    def has_companion(self, number):
        return number % 4 == 0

    def lay_out(self):
        """Puts every file back to its old bytes and stages the archive again."""
        for number, folder in enumerate(self.folders):
            (self.content / folder / "mod.toml").write_bytes(dirty_descriptor(number))
            if self.has_companion(number):
                (self.content / folder / "ferrowind.toml").write_bytes(DIRTY_COMPANION)
        self.manifest.write_bytes(self.old_manifest)
        self.world.config.write_bytes(self.old_config)
        (self.world.mod_setup / "extras.zip").write_bytes(self.archive)

    def start_run(self, to_be_killed=False):
        env = killed_env(self.world) if to_be_killed else self.world.env()
        process = subprocess.Popen(LAUNCHER + [str(self.world.manager)], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                                   cwd=self.world.app)
        process.stdin.write(self.answers)
        process.stdin.close()
        return process

    def assert_old_or_new(self, path, old, new):
        data = path.read_bytes()
        self.assertIn(data, (old, new), f"{path} holds neither its old nor its new bytes")
        return data == new

    def assert_only_leftovers(self, folder, expected):
        """The folder holds the expected entries and, besides, only the writer's temporary files
        for them; returns how many of those there are."""
        extra = sorted(set(os.listdir(folder)) - set(expected))
        for name in extra:
            match = LEFTOVER.match(name)
            self.assertTrue(match and match.group("name") in expected and (folder / name).is_file(),
                            f"unexpected entry {folder / name}")
        return len(extra)

    def check_files(self):
        """Asserts old-or-new everywhere; returns (descriptors now new, manifest new, config new,
        leftovers)."""
        new_descriptors = 0
        leftovers = 0
        for number, folder in enumerate(self.folders):
            path = self.content / folder
            new_descriptors += self.assert_old_or_new(
                path / "mod.toml", dirty_descriptor(number), clean_descriptor(number))
            names = ["mod.toml"]
            if self.has_companion(number):
                self.assert_old_or_new(path / "ferrowind.toml", DIRTY_COMPANION, CLEAN_COMPANION)
                names.append("ferrowind.toml")
            leftovers += self.assert_only_leftovers(path, names)
        manifest_new = self.assert_old_or_new(self.manifest, self.old_manifest, self.new_manifest)
        # The rebuild's backup of the manifest it replaces, when it got that far.
        backup = self.manifest_folder / "manifest.toml.bak"
        if backup.exists():
            self.assert_old_or_new(backup, self.old_manifest, self.new_manifest)
        leftovers += self.assert_only_leftovers(self.manifest_folder,
                                                ["manifest.toml", "manifest.toml.bak"])
        config_new = self.assert_old_or_new(self.world.config, self.old_config, self.new_config)
        leftovers += self.assert_only_leftovers(self.world.app, self.app_entries)
        return new_descriptors, manifest_new, config_new, leftovers

    @staticmethod
    def kill_delay(rng, length, menu):
        """Seconds until the kill: anywhere in the run, and more often near its two single
        writes, the settings right after the first menu and the manifest near the end."""
        window = rng.choice(((0, length), (menu, menu + 0.15 * length), (0.75 * length, length)))
        return rng.uniform(*window)

    def test_every_rewritten_file_is_old_or_new_after_a_kill_and_leftovers_do_no_harm(self):
        # A run that only quits gives the time to the menu; a whole run gives the new forms of
        # everything and the run's length.
        started = time.monotonic()
        self.assertEqual(self.start_offline("q\n")[0], 0)
        menu = time.monotonic() - started
        self.lay_out()
        started = time.monotonic()
        process = self.start_run()
        self.assertEqual(process.wait(timeout=60), 0)
        length = time.monotonic() - started
        self.assertEqual(self.check_files()[:3], (MODS, True, True))

        # FERROWIND_FAULT_SEED repeats the kill moments of a failed run (its seed is shown).
        seed = int(os.environ.get("FERROWIND_FAULT_SEED") or random.randrange(1 << 32))
        rng = random.Random(seed)
        budget = time.monotonic() + 45
        partial_runs = 0
        outcomes = []
        with self.subTest(seed=seed):
            for _ in range(self.ITERATIONS):
                if time.monotonic() > budget:
                    break
                self.lay_out()
                process = self.start_run(to_be_killed=True)
                time.sleep(self.kill_delay(rng, length, menu))
                process.kill()
                process.wait(timeout=30)
                new_descriptors, manifest_new, config_new, leftovers = self.check_files()
                partial_runs += 0 < new_descriptors < MODS
                outcomes.append((new_descriptors, manifest_new, config_new, leftovers))
            self.assertGreaterEqual(len(outcomes), 10, "too few runs in the time allowed")
            # The kills must have landed among the rewrites, or the test proved nothing.
            self.assertGreaterEqual(partial_runs, 3, f"kills never landed mid-rewrite: {outcomes}")

        # Leftovers of a writer killed between writing and renaming, truncated as such a file
        # may be: the next run must neither read them as descriptors nor stumble over them.
        planted = [self.content / "Mod000" / ".mod.toml.1f2e3d4c.tmp",
                   self.content / "Mod004" / ".ferrowind.toml.0a0b.tmp",
                   self.manifest_folder / ".manifest.toml.99.tmp",
                   self.manifest_folder / ".manifest.toml.bak.98.tmp",
                   self.world.app / ".config.toml.abcdef.tmp"]
        for path in planted:
            path.write_bytes(b'name = "Trunc')
        (self.world.mod_setup / "extras.zip").write_bytes(self.archive)
        listed = [(str(n + 1), f"Mod {folder[3:]} ({folder})") for n, folder in enumerate(
            name for name in listdir(self.content) if name.startswith("Mod"))]
        status, output = self.start_offline("2\n3\nq\nq\n")
        self.assertEqual(status, 0)
        self.assertEqual(
            output,
            MENU + success("Installed extras.zip") + REBUILT + NO_MISSING + MENU
            + heading("Installed Mods") + block(listed)
            + "Enter number to delete, or 'q' to quit: " + MENU)
        # Menus 2 and 3 do not save the settings: those stay as the last killed run left them,
        # old or new (which check_files asserts).
        self.assertEqual(self.check_files()[:2], (MODS, True))
        # The start-up removes a killed run's temporary files: of the settings, the manifest and
        # the descriptors in the mod folders.
        for path in planted:
            self.assertFalse(path.exists(), path)


# --------------------------------------------------------------------------- full disk

LIMIT = 1 << 20


@unittest.skipIf(UNDER_WINE, "POSIX resource limits")
class DiskFull(ManagerTestCase):
    def setUp(self):
        super().setUp()
        self.game = self.world.root / "Game"
        (self.game / "Content").mkdir(parents=True)
        (self.game / "KSA.exe").write_bytes(b"")
        self.manifest = self.world.home / "manifest.toml"
        self.world.write_config(manifest=str(self.manifest), game=str(self.game))
        self.world.mod_setup.mkdir()

    def run_limited(self, answers, env=None):
        result = subprocess.run(LAUNCHER + [str(self.world.manager)], input=answers.encode(),
                                capture_output=True, env=env or self.world.env(),
                                cwd=self.world.app, timeout=60, preexec_fn=limit_file_size(LIMIT))
        self.assertEqual(result.returncode, 0, result.stderr)
        output = from_native(result.stdout)
        self.assertTrue(output.startswith(STARTUP_HEAD), output)
        return output[len(STARTUP_HEAD):]

    def test_archive_that_does_not_fit_is_reported_kept_and_installs_once_there_is_room(self):
        huge = zip_bytes([("Huge/mod.toml", 'name = "Huge"\n'),
                          ("Huge/data.bin", os.urandom(3 * LIMIT)),
                          ("Huge/after.txt", "never reached\n")], zipfile.ZIP_STORED)
        (self.world.mod_setup / "huge.zip").write_bytes(huge)
        (self.world.mod_setup / "alpha.zip").write_bytes(mod_zip("Alpha", "Alpha"))

        lines = {"huge.zip": error("Failed to install huge.zip: Huge/data.bin: File too large"),
                 "alpha.zip": success("Installed alpha.zip")}
        expected = "".join(lines[name] for name in listdir(self.world.mod_setup))
        output = self.run_limited("2\nq\n")
        self.assertRegex(output, "^" + UNREACHABLE_NOTICE.pattern + re.escape(
            MENU + expected + REBUILT + NO_MISSING + MENU) + r"\Z")
        # The archive stays for another try; nothing of it is in Content, and nothing of its
        # unpacking is left beside it.
        self.assertEqual(os.listdir(self.world.mod_setup), ["huge.zip"])
        self.assertEqual((self.world.mod_setup / "huge.zip").read_bytes(), huge)
        content = self.game / "Content"
        self.assertFalse((content / "Huge").exists())
        self.assertEqual(sorted(os.listdir(self.game)), ["Content", "KSA.exe"])
        self.assertTrue((content / "Alpha" / "readme.txt").is_file())

        # With room on the disk again the same archive installs.
        status, rest = self.start_offline("2\nq\n")
        self.assertEqual(status, 0)
        self.assertEqual(rest, MENU + success("Installed huge.zip") + REBUILT + NO_MISSING + MENU)
        self.assertEqual((content / "Huge" / "data.bin").stat().st_size, 3 * LIMIT)

    def test_rewrites_that_do_not_fit_keep_the_old_files_and_leave_nothing_behind(self):
        content = self.game / "Content"
        (content / "ModA").mkdir()
        (content / "ModB").mkdir()
        dirty = BOM + b'name = "ModA"\r\nversion = "1.0"\r\nauthor = "somebody"\r\n'
        (content / "ModA" / "mod.toml").write_bytes(dirty)
        (content / "ModB" / "mod.toml").write_bytes(b'name = "ModB"')
        self.manifest.write_bytes(b"# old manifest\n")
        (self.world.mod_setup / "extra.zip").write_bytes(zip_bytes([("Extra/a.txt", "a")]))
        # Room for the archive's one byte and ModB's descriptor, not for ModA's cleaned text
        # (49 bytes) nor for the manifest listing ModB (36 bytes).
        limit = 32
        descriptor_failed = error(
            f"An unexpected error occurred during file stripping/rewrite for "
            f"{content / 'ModA' / 'mod.toml'}: write error: File too large")

        result = subprocess.run(LAUNCHER + [str(self.world.manager)], input=b"2\nq\n",
                                capture_output=True, env=self.world.env(), cwd=self.world.app,
                                timeout=60, preexec_fn=limit_file_size(limit))
        output = from_native(result.stdout)[len(STARTUP_HEAD):]
        self.assertRegex(output, "^" + UNREACHABLE_NOTICE.pattern + re.escape(
            MENU + success("Installed extra.zip") + descriptor_failed
            + error(f"Failed to write manifest {self.manifest}: write error: File too large")
            + descriptor_failed + NO_MISSING + MENU) + r"\Z")
        self.assertEqual((content / "ModA" / "mod.toml").read_bytes(), dirty)
        self.assertEqual(self.manifest.read_bytes(), b"# old manifest\n")
        self.assertEqual(os.listdir(content / "ModA"), ["mod.toml"])
        # The backup, written before the manifest, fits; the manifest does not.
        self.assertEqual(sorted(os.listdir(self.world.home)), ["manifest.toml", "manifest.toml.bak"])
        self.assertEqual((self.world.home / "manifest.toml.bak").read_bytes(), b"# old manifest\n")

    def test_update_that_does_not_fit_leaves_the_earlier_archive(self):
        net = LoopbackNetwork(self)
        net.https.route(RELEASES_PATH, release_document("v0.1.7"))
        net.https.route(UPDATE_PATH, zip_bytes([("Ferrowind/Ferrowind", os.urandom(2 * LIMIT))],
                                               zipfile.ZIP_STORED))
        self.world.update_temp.mkdir(mode=0o700, exist_ok=True)
        archive = self.world.update_temp / "ferrowind_update.zip"
        archive.write_bytes(b"earlier archive")

        output = self.run_limited("4\ny\nq\n", env=net.env())
        self.assertTrue(
            output.startswith(heading("New Ferrowind Version Available: v0.1.7")), output)
        self.assertTrue(output.endswith(
            "Install now? (y/n): " + info("Downloading update...")
            + error("Failed to download update: cannot write "
                    f"{archive.parent / 'ferrowind_update.zip.part'}: File too large") + MENU),
            output)
        self.assertEqual(archive.read_bytes(), b"earlier archive")
        self.assertEqual(update_files(self.world.update_temp), ["ferrowind_update.zip"])


# --------------------------------------------------------------------------- web servers


def answer_then_break(server, path, body, reset):
    """Serves `path` with a Content-Length of the whole body but only its first half; then
    either resets the connection (reset=True) or closes it as if the body were complete."""

    def handler(request):
        answer = request.handler
        answer.send_response(200)
        answer.send_header("Content-Type", "application/zip")
        answer.send_header("Content-Length", str(len(body)))
        answer.end_headers()
        answer.wfile.write(body[: len(body) // 2])
        answer.wfile.flush()
        answer.close_connection = True
        if reset:
            time.sleep(0.1)  # the half body reaches the client before the reset does
            abort = struct.pack("ii", 1, 0)  # linger on, zero seconds: close sends a reset
            answer.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, abort)
            answer.connection.close()
        return None

    server.route(path, handler)


def endless_redirects(server, path, hops=11):
    """`path` redirects `hops` times before the chain reaches a real archive."""
    for hop in range(hops):
        server.redirect(path if hop == 0 else f"{path}/{hop}", f"{path}/{hop + 1}")
    server.route(f"{path}/{hops}", mod_zip("Far", "Far"))


WEB_PAGE = b"<!DOCTYPE html><html><body><h1>Download</h1><a href='/x.zip'>here</a></body></html>"


class FaultyServers(ManagerTestCase):
    def setUp(self):
        super().setUp()
        self.net = LoopbackNetwork(self)
        self.big = zip_bytes([("Cut/mod.toml", 'name = "Cut"\n'),
                              ("Cut/data.bin", os.urandom(1 << 18))], zipfile.ZIP_STORED)

    def test_dependency_downloads_that_fail_are_reported_and_the_run_goes_on(self):
        game = self.world.root / "Game"
        content = game / "Content"
        (content / "Needy").mkdir(parents=True)
        (game / "KSA.exe").write_bytes(b"")
        manifest = self.world.home / "manifest.toml"
        self.world.write_config(manifest=str(manifest), game=str(game))
        http = self.net.http
        answer_then_break(http, "/reset.zip", self.big, reset=True)
        answer_then_break(http, "/short.zip", self.big, reset=False)
        endless_redirects(http, "/hop.zip")
        http.route("/page.zip", WEB_PAGE, headers={"Content-Type": "text/html"})
        http.route("/good.zip", mod_zip("Good", "Good"))
        half = len(self.big) - len(self.big) // 2
        # (name, path, reason pattern); None: the download works.
        # The reset's wording is the system's (Windows words it differently).
        reset = r"[^\n\x1b]+" if UNDER_WINE else r"Recv failure: Connection reset by peer"
        cases = [("Reset", "/reset.zip", reset),
                 ("Short", "/short.zip", rf"transfer closed with {half} bytes remaining to read"),
                 ("Hops", "/hop.zip", r"Maximum \(10\) redirects followed"),
                 ("Page", "/page.zip", r"[^\n\x1b]+"),
                 ("Good", "/good.zip", None)]
        links = {name: http.url(path) for name, path, _ in cases}
        entries = ", ".join(f"{{name = '{name}', link = '{links[name]}'}}" for name, _, _ in cases)
        (content / "Needy" / "mod.toml").write_text('name = "Needy"\n')
        (content / "Needy" / "ferrowind.toml").write_text(f"dependencies = [{entries}]\n")

        # Plain-HTTP links go straight to the server, so its reset reaches the manager as such.
        status, rest = self.start_offline("2\n" + "y\n" * len(cases) + "q\n", env=self.world.env())
        self.assertEqual(status, 0)
        names = [name for name, _, _ in cases]
        pattern = re.escape(
            MENU + NO_ARCHIVES
            + "".join(info(f"Missing dependency detected: {name} (dependencies)") for name in names)
            + heading("Missing dependencies for Needy")
            + block([("Required", "[" + ", ".join(f"'{name}'" for name in names) + "]"),
                     ("Optional", "[]")]))
        for name, _, reason in cases:
            link = links[name]
            pattern += re.escape(heading(f"Installing dependency '{name}' for Needy...")
                                 + f"Would you like to install {name} from {link}? (y/n): "
                                 + info(f"Downloading mod from {link}..."))
            if reason is None:
                pattern += re.escape(success(f"Installed '{name}' into folder '{name}'"))
            else:
                pattern += (re.escape(error("@")).replace(
                    "@", re.escape(f"Failed to install mod from {link}: ") + reason)
                    + re.escape(error(f"Failed to install dependency '{name}' from {link}")))
        pattern += re.escape(
            REBUILT + success("Dependency installation complete and manifest updated.") + MENU)
        self.assertRegex(rest, "^" + pattern + r"\Z")
        # Nothing of the broken downloads landed; the good one did, and the manifest says so.
        self.assertEqual(sorted(os.listdir(content)), ["Good", "Needy"])
        self.assertEqual(manifest.read_text().count("[[mods]]"), 2)
        for path in ("/reset.zip", "/short.zip", "/hop.zip/10", "/page.zip"):
            self.assertEqual(len(http.requests_for(path)), 1, path)
        self.assertEqual(http.requests_for("/hop.zip/11"), [])

    def test_update_downloads_that_fail_leave_the_earlier_archive_and_the_menu_comes_back(self):
        https = self.net.https
        https.route(RELEASES_PATH, release_document("v0.1.7"))
        self.world.update_temp.mkdir(mode=0o700, exist_ok=True)
        archive = self.world.update_temp / "ferrowind_update.zip"
        archive.write_bytes(b"earlier archive")
        offer = (heading("New Ferrowind Version Available: v0.1.7") + MENU
                 + info("Checking for updates...") + info("New version available: 0.1.7")
                 + info(f"SpaceDock URL: {UPDATE_URL}") + warning(UNSIGNED_NOTE)
                 + "Install now? (y/n): " + info("Downloading update..."))
        cases = [("reset", lambda: answer_then_break(https, UPDATE_PATH, self.big, reset=True),
                  r"[^\n\x1b]+"),
                 ("short", lambda: answer_then_break(https, UPDATE_PATH, self.big, reset=False),
                  r"[^\n\x1b]+"),
                 ("redirects", lambda: endless_redirects(https, UPDATE_PATH),
                  r"Maximum \(10\) redirects followed")]
        for label, serve, reason in cases:
            with self.subTest(label):
                serve()
                status, rest = self.start("4\ny\nq\n", env=self.net.env())
                self.assertEqual(status, 0)
                self.assertRegex(rest, "^" + re.escape(offer + error("@")).replace(
                    "@", "Failed to download update: " + reason) + re.escape(MENU) + r"\Z")
                self.assertEqual(archive.read_bytes(), b"earlier archive")
                self.assertEqual(update_files(self.world.update_temp), ["ferrowind_update.zip"])


# --------------------------------------------------------------------------- Swapwick


@unittest.skipIf(UNDER_WINE, "POSIX resource limits")
class ApplierCopyFailsMidFile(ManagerTestCase):
    """The disk fills up while Swapwick is halfway through writing a file of the release: the
    install folder is afterwards byte for byte what it was, and the old manager starts."""

    def test_install_is_byte_identical_after_the_rollback(self):
        app = self.world.app
        extract = self.world.temp / "ferrowind_update_extract"
        record = self.world.root / "manager-ran.txt"
        write_recorder(app / MANAGER, record, "old\n")
        (app / "data").mkdir()
        (app / "data" / "textures.pak").write_bytes(os.urandom(1000))
        (app / "data" / "keep.txt").write_text("not in the release")
        (app / "notes.txt").write_text("old notes")

        write_recorder(extract / MANAGER, record, "new\n")
        (extract / "notes.txt").write_text("new notes")
        (extract / "added.txt").write_text("a new file")
        (extract / "data").mkdir()
        (extract / "data" / "fresh").mkdir()
        (extract / "data" / "fresh" / "a.txt").write_text("new folder")
        # Larger than the disk has room for: its copy fails after the first megabyte.
        (extract / "data" / "textures.pak").write_bytes(os.urandom(3 * LIMIT))
        before = tree_digest(app)
        release_before = tree_digest(extract)

        result = subprocess.run(LAUNCHER + [str(app / APPLIER), str(extract), str(app)],
                                capture_output=True, env=self.world.env(), cwd=self.world.root,
                                timeout=60, preexec_fn=limit_file_size(LIMIT))
        output = from_native(result.stdout)
        self.assertEqual(result.returncode, 1, output)
        self.assertIn(
            f"Applying update...\nERROR: Failed to copy {extract / 'data' / 'textures.pak'} to "
            f"{app / 'data' / 'textures.pak'}: File too large\n"
            "Update rolled back; the previous version is unchanged.\n", output)
        self.assertEqual(tree_digest(app), before)
        self.assertEqual(tree_digest(extract), release_before)
        deadline = time.monotonic() + 10
        while not record.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(record.read_text(), "old\n")


if __name__ == "__main__":
    unittest.main()
