#!/usr/bin/env python3
"""Builds a large folder tree that looks like a program folder, for timing the game search.

The tree holds about --files files spread over random folders (about ten files a folder, up
to --depth levels deep), the same for the same --seed. With --game, a folder
SteamLibrary/steamapps/common/Kitten Space Agency holding KSA.exe and a Content folder is put
inside the folder that a top-down walk in listing order reaches last, so a search that stops at the first KSA.exe still
lists every folder of the tree. With --loader, StarMap.exe is put beside KSA.exe.

Prints the game folder (or "no game") and the counts.

    python3 bench/make_tree.py /tmp/tree --files 200000 --game
"""

import argparse
import os
import random
import sys
from pathlib import Path

WORDS = ["Common", "Shared", "Runtime", "Tools", "Data", "Plugins", "Locale", "Assets",
         "Drivers", "Update", "Cache", "Modules", "Resources", "Bin", "Lib", "Help"]
EXTENSIONS = [".dll", ".exe", ".dat", ".json", ".xml", ".pak", ".txt", ".png", ".cfg", ".bin"]


def last_folder_walked(root):
    """The folder that a top-down walk in listing order visits last."""
    folder = root
    while True:
        subfolders = [entry.name for entry in os.scandir(folder)
                      if entry.is_dir(follow_symlinks=False)]
        if not subfolders:
            return folder
        folder = folder / subfolders[-1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", type=Path, help="folder to create (must not exist)")
    parser.add_argument("--files", type=int, default=200_000)
    parser.add_argument("--files-per-folder", type=int, default=10)
    parser.add_argument("--depth", type=int, default=8)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--game", action="store_true", help="put KSA.exe in the last folder walked")
    parser.add_argument("--loader", action="store_true", help="put StarMap.exe beside KSA.exe")
    options = parser.parse_args()

    if options.root.exists():
        sys.exit(f"{options.root} exists already")
    rng = random.Random(options.seed)

    # Folders as (path parts, depth); each new folder goes under a random existing one that is
    # not yet at the depth limit, which gives a bushy tree with a few long branches.
    folder_count = max(1, options.files // options.files_per_folder)
    folders = [()]
    open_folders = [()]
    children = {(): 0}
    while len(folders) < folder_count:
        parent = rng.choice(open_folders)
        children[parent] += 1
        name = f"{rng.choice(WORDS)}{children[parent]:03d}"
        folder = parent + (name,)
        folders.append(folder)
        children[folder] = 0
        if len(folder) < options.depth:
            open_folders.append(folder)

    for folder in folders:
        options.root.joinpath(*folder).mkdir(parents=True, exist_ok=True)
    for number in range(options.files):
        folder = options.root.joinpath(*rng.choice(folders))
        extension = rng.choice(EXTENSIONS)
        (folder / f"file{number:06d}{extension}").write_bytes(b"x" * rng.randrange(0, 64))

    if options.game:
        game = last_folder_walked(options.root) / "SteamLibrary" / "steamapps" / "common"
        game = game / "Kitten Space Agency"
        (game / "Content" / "Core").mkdir(parents=True)
        (game / "KSA.exe").write_bytes(b"game")
        if options.loader:
            (game / "StarMap.exe").write_bytes(b"loader")
        print(game)
    else:
        print("no game")
    print(f"{len(folders)} folders, {options.files} files")


if __name__ == "__main__":
    main()
