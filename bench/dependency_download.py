#!/usr/bin/env python3
"""Measures the manager's peak memory while it downloads and unpacks one large dependency.

Builds a game folder whose only mod needs a dependency that a loopback HTTP server offers as a
ZIP archive of --size-mb megabytes (random bytes, stored uncompressed, so the archive is as
large as its content), runs menu choice 2 under /usr/bin/time -v answering "y", and prints the
maximum resident set size, the elapsed time and whether the dependency arrived.

    python3 bench/dependency_download.py --dist build/dist --size-mb 200
"""

import argparse
import functools
import http.server
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import zipfile
from pathlib import Path


def write_archive(path, size_mb):
    chunk = 1 << 20
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED, allowZip64=True) as archive:
        archive.writestr("Big/mod.toml", "name = 'Big'\n")
        with archive.open("Big/payload.bin", "w", force_zip64=True) as member:
            for _ in range(size_mb):
                member.write(os.urandom(chunk))


def closed_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", default=str(Path(__file__).resolve().parents[1] / "build" / "dist"))
    parser.add_argument("--size-mb", type=int, default=200)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="ferrowind-bench-") as tmp:
        root = Path(tmp)
        served = root / "served"
        served.mkdir()
        write_archive(served / "big.zip", args.size_mb)
        archive_size = (served / "big.zip").stat().st_size

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=str(served))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        link = f"http://127.0.0.1:{server.server_address[1]}/big.zip"

        app = root / "app"
        shutil.copytree(args.dist, app)
        game = root / "game"
        (game / "Content" / "Needy").mkdir(parents=True)
        (game / "KSA.exe").write_bytes(b"")
        (game / "Content" / "Needy" / "mod.toml").write_text("name = 'Needy'\n")
        (game / "Content" / "Needy" / "ferrowind.toml").write_text(
            f"dependencies = [{{name = 'Big', link = '{link}'}}]\n")
        (root / "temp").mkdir()
        (app / "config.toml").write_text(
            f'[paths]\nManifestPath = "{root / "manifest.toml"}"\nGamePath = "{game}"\n'
            'ModLoaderPath = ""\n')
        env = {key: value for key, value in os.environ.items() if "proxy" not in key.lower()}
        env.update({"https_proxy": f"http://127.0.0.1:{closed_port()}", "TMPDIR": str(root / "temp"),
                    "USERPROFILE": str(root)})

        result = subprocess.run(["/usr/bin/time", "-v", str(app / "Ferrowind")], input=b"2\ny\nq\n",
                                capture_output=True, env=env, cwd=app, timeout=600)
        server.shutdown()
        stats = result.stderr.decode(errors="replace")
        peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", stats).group(1))
        elapsed = re.search(r"Elapsed \(wall clock\) time.*: (\S+)", stats).group(1)
        payload = game / "Content" / "Big" / "payload.bin"
        arrived = payload.is_file() and payload.stat().st_size == args.size_mb << 20
        print(f"archive {archive_size / 2**20:.1f} MiB, peak RSS {peak_kb / 1024:.1f} MiB, "
              f"elapsed {elapsed}, dependency unpacked: {arrived}")
        if not arrived:
            sys.stdout.write(result.stdout.decode(errors="replace")[-2000:])
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
