"""Whole archives on a Dask cluster: summary() plays demos as Dask tasks on whatever
cluster a distributed Client is connected to (a LocalCluster, or `dask scheduler` and
`dask worker` processes on many machines) and adds the partial sums up exactly.

Every worker needs the package kettlewick installed. Importing this module needs Dask's
distributed scheduler (Debian: python3-distributed).
"""

import os

import distributed

from . import _kettlewick, collect_demo_paths

DEFAULT_PARTITION_SIZE = 16


def _summarize_paths(demos):
    # A task: the demos of one partition, read by the worker from the paths it sees. One
    # thread per task; the worker's threads play tasks at once (the GIL is released).
    return _kettlewick._summarize_files([os.fsencode(demo) for demo in demos], 1)


def _summarize_bytes(demos):
    # A task: (name, bytes) of the demos of one partition, read by the client.
    return _kettlewick._summarize_memory(demos)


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
