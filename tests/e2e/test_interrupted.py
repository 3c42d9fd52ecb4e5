"""Installs and updates killed at any moment: once the manager starts again, the Content folder,
and the program folder after an update, hold exactly what they held before or exactly what the
finished change gives, byte for byte, and nothing of the work is left beside them."""

import os
import random
import shutil
import signal
import subprocess
import time
import unittest
import zipfile

from harness import (APPLIER, LAUNCHER, MANAGER, UNDER_WINE, VERSION, ManagerTestCase, from_native,
                     header, info, killed_env, native, native_path)
from test_faults import tree_digest, zip_bytes


def content_digest(root):
    """Every entry below root with its type, permission bits and, for files, the content's
    hash; not the times, which a rewrite with the same bytes changes."""
    return {path: state[:2] for path, state in tree_digest(root).items()}

ROUNDS = 30
# Under Wine every start of a program costs about a second more.
BUDGET_SECONDS = 150 if UNDER_WINE else 60


def kill_after(process, seconds):
    """Kills the process after `seconds`; False when it had ended by then."""
    time.sleep(seconds)
    running = process.poll() is None
    process.kill()
    process.wait(timeout=30)
    return running


def kill_strays(folder):
    """Kills what still runs from `folder`: under Wine a manager that Swapwick was starting when
    Swapwick was killed can be left waiting for its parent for ever, and Swapwick's next run would
    wait for it to end."""
    marker = str(folder).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                command = file.read()
        except OSError:
            continue
        if marker in command and MANAGER.encode() in command:
            try:
                os.kill(int(entry), signal.SIGKILL)
            except OSError:
                pass


class KillWindow:
    """Kill delays that follow the machine's speed, drawn between a low and a high mark: a kill
    that came too late (the run had ended) lowers the high mark, one that came before the work
    had begun (everything as before, no work folder left) raises the low mark, so that kills
    keep landing on both sides of the moment the change is decided, also where starting a
    program takes most of a run (Wine)."""

    def __init__(self, length, rng):
        self.low = 0.0
        self.high = length
        self.rng = rng
        self.last = 0.0

    def delay(self):
        self.last = self.rng.uniform(self.low, self.high)
        return self.last

    def learn(self, was_running, outcome, work_left):
        if not was_running:
            self.high = max(self.low + 0.05, self.high * 0.9)
        elif outcome == "before" and not work_left:
            self.low = min(self.high * 0.9, max(self.low, self.last * 0.9))
            self.high *= 1.05


class KilledInstall(ManagerTestCase):
    """Menu 2 installs a new version of a mod over the old one; it is killed at a random moment,
    and the next start finishes or drops the install."""

    def setUp(self):
        super().setUp()
        self.game = self.world.root / "Game"
        self.content = self.game / "Content"
        self.pristine = self.world.root / "pristine"
        rng = random.Random(7)
        # The old version: files the new one replaces, files it lacks (kept by the merge).
        for number in range(40):
            path = self.pristine / "Big" / "data" / f"old{number:02d}.bin"
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(rng.randbytes(20_000))
        # Descriptors are clean already (in the platform's line ends), so the manifest rebuild
        # rewrites them with the same bytes.
        (self.pristine / "Big" / "mod.toml").write_bytes(native('name = "Big"\nversion = 1'))
        (self.pristine / "Other").mkdir()
        (self.pristine / "Other" / "mod.toml").write_text('name = "Other"')
        members = [("Big/mod.toml", native('name = "Big"\nversion = 2'))]
        members += [(f"Big/data/old{number:02d}.bin", rng.randbytes(200_000))
                    for number in range(0, 40, 2)]
        members += [(f"Big/more/new{number:02d}.bin", rng.randbytes(200_000))
                    for number in range(40)]
        self.archive = zip_bytes(members, zipfile.ZIP_DEFLATED)
        (self.game).mkdir()
        (self.game / "KSA.exe").write_bytes(b"")
        self.manifest = self.world.home / "manifest.toml"
        self.world.write_config(manifest=str(self.manifest), game=str(self.game))
        self.world.mod_setup.mkdir()

    def lay_out(self):
        shutil.rmtree(self.content, ignore_errors=True)
        shutil.copytree(self.pristine, self.content)
        (self.world.mod_setup / "big.zip").write_bytes(self.archive)

    def start_install(self):
        return subprocess.Popen(LAUNCHER + [str(self.world.manager)], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=killed_env(self.world), cwd=self.world.app)

    def test_the_next_start_leaves_content_wholly_before_or_wholly_after(self):
        self.lay_out()
        before = content_digest(self.content)
        started = time.monotonic()
        status, _ = self.start_offline("2\nq\n")
        length = time.monotonic() - started
        self.assertEqual(status, 0)
        after = content_digest(self.content)
        self.assertNotEqual(before, after)

        seed = int(os.environ.get("FERROWIND_FAULT_SEED") or random.randrange(1 << 32))
        window = KillWindow(length, random.Random(seed))
        outcomes = {"before": 0, "after": 0}
        unfinished = 0
        deadline = time.monotonic() + BUDGET_SECONDS
        with self.subTest(seed=seed):
            for _ in range(ROUNDS):
                if time.monotonic() > deadline:
                    break
                self.lay_out()
                process = self.start_install()
                process.stdin.write(b"2\nq\n")
                process.stdin.flush()
                was_running = kill_after(process, window.delay())
                work_left = (self.game / "Content.ferrowind-install").exists()
                unfinished += work_left

                self.assertEqual(self.world.run_manager("q\n").returncode, 0)
                now = content_digest(self.content)
                self.assertIn(now, (before, after))
                outcome = "before" if now == before else "after"
                outcomes[outcome] += 1
                window.learn(was_running, outcome, work_left)
                # Nothing of the work is left beside Content.
                self.assertEqual(sorted(os.listdir(self.game)), ["Content", "KSA.exe"])
            self.assertGreaterEqual(sum(outcomes.values()), 10, "too few runs in the time allowed")
            self.assertGreater(unfinished, 0, f"no kill landed during an install: {outcomes}")
            self.assertGreater(outcomes["before"], 0, outcomes)
            self.assertGreater(outcomes["after"], 0, outcomes)

    def test_a_killed_install_then_remove_of_that_mod_then_a_start_and_an_install(self):
        """Whatever a kill left, removing the mod with the command finishes the install (or
        drops it) first and then removes the mod whole; the next start has nothing left to do,
        and an install works."""
        self.lay_out()
        before = content_digest(self.content)
        started = time.monotonic()
        self.assertEqual(self.start_offline("2\nq\n")[0], 0)
        length = time.monotonic() - started
        fresh = self.world.root / "fresh.zip"
        fresh.write_bytes(zip_bytes([("Fresh/mod.toml", native('name = "Fresh"'))]))

        seed = int(os.environ.get("FERROWIND_FAULT_SEED") or random.randrange(1 << 32))
        window = KillWindow(length, random.Random(seed))
        work = self.game / "Content.ferrowind-install"
        rounds = unfinished = 0
        deadline = time.monotonic() + BUDGET_SECONDS / 2
        with self.subTest(seed=seed):
            # At least 8 rounds, more (while time allows) until a kill lands during an install.
            while (rounds < 8 or not unfinished) and rounds < 20 and time.monotonic() < deadline:
                rounds += 1
                self.lay_out()
                process = self.start_install()
                process.stdin.write(b"2\nq\n")
                process.stdin.flush()
                was_running = kill_after(process, window.delay())
                process.stdin.close()
                work_left = work.exists()
                unfinished += work_left
                untouched = content_digest(self.content) == before
                window.learn(was_running, "before" if untouched else "after", work_left)

                removed = self.world.run_manager(args=["remove", "Big"])
                self.assertEqual(removed.returncode, 0, from_native(removed.stdout))
                self.assertFalse((self.content / "Big").exists())
                self.assertFalse(work.exists())
                self.assertEqual((self.content / "Other" / "mod.toml").read_text(), 'name = "Other"')

                status, _ = self.start("q\n")  # nothing left to finish: the start-up is plain
                self.assertEqual(status, 0)
                installed = self.world.run_manager(args=["install", "--no", fresh])
                self.assertEqual(installed.returncode, 0, from_native(installed.stdout))
                self.assertTrue((self.content / "Fresh" / "mod.toml").is_file())
            self.assertGreater(unfinished, 0, "no kill landed during an install")

    def test_an_install_left_half_done_is_finished_with_one_line(self):
        # The state a kill leaves between two moves: the journal written, one file moved in; in
        # Content and in the mods folder beside the manifest.
        documents_mods = self.manifest.parent / "mods"
        for mods in (self.content, documents_mods):
            with self.subTest(mods=mods.name):
                self.lay_out()
                if mods == documents_mods:
                    shutil.rmtree(documents_mods, ignore_errors=True)
                    shutil.copytree(self.pristine, documents_mods)
                work = mods.parent / f"{mods.name}.ferrowind-install"
                (work / "staging" / "Big").mkdir(parents=True)
                (work / "aside").mkdir()
                (work / "staging" / "Big" / "mod.toml").write_text('name = "Big"\nversion = 3\n')
                (work / "staging" / "Big" / "new.txt").write_text("new")
                os.rename(mods / "Big" / "mod.toml", work / "aside" / "0")
                (work / "journal").write_text(
                    "staged change 1\nreplace\t0\tBig/mod.toml\nnew\t0\tBig/new.txt\n")

                result = self.world.run_manager("q\n")

                self.assertEqual(result.returncode, 0)
                # Right below the banner, before anything else is done.
                self.assertTrue(from_native(result.stdout).startswith(
                    header(f"Ferrowind {VERSION}")
                    + info(f"Finished an interrupted install in {native_path(mods)} (2 entries).")
                    + info("Checking required folders and config files...")), result.stdout)
                self.assertEqual((mods / "Big" / "mod.toml").read_text(),
                                 'name = "Big"\nversion = 3\n')
                self.assertEqual((mods / "Big" / "new.txt").read_text(), "new")
                self.assertFalse(work.exists())


class KilledUpdate(ManagerTestCase):
    """Swapwick copies a release over the program folder and is killed at a random moment; the
    next start of Ferrowind finishes or drops the update."""

    def setUp(self):
        super().setUp()
        rng = random.Random(11)
        # Ferrowind's own files exist before the update, so its start-up creates nothing.
        self.assertEqual(self.world.run_manager("q\n").returncode, 0)
        self.pristine = self.world.root / "pristine"
        shutil.copytree(self.world.app, self.pristine, symlinks=True)
        for number in range(30):
            (self.pristine / "data" / f"f{number:02d}.bin").parent.mkdir(exist_ok=True)
            (self.pristine / "data" / f"f{number:02d}.bin").write_bytes(rng.randbytes(50_000))
        self.release = self.world.root / "release"
        (self.release / "data").mkdir(parents=True)
        shutil.copy2(self.world.manager, self.release / MANAGER)
        for number in range(0, 30, 3):
            (self.release / "data" / f"f{number:02d}.bin").write_bytes(rng.randbytes(400_000))
        for number in range(30):
            (self.release / "lib" / f"l{number:02d}.bin").parent.mkdir(exist_ok=True)
            (self.release / "lib" / f"l{number:02d}.bin").write_bytes(rng.randbytes(400_000))

    def lay_out(self):
        shutil.rmtree(self.world.app)
        shutil.copytree(self.pristine, self.world.app, symlinks=True)
        self.extract = self.world.root / "extract"
        shutil.rmtree(self.extract, ignore_errors=True)
        shutil.copytree(self.release, self.extract)

    def start_applier(self):
        # Swapwick starts the manager again when it is done: with no input it quits at once.
        return subprocess.Popen(
            LAUNCHER + [str(self.world.app / APPLIER), str(self.extract), str(self.world.app)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=killed_env(self.world), cwd=self.world.root)

    def digest(self):
        return content_digest(self.world.app)

    def watch_work(self, process, timeout=60):
        """Polls a Swapwick run to its end; returns the seconds its work folder was seen."""
        work = self.world.app / "swapwick-work"
        appeared = gone = None
        deadline = time.monotonic() + timeout
        while process.poll() is None and time.monotonic() < deadline:
            now = time.monotonic()
            if work.exists():
                appeared = appeared or now
            elif appeared and not gone:
                gone = now
            time.sleep(0.002)
        self.assertEqual(process.wait(timeout=5), 0)
        self.assertIsNotNone(appeared, "the work folder was never seen")
        return (gone or time.monotonic()) - appeared

    def kill_in_work(self, process, delay, timeout=60):
        """Kills the run `delay` seconds after its work folder appears (at once if the run ends
        first); True when it was still running."""
        work = self.world.app / "swapwick-work"
        deadline = time.monotonic() + timeout
        while process.poll() is None and not work.exists() and time.monotonic() < deadline:
            time.sleep(0.002)
        return kill_after(process, delay)

    def test_the_next_start_leaves_the_program_folder_wholly_old_or_wholly_new(self):
        self.addCleanup(kill_strays, self.world.app)
        # Starting a program takes most of a run under Wine, and varies with the machine's
        # load: the kills are timed from the moment the work folder appears instead.
        self.lay_out()
        before = self.digest()
        span = self.watch_work(self.start_applier())
        time.sleep(0.5)  # the manager it started ends at once
        after = self.digest()
        self.assertNotEqual(before, after)

        seed = int(os.environ.get("FERROWIND_FAULT_SEED") or random.randrange(1 << 32))
        rng = random.Random(seed)
        outcomes = {"before": 0, "after": 0}
        unfinished = 0
        deadline = time.monotonic() + BUDGET_SECONDS
        with self.subTest(seed=seed):
            for _ in range(ROUNDS):
                if time.monotonic() > deadline:
                    break
                kill_strays(self.world.app)
                self.lay_out()
                self.kill_in_work(self.start_applier(), rng.uniform(0, 1.2 * span))
                unfinished += (self.world.app / "swapwick-work").exists()
                time.sleep(0.3)  # a manager started just before the kill ends by itself
                recovery = self.world.run_manager("q\n")
                if UNDER_WINE and recovery.returncode != 0 and not recovery.stdout:
                    # Now and then Wine fails to start a program right after another one was
                    # killed, before any of its code runs (exit status 1, no output at all). The
                    # disk is still as the kill left it, so a second start sees the same.
                    recovery = self.world.run_manager("q\n")
                self.assertEqual(recovery.returncode, 0)
                if UNDER_WINE and (self.world.app / "swapwick-work").exists():
                    # Windows cannot delete a running program: a manager that finished the
                    # update by putting its own new file in place leaves its old one in the work
                    # folder, and the next start removes it.
                    self.assertEqual(self.world.run_manager("q\n").returncode, 0)
                    self.assertFalse((self.world.app / "swapwick-work").exists())
                now = self.digest()
                self.assertIn(now, (before, after), from_native(recovery.stdout)[:600])
                outcomes["before" if now == before else "after"] += 1
            self.assertGreaterEqual(sum(outcomes.values()), 10, "too few runs in the time allowed")
            self.assertGreater(unfinished, 0, f"no kill landed during an update: {outcomes}")
            self.assertGreater(outcomes["before"], 0, outcomes)
            self.assertGreater(outcomes["after"], 0, outcomes)


if __name__ == "__main__":
    unittest.main()
