"""kettlewick.dask.summary() on a LocalCluster of two worker processes."""

import json

import pytest

distributed = pytest.importorskip("distributed")

import kettlewick.dask  # noqa: E402


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as connected:
            yield connected


def canonical(document):
    return json.dumps(document, sort_keys=True)


@pytest.mark.parametrize("ship_bytes, partition_size", [(False, 2), (True, 1)])
def test_the_cluster_sums_what_summary_prints(demos, native_summary, client, ship_bytes,
                                              partition_size):
    # A directory and a file named besides (played once), damaged demos among them.
    paths = [demos.root, demos.played[0]]
    result = kettlewick.dask.summary(paths, client=client, partition_size=partition_size,
                                     ship_bytes=ship_bytes)
    assert canonical(result.to_dict()) == canonical(native_summary(*paths))
    assert len(result.failures) == len(demos.failing)


def test_the_current_client_and_a_missing_file(demos, client):
    missing = demos.root + "/missing.dem"
    result = kettlewick.dask.summary([missing], partition_size=5)
    assert result.failures == [(missing, "couldn't open %s: No such file or directory" % missing)]
    shipped = kettlewick.dask.summary([missing], client=client, ship_bytes=True)
    assert shipped.to_json() == result.to_json()
    with pytest.raises(ValueError):
        kettlewick.dask.summary([missing], client=client, partition_size=0)


def test_an_index_on_the_cluster_needs_a_postgres_archive(demos, client, tmp_path):
    # A SQLite file on shared storage is not safe for writers on many machines.
    path = tmp_path / "archive.db"
    with pytest.raises(ValueError, match="PostgreSQL"):
        kettlewick.Archive(path).index(demos.root, client=client)
    with pytest.raises(ValueError, match="PostgreSQL"):
        kettlewick.dask.index(str(path), demos.root, client=client, ship_bytes=True)
    assert not path.exists()
