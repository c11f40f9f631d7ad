#!/usr/bin/python3
"""Indexes a whole archive of demos into one PostgreSQL archive from a Dask cluster: every
worker plays its share and writes its matches; prints the figures of `kettlewick-stats
index` added up. Then any machine queries the archive (`kettlewick-stats summary --db URI`).

Three kinds of machine (see docs/python.md):

    db$        the PostgreSQL server: a role and a database for the archive
    sched$     dask scheduler                          # listens on tcp://sched:8786
    worker-N$  dask worker tcp://sched:8786 --nworkers 2 --nthreads 1
    client$    examples/dask_index.py --scheduler tcp://sched:8786 \\
                   --db postgresql://kettlewick@db:5432/kettlewick /srv/demos

The URI holds no password: every worker (and the client) reads it from its ~/.pgpass
(db:5432:kettlewick:kettlewick:PASSWORD, mode 0600), as libpq does. The demos are at the
same path on every worker (shared storage), or add --ship-bytes and only the client needs
them. Without --scheduler, a LocalCluster of two worker processes on this machine.
"""

import argparse
import contextlib
import sys

import distributed

import kettlewick


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("paths", nargs="+", help="demo files and directories")
    parser.add_argument("--db", required=True,
                        help="the archive: postgresql://USER@HOST:PORT/DATABASE (no password)")
    parser.add_argument("--scheduler", help="the scheduler's address (tcp://host:8786)")
    parser.add_argument("--partition-size", type=int, default=16, help="demos per task")
    parser.add_argument("--ship-bytes", action="store_true",
                        help="read the demos here and send their bytes to the workers")
    parser.add_argument("--timezone", help="of dates at the start of file names "
                        "(default: each worker's own zone)")
    options = parser.parse_args()

    archive = kettlewick.Archive(options.db)
    with contextlib.ExitStack() as stack:
        address = options.scheduler or stack.enter_context(
            distributed.LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None))
        client = stack.enter_context(distributed.Client(address))
        try:
            report = archive.index(options.paths, client=client,
                                   partition_size=options.partition_size,
                                   ship_bytes=options.ship_bytes, timezone=options.timezone)
        except (ValueError, kettlewick.ArchiveError) as error:
            print("dask_index: %s" % error, file=sys.stderr)
            return 2
    print("%(demos)d demos: %(new)d new, %(failed)d failed, %(known)d already known, "
          "%(replayed)d played again, %(recordings)d other recordings" % report)
    for failure in report["failures"]:
        print("dask_index: %(file)s: %(error)s" % failure, file=sys.stderr)
    return 1 if report["failures"] else 0


if __name__ == "__main__":
    sys.exit(main())
