"""Downloads and archives held to their bounds, end to end: dependency archives checked against
the size and SHA-256 their entries give, bodies that never end or announce too much, archives
whose members lie about their size, bombs, archives that do not fit on the disk, and the
private folder of the update download. Every refusal leaves nothing in Content and nothing
beside it."""

import hashlib
import io
import os
import shutil
import signal
import socket
import stat
import struct
import subprocess
import time
import unittest
import zipfile
from pathlib import Path

from harness import APPLIER, MANAGER, MENU, UNDER_WINE, native_path, error, heading, info, success
from servers import UPDATE_PATH, _stream as stream
from test_companion import (ANY_REASON, CLOSING, CompanionTestCase, asked, download_failed,
                            downloaded, mod_zip, report, toml_string)
from test_update_check import QUESTION, NetworkTestCase, new_release, release_zip

GIB = 1 << 30
MIB = 1 << 20


def readable(count):
    """A byte count as the program words it: "512 bytes", "1.5 KiB", "16.0 GiB"."""
    if count < 1024:
        return f"{count} byte" + ("" if count == 1 else "s")
    value, unit = count / 1024, 0
    while value >= 1024 and unit < 3:
        value /= 1024
        unit += 1
    return f"{value:.1f} {('KiB', 'MiB', 'GiB', 'TiB')[unit]}"


def one_member(name, data, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        archive.writestr(zipfile.ZipInfo(name), data, compress_type=method)
    return buffer.getvalue()


def end_of_directory(archive):
    """(offset of the end record, central directory offset, its size, member count)."""
    end = archive.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", archive, end + 10)
    return end, offset, size, count


def with_declared_size(archive, declared):
    """The archive with every member's uncompressed size, in its local header and in the central
    directory, replaced by `declared` (CRC and data stay what they are)."""
    data = bytearray(archive)
    _, position, _, count = end_of_directory(archive)
    for _ in range(count):
        struct.pack_into("<I", data, position + 24, declared)
        local = struct.unpack_from("<I", data, position + 42)[0]
        struct.pack_into("<I", data, local + 22, declared)
        name, extra, comment = struct.unpack_from("<HHH", data, position + 28)
        position += 46 + name + extra + comment
    return bytes(data)


def overlapping(name_pattern, data, copies):
    """An archive whose `copies` members, named by name_pattern.format(i), all share one packed
    copy of `data`: the declared total is `copies` times its size."""
    single = one_member(name_pattern.format(0), data)
    end, offset, size, _ = end_of_directory(single)
    entry = single[offset:offset + size]
    name_length = struct.unpack_from("<H", entry, 28)[0]
    directory = b""
    for i in range(copies):
        name = name_pattern.format(i).encode()
        assert len(name) == name_length
        directory += entry[:46] + name + entry[46 + name_length:]
    record = bytearray(single[end:end + 22])
    struct.pack_into("<HHII", record, 8, copies, copies, len(directory), offset)
    return single[:offset] + directory + bytes(record)


def dependency(name, link, **fields):
    """A `dependencies` list of one entry, with extra fields written as TOML literals."""
    extra = "".join(f", {key} = {value}" for key, value in fields.items())
    return f"dependencies = [{{name = {toml_string(name)}, link = {toml_string(link)}{extra}}}]\n"


def partly_sent(request, sent=10000):
    """A 200 answer that announces 100000 bytes, sends `sent` of them and then nothing for a
    minute (or until the client hangs up)."""
    handler = request.handler
    handler.close_connection = True
    handler.send_response(200)
    handler.send_header("Content-Length", "100000")
    handler.end_headers()
    handler.wfile.write(b"x" * sent)
    handler.wfile.flush()
    for _ in range(300):
        time.sleep(0.2)
        try:
            if handler.connection.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b"":
                return None  # the client hung up
        except BlockingIOError:
            continue
        except OSError:
            return None
    return None


def trickled(request):
    """A 200 answer of 1000 bytes that come one every 3 seconds."""
    handler = request.handler
    handler.close_connection = True
    handler.send_response(200)
    handler.send_header("Content-Length", "1000")
    handler.end_headers()
    try:
        for _ in range(1000):
            handler.wfile.write(b"x")
            handler.wfile.flush()
            time.sleep(3)
    except OSError:
        pass
    return None


class BoundedDependencies(CompanionTestCase):
    """One mod, Needy, needs Dep; the answer to the download question is always y."""

    def install(self, link, answers="y\n", **fields):
        self.mod("Needy", "Needy", dependency("Dep", link, **fields))
        return self.choose("2", answers)

    def assert_refused(self, link, reason, **fields):
        output = self.install(link, **fields)
        self.assert_output(output, report("Needy", ["Dep"]) + asked("Dep", "Needy", link)
                           + download_failed(link, "Dep", reason) + CLOSING)
        self.assert_nothing_arrived()

    def assert_nothing_arrived(self):
        """Content holds only Needy, and nothing of the download or unpacking is beside it."""
        self.assertEqual(os.listdir(self.content), ["Needy"])
        self.assertEqual(sorted(os.listdir(self.game)), ["Content", "KSA.exe"])

    # ---- the download

    def test_body_without_end_stops_at_the_declared_size(self):
        self.net.http.route("/endless", stream)
        link = self.net.http.url("/endless")
        self.assert_refused(link, "size mismatch: expected 4096 bytes, got at least " + ANY_REASON,
                            size=4096)

    def test_announced_length_over_the_limit_is_refused_before_the_body(self):
        self.net.http.route("/announce", lambda request: stream(request, announced=5 * GIB))
        link = self.net.http.url(f"/announce?{5 * GIB}")
        self.assert_refused(link, "the server announced 5 GiB, more than the 4 GiB allowed")

    def test_digest_and_size_mismatches_name_both_values(self):
        body = mod_zip("Dep", "Dep")
        digest = hashlib.sha256(body).hexdigest()
        other = hashlib.sha256(b"another archive").hexdigest()
        cases = [
            ({"sha256": toml_string(other)},
             f"SHA-256 mismatch: expected {other}, got {digest}"),
            ({"sha256": toml_string(other.upper()), "size": str(len(body))},
             f"SHA-256 mismatch: expected {other}, got {digest}"),
            ({"size": str(len(body) + 1)},
             f"size mismatch: expected {len(body) + 1} bytes, the server announced "
             f"{len(body)} bytes"),
            ({"size": str(len(body) - 1), "sha256": toml_string(digest)},
             f"size mismatch: expected {len(body) - 1} bytes, the server announced "
             f"{len(body)} bytes"),
        ]
        for number, (fields, reason) in enumerate(cases):
            with self.subTest(fields):
                link = self.serve(f"/dep{number}.zip", body)
                self.assert_refused(link, reason, **fields)

    def test_matching_digest_and_size_install_like_an_entry_without_them(self):
        body = mod_zip("Dep", "Dep")
        digest = hashlib.sha256(body).hexdigest()
        for number, fields in enumerate([{"sha256": toml_string(digest.upper())},
                                         {"sha256": toml_string(digest), "size": str(len(body))},
                                         {"size": str(len(body))}]):
            with self.subTest(fields):
                link = self.serve(f"/good{number}.zip", body)
                output = self.install(link, **fields)
                self.assertEqual(output, report("Needy", ["Dep"]) + asked("Dep", "Needy", link)
                                 + downloaded(link, "Dep", "Dep") + CLOSING)
                self.assertEqual((self.content / "Dep" / "readme.txt").read_text(), "hello\n")
                self.assertEqual(sorted(os.listdir(self.game)), ["Content", "KSA.exe"])
                shutil.rmtree(self.content / "Dep")

    def test_a_body_that_stops_or_trickles_is_a_stall(self):
        # Each body is announced whole but does not come: 1 KiB must arrive in every 30 s, and a
        # byte every few seconds does not restart the clock.
        self.net.http.route("/stops", partly_sent)
        self.net.http.route("/trickles", trickled)
        for path in ("/stops", "/trickles"):
            with self.subTest(path=path):
                started = time.monotonic()
                self.assert_refused(self.net.http.url(path),
                                    "the transfer stalled: less than 1 KiB arrived in 30 s")
                self.assertLess(time.monotonic() - started, 55)

    @unittest.skipIf(UNDER_WINE, "sends POSIX signals")
    def test_an_interrupted_download_leaves_nothing_behind(self):
        # Ctrl+C, the terminal closed, or a termination request while the archive arrives.
        self.net.http.route("/stops", partly_sent)
        link = self.net.http.url("/stops")
        self.mod("Needy", "Needy", dependency("Dep", link))
        download = self.game / "Content.ferrowind-download.zip"
        for number in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=number):
                process = self.world.popen(MANAGER, env=self.world.env())
                self.addCleanup(process.kill)
                process.stdin.write(b"2\ny\nq\n")
                process.stdin.flush()
                deadline = time.monotonic() + 30
                while not (download.exists() and download.stat().st_size >= 10000):
                    self.assertLess(time.monotonic(), deadline, "the download never started")
                    time.sleep(0.05)
                process.send_signal(number)
                self.assertEqual(process.wait(timeout=10), -number)
                process.stdout.close()
                process.stdin.close()
                self.assert_nothing_arrived()

    @unittest.skipUnless(UNDER_WINE, "Wine turns SIGINT into the console's Ctrl+C event")
    def test_ctrl_c_during_a_download_leaves_nothing_behind(self):
        self.net.http.route("/stops", partly_sent)
        self.mod("Needy", "Needy", dependency("Dep", self.net.http.url("/stops")))
        download = self.game / "Content.ferrowind-download.zip"
        process = self.world.popen(MANAGER, env=self.world.env())
        self.addCleanup(process.kill)
        process.stdin.write(b"2\ny\nq\n")
        process.stdin.flush()
        deadline = time.monotonic() + 60
        while not (download.exists() and download.stat().st_size >= 10000):
            self.assertLess(time.monotonic(), deadline, "the download never started")
            time.sleep(0.05)
        # The manager runs as a Wine process of its own, started by the with_env helper: the
        # one whose first argument is this world's copy of it (Wine shows its Windows path).
        names = {str(self.world.manager).lower(), native_path(self.world.manager).lower()}
        pids = []
        for entry in os.listdir("/proc"):
            try:
                first = Path(f"/proc/{entry}/cmdline").read_bytes().split(b"\0")[0]
            except OSError:
                continue
            if entry.isdigit() and first.decode(errors="replace").lower() in names:
                pids.append(int(entry))
        self.assertEqual(len(pids), 1, pids)
        os.kill(pids[0], signal.SIGINT)
        process.wait(timeout=20)
        process.stdout.close()
        process.stdin.close()
        self.assert_nothing_arrived()

    def test_malformed_digest_or_size_is_reported_and_nothing_is_fetched(self):
        cases = [
            ({"sha256": '"abc"'}, "sha256 is not 64 hexadecimal digits"),
            ({"sha256": toml_string("g" * 64)}, "sha256 is not 64 hexadecimal digits"),
            ({"sha256": toml_string("a" * 65)}, "sha256 is not 64 hexadecimal digits"),
            ({"sha256": "12"}, "sha256 is not a string (found int)"),
            ({"size": "-1"}, "size is negative (-1)"),
            ({"size": "1.5"}, "size is not an integer (found float)"),
            ({"size": '"100"'}, "size is not an integer (found str)"),
        ]
        link = self.serve("/never.zip", mod_zip("Dep", "Dep"))
        for fields, reason in cases:
            with self.subTest(fields):
                output = self.install(link, "", **fields)  # no question is asked
                self.assertEqual(output, report("Needy", ["Dep"])
                                 + heading("Installing dependency 'Dep' for Needy...")
                                 + error(f"Cannot install dependency 'Dep' from {link}: {reason}")
                                 + CLOSING)
                self.assert_nothing_arrived()
        self.assertEqual(self.net.http.requests_for("/never.zip"), [])

    def test_download_left_by_a_killed_run_goes_at_the_next_start(self):
        stray = self.game / "Content.ferrowind-download.zip"
        stray.write_bytes(b"half an archive")
        status, rest = self.start("q\n")
        self.assertEqual(status, 0)
        # Quietly: after the release notice only the menu.
        self.assertEqual(rest.split("\n", 1)[1], MENU)
        self.assertEqual(sorted(os.listdir(self.game)), ["Content", "KSA.exe"])
        # A folder of that name is not the program's: it stays.
        stray.mkdir()
        (stray / "keep.txt").write_text("mine")
        status, rest = self.start("q\n")
        self.assertEqual(status, 0)
        self.assertEqual((stray / "keep.txt").read_text(), "mine")

    # ---- the archive

    def test_member_that_inflates_past_its_declared_size(self):
        archive = with_declared_size(one_member("Liar/data.bin", bytes(400 * 1024)), 1000)
        self.assert_refused(self.serve("/liar.zip", archive),
                            "Liar/data.bin: holds more than the 1000 bytes it declares")

    def test_member_packed_beyond_the_ratio(self):
        archive = one_member("Bomb/zeros.bin", bytes(64 * MIB), zipfile.ZIP_BZIP2)
        packed = zipfile.ZipFile(io.BytesIO(archive)).getinfo("Bomb/zeros.bin").compress_size
        self.assert_refused(self.serve("/bomb.zip", archive),
                            f"Bomb/zeros.bin: declares 64.0 MiB of content packed into "
                            f"{readable(packed)}, more than 2048 times its packed size")

    def test_members_sharing_their_data_beyond_the_ratio(self):
        # Each member alone is an ordinary deflate member of zeros (about 1:1000).
        archive = overlapping("Bomb/z{:04d}.bin", bytes(4 * MIB), 1000)
        self.assert_refused(self.serve("/shared.zip", archive),
                            f"the archive declares 3.9 GiB of content in {readable(len(archive))}, "
                            "more than 2048 times its size")

    def test_total_over_the_cap(self):
        archive = overlapping("Bomb/z{:04d}.bin", bytes(8 * MIB), 2200)
        self.assert_refused(self.serve("/total.zip", archive),
                            "the archive declares 17.2 GiB of content, more than the 16.0 GiB "
                            "allowed")

    def test_file_of_zeros_packed_by_deflate_installs(self):
        archive = one_member("Zeros/zeros.bin", bytes(16 * MIB))
        link = self.serve("/zeros.zip", archive)
        output = self.install(link)
        self.assertEqual(output, report("Needy", ["Dep"]) + asked("Dep", "Needy", link)
                         + downloaded(link, "Dep", "Zeros") + CLOSING)
        self.assertEqual((self.content / "Zeros" / "zeros.bin").stat().st_size, 16 * MIB)

    def test_refused_staged_archive_is_kept_and_content_untouched(self):
        bomb = one_member("Bomb/zeros.bin", bytes(64 * MIB), zipfile.ZIP_BZIP2)
        packed = zipfile.ZipFile(io.BytesIO(bomb)).getinfo("Bomb/zeros.bin").compress_size
        self.world.mod_setup.mkdir(exist_ok=True)
        (self.world.mod_setup / "bomb.zip").write_bytes(bomb)
        status, rest = self.start("2\nq\n")
        self.assertEqual(status, 0)
        self.assertIn(error(f"Failed to install bomb.zip: Bomb/zeros.bin: declares 64.0 MiB of "
                            f"content packed into {readable(packed)}, more than 2048 times its "
                            "packed size"), rest)
        self.assertEqual(os.listdir(self.world.mod_setup), ["bomb.zip"])
        self.assertEqual(os.listdir(self.content), [])
        self.assertEqual(sorted(os.listdir(self.game)), ["Content", "KSA.exe"])


def mount_small_disk(folder, size):
    """Mounts a tmpfs of `size` bytes at folder (Wine sees it through its Z: drive); False where
    mounting is not allowed."""
    if os.geteuid() != 0 or shutil.which("mount") is None:
        return False
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(folder)],
                            capture_output=True)
    return result.returncode == 0


class SmallDisk(CompanionTestCase):
    """The game lives on a 4 MiB disk."""

    def setUp(self):
        super().setUp()
        self.disk = self.world.root / "disk"
        self.disk.mkdir()
        if not mount_small_disk(self.disk, 4 * MIB):
            self.skipTest("a small disk needs a tmpfs mount")
        self.addCleanup(subprocess.run, ["umount", str(self.disk)], check=True)
        self.game = self.disk / "game"
        self.content = self.game / "Content"
        self.content.mkdir(parents=True)
        (self.game / "KSA.exe").write_bytes(b"")
        self.world.write_config(manifest=str(self.manifest), game=str(self.game))

    def test_archive_larger_than_the_free_space_is_refused_before_writing(self):
        link = self.serve("/big.zip", one_member("Big/zeros.bin", bytes(8 * MIB)))
        self.mod("Needy", "Needy", dependency("Dep", link))
        output = self.choose("2", "y\n")
        self.assert_output(output, report("Needy", ["Dep"]) + asked("Dep", "Needy", link)
                           + download_failed(link, "Dep", "not enough free space: the archive "
                                             "needs 8.0 MiB, " + ANY_REASON) + CLOSING)
        free = output.split("needs 8.0 MiB, ")[1].split(" is free")[0]
        self.assertRegex(free, r"^[0-9]\.[0-9] MiB$")
        self.assertEqual(os.listdir(self.content), ["Needy"])
        self.assertEqual(sorted(os.listdir(self.game)), ["Content", "KSA.exe"])


@unittest.skipIf(UNDER_WINE, "the user's TEMP folder is private on Windows")
class PrivateUpdateFolder(NetworkTestCase):
    """The update archive and extract folder live in the user's own folder inside the
    temporary folder, which nobody else may use."""

    OFFER = (heading("New Ferrowind Version Available: v0.1.7") + MENU
             + info("Checking for updates...") + new_release("0.1.7") + QUESTION
             + info("Downloading update..."))

    def setUp(self):
        super().setUp()
        self.publish("v0.1.7")
        self.folder = self.world.update_temp

    def test_missing_folder_is_made_private_and_holds_the_update(self):
        self.net.https.route(UPDATE_PATH, release_zip())
        (self.world.app / APPLIER).unlink()
        status, rest = self.run_menu("4\ny\nq\n")
        self.assertEqual(status, 0)
        self.assertEqual(rest, self.OFFER + info("Download complete. Extracting update...")
                         + success("Update extracted.") + error(f"{APPLIER} not found.") + MENU)
        mode = self.folder.lstat().st_mode
        self.assertTrue(stat.S_ISDIR(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o700)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["ferrowind_update.zip", "ferrowind_update_extract"])
        self.assertEqual((self.folder / "ferrowind_update.zip").read_bytes(), release_zip())
        self.assertEqual([name for name in os.listdir(self.world.temp)],
                         [self.folder.name])

    def test_unsafe_folder_is_refused_before_the_download(self):
        elsewhere = self.world.root / "elsewhere"
        elsewhere.mkdir(mode=0o700)

        def link():
            self.folder.symlink_to(elsewhere)

        def open_to_others():
            self.folder.mkdir()
            self.folder.chmod(0o755)

        def group_writable():
            self.folder.mkdir()
            self.folder.chmod(0o770)

        def a_file():
            self.folder.write_bytes(b"")

        def someone_elses():
            self.folder.mkdir(mode=0o700)
            os.chown(self.folder, 65534, 65534)

        cases = [(link, "is a link, not a folder"),
                 (open_to_others, "group or others may use it (mode 0755)"),
                 (group_writable, "group or others may use it (mode 0770)"),
                 (a_file, "is not a folder")]
        if os.geteuid() == 0:
            cases.append((someone_elses, "belongs to user 65534, not 0"))
        for make, problem in cases:
            with self.subTest(make.__name__):
                make()
                status, rest = self.run_menu("4\ny\nq\n")
                self.assertEqual(status, 0)
                self.assertEqual(rest, self.OFFER + error(
                    f"Failed to prepare update folder: {self.folder} {problem}") + MENU)
                self.assertEqual(self.net.https.requests_for(UPDATE_PATH), [])
                self.assertEqual(os.listdir(elsewhere), [])
                if self.folder.is_symlink() or self.folder.is_file():
                    self.folder.unlink()
                else:
                    self.folder.rmdir()


if __name__ == "__main__":
    unittest.main()
