#!/usr/bin/python3
"""How kettlewick.play() scales with Python threads: generates demos with kwgen, plays the
batch on one thread and on N threads (a ThreadPoolExecutor; the GIL is released while a
demo plays), best of a few runs each, and prints the speed-up. A measurement, not a test:
run it on an idle machine. The target is a speed-up of at least 1.6 with 2 threads on two
cores.

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python_threads.py \
        [--build build/default] [--demos 40] [--seconds 120] [--threads 2] [--runs 3]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--demos", type=int, default=40)
    parser.add_argument("--seconds", type=int, default=120)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--bytes", action="store_true",
                        help="play from bytes in memory instead of from the paths")
    options = parser.parse_args()
    sys.path.insert(0, os.path.join(options.build, "python"))
    import kettlewick

    with tempfile.TemporaryDirectory() as folder:
        mods = ["etpro", "jaymod", "silent", "etpub"]
        paths = []
        for i in range(options.demos):
            path = os.path.join(folder, "match_%d.dem" % i)
            subprocess.run([os.path.join(options.build, "tools", "kwgen"), "--mod", mods[i % 4],
                            "--seed", str(i + 1), "--seconds", str(options.seconds),
                            "--players", "12", "-o", path], check=True)
            paths.append(path)
        sources = paths
        if options.bytes:
            sources = [open(path, "rb").read() for path in paths]
        megabytes = sum(os.path.getsize(path) for path in paths) / 1e6

        def batch(threads):
            best = None
            for _ in range(options.runs):
                start = time.perf_counter()
                with ThreadPoolExecutor(threads) as pool:
                    for match in pool.map(kettlewick.play, sources):
                        assert match.ok
                took = time.perf_counter() - start
                best = took if best is None else min(best, took)
            return best

        batch(1)  # warm: each thread's replay context, the page cache
        one = batch(1)
        many = batch(options.threads)
        print("%d demos, %.1f MB: 1 thread %.3f s (%.1f MB/s), %d threads %.3f s (%.1f MB/s): "
              "speed-up %.2f" % (len(paths), megabytes, one, megabytes / one, options.threads,
                                 many, megabytes / many, one / many))


if __name__ == "__main__":
    main()
