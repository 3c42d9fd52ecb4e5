#!/usr/bin/env python3
"""Times `Ferrowind outdated` against a distant SpaceDock: a game with --mods installed mods (half
installed through Ferrowind and known by their records, half installed by hand and matched by
their names), a fake SpaceDock (tests/e2e/fake_spacedock.py) listing --listed mods of the game
that answers every request after --delay seconds, reached through the test suite's loopback
proxy and CA. Prints the median wall time of --rounds runs (each a whole run of the program), the
requests one run makes and how many mods it found outdated.

    python3 bench/spacedock_outdated.py --dist build/dist --mods 200 --delay 0.2
"""

import argparse
import io
import os
import statistics
import subprocess
import sys
import time
import zipfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]


def toml_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", type=Path, default=REPO / "build" / "dist")
    parser.add_argument("--mods", type=int, default=200, help="installed mods")
    parser.add_argument("--listed", type=int, default=600, help="the game's mods on SpaceDock")
    parser.add_argument("--delay", type=float, default=0.2, help="seconds before each answer")
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()
    os.environ["FERROWIND_DIST"] = str(options.dist.resolve())
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    from harness import World, from_native  # noqa: E402 (the dist must be known first)
    from servers import LoopbackNetwork  # noqa: E402
    from fake_spacedock import FakeSpaceDock  # noqa: E402

    world = World()
    net = LoopbackNetwork(world=world)
    dock = FakeSpaceDock(net.https)
    try:
        game = world.root / "Game"
        content = game / "Content"
        (content / "Core").mkdir(parents=True)
        (content / "Core" / "mod.toml").write_text('name = "Core"')
        (game / "KSA.exe").write_bytes(b"")
        documents = world.home / "Documents"
        documents.mkdir()
        world.write_config(manifest=str(documents / "manifest.toml"), game=str(game))

        records = ["format = 1"]
        digest = "0" * 64
        for number in range(options.listed):
            name = f"Bench Mod {number:04d}"
            mod = dock.add_mod(name, [("1.1", b""), ("1.0", b"")])
            if number >= options.mods:
                continue
            folder = content / f"BenchMod{number:04d}"
            folder.mkdir()
            # Every other mod is behind SpaceDock's default version.
            installed = "1.0" if number % 2 == 0 else "1.1"
            (folder / "mod.toml").write_text(f"name = {toml_string(name)}\nversion = \"{installed}\"")
            if number % 4 < 2:  # recorded: known by its record, not its name
                version = dock.version(mod, installed)
                records.append(
                    f"\n[[mods]]\nfolder = \"{folder.name}\"\nspacedock = {mod['id']}\n"
                    f"spacedock_version = {version['id']}\nversion = \"{installed}\"\n"
                    f"sha256 = \"{digest}\"\nsize = 1\n[mods.files]\n\"mod.toml\" = \"{digest}\"")
        (world.app / "records.toml").write_text("\n".join(records) + "\n")
        dock.delay = options.delay

        times = []
        requests = set()
        outdated = set()
        for _ in range(options.rounds):
            before = len(net.https.requests)
            started = time.perf_counter()
            result = world.run_manager("", args=["outdated"], env=net.env(), timeout=120)
            times.append(time.perf_counter() - started)
            if result.returncode != 0:
                sys.exit("outdated failed:\n" + from_native(result.stdout + result.stderr))
            asked = [r.path for r in net.https.requests[before:] if r.path.startswith("/api/")]
            requests.add(len(asked))
            outdated.add(len(from_native(result.stdout).splitlines()))
        print(f"outdated: {options.mods} installed mods, {options.listed} listed, "
              f"{options.delay * 1000:.0f} ms a request: median {statistics.median(times):.2f} s "
              f"(min {min(times):.2f} s, max {max(times):.2f} s) of {options.rounds}, "
              f"requests {sorted(requests)}, outdated {sorted(outdated)}")
    finally:
        dock.close()
        net.close()
        world.close()


if __name__ == "__main__":
    main()
