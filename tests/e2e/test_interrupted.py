"""Installs and updates killed at any moment: once the manager starts again, the Content folder,
and the program folder after an update, hold exactly what they held before or exactly what the
finished change gives, byte for byte, and nothing of the work is left beside them."""

import os
import random
import shutil
import subprocess
import time
import unittest
import zipfile

from harness import (APPLIER, LAUNCHER, MANAGER, UNDER_WINE, VERSION, ManagerTestCase, from_native,
                     header, info, native_path)
from test_faults import tree_digest, zip_bytes


def content_digest(root):
    """Every entry below root with its type, permission bits and, for files, the content's
    hash; not the times, which a rewrite with the same bytes changes."""
    return {path: state[:2] for path, state in tree_digest(root).items()}

ROUNDS = 30
BUDGET_SECONDS = 60


def kill_after(process, seconds):
    """Kills the process after `seconds`; False when it had ended by then."""
    time.sleep(seconds)
    running = process.poll() is None
    process.kill()
    process.wait(timeout=30)
    return running


class KillWindow:
    """Kill delays over a run's length that follow the machine's speed: a kill that came too
    late (the run had ended) shortens the window, one that left everything as before lengthens
    it, so that kills keep landing on both sides of the moment the change is decided."""

    def __init__(self, length, rng):
        self.length = length
        self.rng = rng

    def delay(self):
        return self.rng.uniform(0, self.length)

    def learn(self, was_running, outcome):
        if not was_running:
            self.length *= 0.9
        elif outcome == "before":
            self.length *= 1.1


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
        # Descriptors are clean already, so the manifest rebuild rewrites them with the same bytes.
        (self.pristine / "Big" / "mod.toml").write_text('name = "Big"\nversion = 1')
        (self.pristine / "Other").mkdir()
        (self.pristine / "Other" / "mod.toml").write_text('name = "Other"')
        members = [("Big/mod.toml", 'name = "Big"\nversion = 2')]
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
                                env=self.world.env(), cwd=self.world.app)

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
                unfinished += (self.game / "Content.ferrowind-install").exists()

                self.assertEqual(self.world.run_manager("q\n").returncode, 0)
                now = content_digest(self.content)
                self.assertIn(now, (before, after))
                outcome = "before" if now == before else "after"
                outcomes[outcome] += 1
                window.learn(was_running, outcome)
                # Nothing of the work is left beside Content.
                self.assertEqual(sorted(os.listdir(self.game)), ["Content", "KSA.exe"])
            self.assertGreaterEqual(sum(outcomes.values()), 10, "too few runs in the time allowed")
            self.assertGreater(unfinished, 0, f"no kill landed during an install: {outcomes}")
            self.assertGreater(outcomes["before"], 0, outcomes)
            self.assertGreater(outcomes["after"], 0, outcomes)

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
                    "staged change 1\nreplace\t0\tBig/mod.toml\nnew\t1\tBig/new.txt\n")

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
            env=self.world.env(), cwd=self.world.root)

    def digest(self):
        return content_digest(self.world.app)

    def test_the_next_start_leaves_the_program_folder_wholly_old_or_wholly_new(self):
        self.lay_out()
        before = self.digest()
        started = time.monotonic()
        process = self.start_applier()
        self.assertEqual(process.wait(timeout=60), 0)
        length = time.monotonic() - started
        time.sleep(0.5)  # the manager it started ends at once
        after = self.digest()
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
                was_running = kill_after(self.start_applier(), window.delay())
                unfinished += (self.world.app / "swapwick-work").exists()
                time.sleep(0.3)  # a manager started just before the kill ends by itself
                self.assertEqual(self.world.run_manager("q\n").returncode, 0)
                now = self.digest()
                self.assertIn(now, (before, after))
                outcome = "before" if now == before else "after"
                outcomes[outcome] += 1
                window.learn(was_running, outcome)
            self.assertGreaterEqual(sum(outcomes.values()), 10, "too few runs in the time allowed")
            self.assertGreater(unfinished, 0, f"no kill landed during an update: {outcomes}")
            self.assertGreater(outcomes["before"], 0, outcomes)
            self.assertGreater(outcomes["after"], 0, outcomes)


if __name__ == "__main__":
    unittest.main()
