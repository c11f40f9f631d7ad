#!/usr/bin/python3
"""Totals per player over a whole archive of demos, played on a Dask cluster; prints the
JSON of `kettlewick-stats summary --json` (the same bytes as that command on one machine).

Two machines, both with kettlewick installed and the archive at the same path (shared
storage; or add --ship-bytes and only this machine needs the files):

    machine-a$ dask scheduler                         # listens on tcp://machine-a:8786
    machine-a$ dask worker tcp://machine-a:8786 --nworkers 2 --nthreads 1
    machine-b$ dask worker tcp://machine-a:8786 --nworkers 2 --nthreads 1
    machine-a$ examples/dask_summary.py --scheduler tcp://machine-a:8786 /srv/demos > season.json

Without --scheduler, a LocalCluster of two worker processes on this machine.
"""

import argparse
import contextlib
import sys

import distributed

import kettlewick.dask


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("paths", nargs="+", help="demo files and directories")
    parser.add_argument("--scheduler", help="the scheduler's address (tcp://host:8786)")
    parser.add_argument("--partition-size", type=int, default=16, help="demos per task")
    parser.add_argument("--ship-bytes", action="store_true",
                        help="read the demos here and send their bytes to the workers")
    options = parser.parse_args()

    with contextlib.ExitStack() as stack:
        address = options.scheduler or stack.enter_context(
            distributed.LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None))
        client = stack.enter_context(distributed.Client(address))
        total = kettlewick.dask.summary(options.paths, client=client,
                                        partition_size=options.partition_size,
                                        ship_bytes=options.ship_bytes)
    print(total.to_json(indent=2))
    for file, message in total.failures:
        print("dask_summary: %s: %s" % (file, message), file=sys.stderr)
    return 1 if total.failures else 0


if __name__ == "__main__":
    sys.exit(main())
