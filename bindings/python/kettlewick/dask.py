"""Whole archives on a Dask cluster: summary() plays demos as Dask tasks on whatever
cluster a distributed Client is connected to (a LocalCluster, or `dask scheduler` and
`dask worker` processes on many machines) and adds the partial sums up exactly; index()
(or Archive.index(..., client=client)) stores them in one PostgreSQL archive, every
worker writing its own matches.

Every worker needs the package kettlewick installed. Importing this module needs Dask's
distributed scheduler (Debian: python3-distributed).
"""

import os

import distributed

from . import Archive, _kettlewick, collect_demo_paths

DEFAULT_PARTITION_SIZE = 16


def _summarize_paths(demos):
    # A task: the demos of one partition, read by the worker from the paths it sees. One
    # thread per task; the worker's threads play tasks at once (the GIL is released).
    return _kettlewick._summarize_files([os.fsencode(demo) for demo in demos], 1)


def _summarize_bytes(demos):
    # A task: (name, bytes) of the demos of one partition, read by the client.
    return _kettlewick._summarize_memory(demos)


def _index_paths(location, lock_timeout, demos, jobs, force, timezone):
    # A task: one connection of the worker's to the archive, the demos of one partition
    # read from the paths it sees (their dates and first paths do not depend on which
    # worker stores them first).
    with Archive(location, lock_timeout) as archive:
        return archive.index(demos, jobs=jobs, force=force, timezone=timezone)


def _index_bytes(location, lock_timeout, demos, jobs, force, timezone):
    # A task: (path, bytes, mtime_ms) of the demos of one partition, read by the client.
    with Archive(location, lock_timeout) as archive:
        return archive.index_bytes(demos, jobs=jobs, force=force, timezone=timezone)


def _partitions(items, size):
    return [items[i:i + size] for i in range(0, len(items), size)]


def summary(paths, client=None, partition_size=DEFAULT_PARTITION_SIZE, ship_bytes=False):
    """Totals per player over the demos named and under the directories named, played on
    a Dask cluster; the same Summary as kettlewick.summary() and `kettlewick-stats summary
    --json` over the same files, to the byte.

    client: a distributed.Client (default: the current one, distributed.get_client()).
    partition_size: demos per task (at least 1); each task returns the sums of its demos
    and the client adds them up as tasks finish.
    ship_bytes: False (default) and the workers read the demos from their paths, so every
    worker must see them (shared storage) under the same names; directories are then
    searched by a worker too. True and the client searches the directories, reads every
    demo and sends its bytes with the task (a bounded number of tasks at a time, so the
    client holds only the demos in flight); the workers need no access to the files.

    A demo that does not play, or cannot be read, is listed in the result's failures with
    its message and never stops the job; so is a directory that cannot be searched. A
    task lost with its worker is run again by Dask.
    """
    if client is None:
        client = distributed.get_client()
    partition_size = int(partition_size)
    if partition_size < 1:
        raise ValueError("partition_size must be at least 1")
    paths = [os.fsdecode(path) for path in (
        [paths] if isinstance(paths, (str, bytes, os.PathLike)) else paths)]
    if ship_bytes:
        return _summary_shipping_bytes(client, paths, partition_size)

    demos, failures = client.submit(collect_demo_paths, paths, pure=False).result()
    total = _kettlewick._failures_summary(failures)
    futures = client.map(_summarize_paths, _partitions(demos, partition_size), pure=False)
    for _, part in distributed.as_completed(futures, with_results=True):
        total = _kettlewick.merge([total, part])
    return total


def _add_reports(total, part):
    for key in ("demos", "new", "failed", "known", "replayed", "recordings"):
        total[key] += part[key]
    total["failures"].extend(part["failures"])


def index(archive, paths, client=None, partition_size=DEFAULT_PARTITION_SIZE,
          ship_bytes=False, jobs=None, force=False, timezone=None):
    """Plays what is new among the demos at `paths` on a Dask cluster and stores it in
    `archive` (an Archive, or its connection URI), one task per partition of
    partition_size demos, each task a connection of its worker's. Returns the dict of
    Archive.index(), the figures of every task added up and the failures sorted.

    Only a PostgreSQL archive takes writers on many machines: ValueError for a file (a
    SQLite file on shared storage is not safe for writers over a network). Every worker
    reaches the database under the same URI, with its password in that machine's
    ~/.pgpass (a URI without one) or PG* environment variables ("postgresql://" alone).

    The client searches the directories (as collect_demo_paths()). ship_bytes False
    (default): the workers read the demos from the same paths (shared storage). True: the
    client reads every demo and sends (path, bytes, mtime_ms) with the task, a bounded
    number of tasks at a time; the workers need no access to the files.
    jobs: threads per task (default 1: the worker's threads run tasks at once); timezone
    of dates in file names, default the worker's local zone (give it when the machines'
    zones differ). A task that fails raises here; what the others stored stays.
    """
    if client is None:
        client = distributed.get_client()
    if not isinstance(archive, Archive):
        archive = Archive(archive)
    if not archive.is_postgres:
        raise ValueError(
            "an index on many machines needs a PostgreSQL archive (postgresql://...): %s is "
            "a file, and a SQLite file on shared storage is not safe for several writers "
            "over a network" % archive.path)
    partition_size = int(partition_size)
    if partition_size < 1:
        raise ValueError("partition_size must be at least 1")
    jobs = 1 if jobs is None else int(jobs)
    if not 1 <= jobs <= 1024:
        raise ValueError("jobs must be 1 to 1024")
    paths = [os.fsdecode(path) for path in (
        [paths] if isinstance(paths, (str, bytes, os.PathLike)) else paths)]
    demos, failures = collect_demo_paths(paths)
    total = {"demos": 0, "new": 0, "failed": 0, "known": 0, "replayed": 0, "recordings": 0,
             "failures": [{"file": f, "error": e} for f, e in failures]}
    arguments = (archive.path, archive._lock_timeout)
    options = (jobs, bool(force), timezone)
    if ship_bytes:
        _index_shipping_bytes(client, demos, partition_size, arguments, options, total)
    else:
        futures = [client.submit(_index_paths, *arguments, part, *options, pure=False)
                   for part in _partitions(demos, partition_size)]
        for _, part in distributed.as_completed(futures, with_results=True):
            _add_reports(total, part)
    total["failures"].sort(key=lambda f: (os.fsencode(f["file"]), os.fsencode(f["error"])))
    return total


def _index_shipping_bytes(client, demos, partition_size, arguments, options, total):
    in_flight_limit = 2 * max(1, sum(client.nthreads().values()))
    pending = iter(_partitions(demos, partition_size))

    def submit_next(running):
        shipped = []
        while not shipped:  # a partition of unreadable files only needs no task
            partition = next(pending, None)
            if partition is None:
                return False
            shipped = read(partition)
        running.add(client.submit(_index_bytes, *arguments, shipped, *options, pure=False))
        return True

    def read(partition):
        shipped = []
        for demo in partition:
            data = _kettlewick._read_demo(os.fsencode(demo))
            if isinstance(data, bytes):
                try:
                    mtime_ms = os.stat(demo).st_mtime_ns // 1_000_000
                except OSError:
                    mtime_ms = None
                shipped.append((demo, data, mtime_ms))
            else:  # counted and listed as the index of its path counts it
                total["demos"] += 1
                total["failed"] += 1
                total["failures"].append({"file": demo, "error": data})
        return shipped

    running = distributed.as_completed()
    for _ in range(in_flight_limit):
        if not submit_next(running):
            break
    for future in running:
        _add_reports(total, future.result())
        future.release()
        submit_next(running)


def _summary_shipping_bytes(client, paths, partition_size):
    demos, failures = collect_demo_paths(paths)
    total = _kettlewick._failures_summary(failures)
    in_flight_limit = 2 * max(1, sum(client.nthreads().values()))
    pending = iter(_partitions(demos, partition_size))

    def submit_next(running):
        partition = next(pending, None)
        if partition is None:
            return False
        shipped, unread = [], []
        for demo in partition:
            data = _kettlewick._read_demo(os.fsencode(demo))
            if isinstance(data, bytes):
                shipped.append((demo, data))
            else:  # the message kettlewick-stats gives for a file it cannot read
                unread.append((demo, data))
        nonlocal total
        if unread:
            total = _kettlewick.merge([total, _kettlewick._failures_summary(unread)])
        running.add(client.submit(_summarize_bytes, shipped, pure=False))
        return True

    running = distributed.as_completed()
    for _ in range(in_flight_limit):
        if not submit_next(running):
            break
    for future in running:
        total = _kettlewick.merge([total, future.result()])
        future.release()
        submit_next(running)
    return total
