"""Demos for the module's tests, written by kwgen, and the native kettlewick-stats to
compare with. CTest passes the programs' paths; run by hand, the default preset's build
is used (with build/default/python on PYTHONPATH)."""

import json
import os
import struct
import subprocess
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("KW_SOURCE_DIR", Path(__file__).resolve().parents[3]))
BUILD_DIR = Path(os.environ.get("KW_BUILD_DIR", SOURCE_DIR / "build" / "default"))
STATS = os.environ.get("KW_STATS", str(BUILD_DIR / "kettlewick-stats"))
KWGEN = os.environ.get("KW_GEN", str(BUILD_DIR / "tools" / "kwgen"))

# (file under the demo folder, modification, seed, players)
GENERATED = [
    ("etpro.dem", "etpro", 1, 6),
    ("jaymod.DEM", "jaymod", 2, 6),
    ("sub/silent.dm_84", "silent", 3, 4),
    ("sub/deeper/etpub.dem", "etpub", 4, 6),
]


def middle_of_a_block(demo, near):
    """An offset inside the message of the block that holds `near`: a demo cut there is
    damaged (a cut between blocks ends a demo normally)."""
    block = 0
    while True:
        length = struct.unpack_from("<i", demo, block + 4)[0]
        following = block + 8 + length
        if following > near:
            return block + 8 + length // 2
        block = following


class DemoSet:
    def __init__(self, root):
        self.root = str(root)
        self.played = []
        for name, mod, seed, players in GENERATED:
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            subprocess.run([KWGEN, "--mod", mod, "--seed", str(seed), "--seconds", "30",
                            "--players", str(players), "-o", str(path)], check=True)
            self.played.append(str(path))
        cut = (root / "etpro.dem").read_bytes()
        self.damaged = str(root / "sub" / "damaged.dem")
        Path(self.damaged).write_bytes(cut[:middle_of_a_block(cut, len(cut) * 2 // 3)])
        self.garbage = str(root / "garbage.dm_60")
        Path(self.garbage).write_bytes(bytes(range(256)) * 8)
        (root / "notes.txt").write_bytes(b"not a demo")
        self.failing = [self.damaged, self.garbage]
        self.all = sorted(self.played + self.failing)


@pytest.fixture(scope="session")
def demos(tmp_path_factory):
    return DemoSet(tmp_path_factory.mktemp("demos"))


def run_stats(*arguments):
    """Standard output of kettlewick-stats (exit status 0 or 1: some demos failed)."""
    done = subprocess.run([STATS, *arguments], capture_output=True, check=False)
    assert done.returncode in (0, 1), done.stderr
    return done.stdout


@pytest.fixture(scope="session")
def native_json():
    def document(path, events=False):
        return json.loads(run_stats("json", *(["--events"] if events else []), str(path)))
    return document


@pytest.fixture(scope="session")
def native_summary():
    def document(*paths):
        return json.loads(run_stats("summary", "--json", "--no-progress", *map(str, paths)))
    return document
