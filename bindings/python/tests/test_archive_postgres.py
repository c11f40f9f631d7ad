"""Archive on PostgreSQL, from one process and from a Dask cluster, against the same
demos in a SQLite archive and against kettlewick-stats on the same database.

Run only with a server in the PG* environment variables (CTest runs this file under
pg_virtualenv, which makes a throw-away cluster); each test makes databases of its own.
"""

import os
import secrets
import shutil
import subprocess

import pytest

import kettlewick
from conftest import run_stats

PSQL = shutil.which("psql")

pytestmark = pytest.mark.skipif(
    not os.environ.get("PGHOST") or PSQL is None,
    reason="needs a PostgreSQL server in PGHOST (and psql to make databases)")


def psql(sql):
    subprocess.run([PSQL, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", sql], check=True,
                   capture_output=True)


@pytest.fixture
def fresh_database():
    """Makes empty databases and gives their URIs, the rest of the connection (host,
    port, user, password) taken from the PG* variables as libpq does."""
    made = []

    def make():
        name = "kw_py_%d_%s" % (os.getpid(), secrets.token_hex(6))
        psql("CREATE DATABASE " + name)
        made.append(name)
        return "postgresql:///" + name

    yield make
    for name in made:
        psql("DROP DATABASE IF EXISTS %s WITH (FORCE)" % name)


@pytest.fixture(scope="module")
def folder(demos, tmp_path_factory):
    """Demos under dated names (read in UTC), one under a name without a date (its file's
    time counts), the same bytes under two names of different days (the first in byte
    order gives the path, the earliest the date), and a damaged one."""
    root = tmp_path_factory.mktemp("pg_demos")
    (root / "b").mkdir()
    days = ["2026-03-01", "2026-03-08", "2026-03-15"]
    for day, path in zip(days, demos.played):
        shutil.copy(path, root / (day + "-200000-" + os.path.basename(path)))
    shutil.copy(demos.played[0], root / "b" / "2026-02-20-101500-copy.dem")
    undated = root / "b" / "undated.dem"
    shutil.copy(demos.played[3], undated)
    os.utime(undated, ns=(1_772_000_000_123_456_789, 1_772_000_000_123_456_789))
    shutil.copy(demos.damaged, root / "2026-03-29-200000-damaged.dem")
    return str(root)


def test_postgres_archive_answers_as_a_sqlite_one(folder, fresh_database, tmp_path):
    postgres = kettlewick.Archive(fresh_database())
    sqlite = kettlewick.Archive(tmp_path / "same.db")
    assert postgres.is_postgres and not sqlite.is_postgres
    report = postgres.index(folder, jobs=2, timezone="UTC")
    assert report == sqlite.index(folder, jobs=2, timezone="UTC")
    assert (report["demos"], report["new"], report["failed"], report["known"]) == (6, 4, 1, 1)

    assert postgres.summary().to_dict() == sqlite.summary().to_dict()
    assert postgres.summary(since="2026-03-08").to_dict() == sqlite.summary(
        since="2026-03-08").to_dict()
    for name in postgres.summary().player_names:
        assert postgres.player(name) == sqlite.player(name), name
    assert postgres.players_frame(sort="kills").equals(sqlite.players_frame(sort="kills"))
    matches = postgres.matches_frame()
    assert matches.equals(sqlite.matches_frame())
    assert sorted(matches["dateSource"]) == ["file"] + ["name"] * 4
    postgres.close()
    sqlite.close()


def native_documents(uri):
    return [run_stats(command, "--json", "--db", uri) for command in
            ("matches", "summary", "players")]


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as connected:
            yield connected


@pytest.mark.parametrize("ship_bytes", [False, True])
def test_cluster_index_stores_what_one_machine_stores(folder, fresh_database, client,
                                                     ship_bytes):
    missing = os.path.join(folder, "2026-04-01-000000-missing.dem")
    paths = [folder, missing]
    alone = fresh_database()
    expected = kettlewick.Archive(alone).index(paths, timezone="UTC")

    shared = fresh_database()
    archive = kettlewick.Archive(shared)
    report = archive.index(paths, client=client, partition_size=2, ship_bytes=ship_bytes,
                           timezone="UTC")
    assert report == expected
    assert [f["file"] for f in report["failures"]] == sorted(
        [missing, os.path.join(folder, "2026-03-29-200000-damaged.dem")])
    # Byte for byte what the program prints of both databases.
    assert native_documents(shared) == native_documents(alone)

    again = archive.index(paths, client=client, partition_size=2, ship_bytes=ship_bytes,
                          timezone="UTC")
    assert (again["new"], again["known"]) == (0, 6)


def test_a_wrong_password_is_never_shown(fresh_database):
    # The server refuses it; the message names the database without it. (URIs that libpq
    # cannot read, which it quotes, are in test_archive.py: they need no server.)
    password = "wrong-" + secrets.token_hex(8)
    database = fresh_database()[len("postgresql:///"):]
    uri = "postgresql://%s:%s@%s:%s/%s" % (
        os.environ.get("PGUSER", "postgres"), password, os.environ["PGHOST"],
        os.environ.get("PGPORT", "5432"), database)
    archive = kettlewick.Archive(uri)
    for call in (archive.summary, lambda: archive.index([])):
        with pytest.raises(kettlewick.ArchiveError) as raised:
            call()
        assert password not in str(raised.value)
        assert database in str(raised.value)
