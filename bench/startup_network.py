#!/usr/bin/env python3
"""Times Ferrowind's start-up (exec to the first "Choose an option: ") against four release
servers, reached through the test suite's loopback proxy and CA: (a) none reachable (the proxy's
port refuses), (b) one that accepts the connection and never answers, (c) one that answers after
2 s, (d) a quick one. Prints the median of --rounds runs of each, taking turns, and the ratio of
(a) to (c) to (d).

    python3 bench/startup_network.py --dist build/dist --rounds 20
"""

import argparse
import os
import socket
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
PROMPT = b"Choose an option: "


class Blackhole:
    """A loopback port that accepts connections and never answers on them."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.url = f"http://127.0.0.1:{self.listener.getsockname()[1]}"
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                self.held.append(self.listener.accept()[0])
            except OSError:
                return


def time_to_menu(world, env):
    """Seconds from exec to the first menu prompt; the run then quits."""
    started = time.perf_counter()
    process = subprocess.Popen([str(world.manager)], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                               cwd=world.app)
    process.stdin.write(b"q\n")
    process.stdin.close()
    output = b""
    while PROMPT not in output:
        chunk = process.stdout.read1(65536)
        if not chunk:
            raise RuntimeError(f"no menu: {output!r}")
        output += chunk
    seconds = time.perf_counter() - started
    process.stdout.read()
    process.wait(timeout=60)
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", type=Path, default=REPO / "build" / "dist")
    parser.add_argument("--rounds", type=int, default=20)
    options = parser.parse_args()
    os.environ["FERROWIND_DIST"] = str(options.dist.resolve())
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    from harness import VERSION, World, closed_port  # noqa: E402 (the dist must be known first)
    from servers import RELEASES_PATH, LoopbackNetwork, release_document  # noqa: E402

    world = World()
    net = LoopbackNetwork(world=world)
    slow_net = LoopbackNetwork(world=world)
    blackhole = Blackhole()
    net.https.route(RELEASES_PATH, release_document(VERSION))

    def slow(request):
        time.sleep(2)
        return 200, {}, release_document(VERSION)

    slow_net.https.route(RELEASES_PATH, slow)
    cases = {
        "(a) refused": world.env(https_proxy=f"http://127.0.0.1:{closed_port()}"),
        "(b) never answers": world.env(https_proxy=blackhole.url),
        "(c) answers after 2 s": slow_net.env(),
        "(d) quick": net.env(),
    }
    times = {name: [] for name in cases}
    try:
        time_to_menu(world, cases["(d) quick"])  # not counted: the file cache warms up
        for _ in range(options.rounds):
            for name, env in cases.items():
                times[name].append(time_to_menu(world, env))
    finally:
        net.close()
        slow_net.close()
        world.close()
    quick = statistics.median(times["(d) quick"])
    for name, values in times.items():
        median = statistics.median(values)
        print(f"{name:24} {median * 1000:7.1f} ms  {median / quick:5.2f} x (d)")


if __name__ == "__main__":
    main()
