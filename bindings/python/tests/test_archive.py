"""Archive against kettlewick-stats' archive commands on the same file: each answer must be
the program's `--db ... --json` document."""

import datetime
import json
import re
import secrets
import shutil
import subprocess

import pytest

import kettlewick
from conftest import STATS, run_stats

# The generated demos under names that carry the day they were played (read in UTC), a
# week apart, so that date filters cut between them; the damaged one fails to play.
DAYS = ["2026-03-01", "2026-03-08", "2026-03-15", "2026-03-22"]


@pytest.fixture(scope="module")
def season(demos, tmp_path_factory):
    folder = tmp_path_factory.mktemp("season")
    for day, path in zip(DAYS, demos.played):
        shutil.copy(path, folder / (day + "-200000-" + path.rsplit("/", 1)[-1]))
    shutil.copy(demos.damaged, folder / "2026-03-29-200000-damaged.dem")
    db = str(tmp_path_factory.mktemp("db") / "season.db")
    archive = kettlewick.Archive(db)
    report = archive.index(str(folder), jobs=2, timezone="UTC")
    return archive, db, folder, report


def native(*arguments):
    return json.loads(run_stats(*arguments, "--json"))


def test_index_reports_the_figures_and_a_second_index_knows_everything(season, native_json,
                                                                        tmp_path):
    archive, db, folder, report = season
    damaged = str(folder / "2026-03-29-200000-damaged.dem")
    assert {k: report[k] for k in ("demos", "new", "failed", "known", "replayed",
                                   "recordings")} == {
        "demos": 5, "new": 4, "failed": 1, "known": 0, "replayed": 0, "recordings": 0}
    assert report["failures"] == [{"file": damaged, "error": native_json(damaged)["error"]}]
    # The program's own index of the same folder prints the same figures.
    printed = run_stats("index", str(folder), "--db", str(tmp_path / "native.db"),
                        "--timezone", "UTC", "--no-progress").decode()
    figures = re.search(r"(\d+) demos: (\d+) new, (\d+) failed, (\d+) already known", printed)
    assert [int(n) for n in figures.groups()] == [report[k] for k in
                                                   ("demos", "new", "failed", "known")]
    again = archive.index([folder], timezone="UTC")
    assert (again["demos"], again["new"], again["failed"], again["known"]) == (5, 0, 0, 5)
    assert again["failures"] == []


@pytest.mark.parametrize("filters, options, demos_played", [
    ({}, [], 4),
    ({"since": "2026-03-08"}, ["--since", "2026-03-08"], 3),
    # until is inclusive: the demo played at 20:00 on that day counts.
    ({"until": datetime.date(2026, 3, 8)}, ["--until", "2026-03-08"], 2),
    ({"since": datetime.datetime(2026, 3, 15, 1, 0, tzinfo=datetime.timezone(
        datetime.timedelta(hours=2)))}, ["--since", "2026-03-14"], 2),
    ({"mod": "silent"}, ["--mod", "silent"], 1),
    ({"map": "no_such_map"}, ["--map", "no_such_map"], 0),
])
def test_summary_is_the_native_summary(season, filters, options, demos_played):
    archive, db, _, _ = season
    summary = archive.summary(**filters)
    assert summary.demos_played == demos_played
    assert summary.to_dict() == native("summary", "--db", db, *options)


def test_with_filter_by_either_keyword(season):
    archive, db, _, _ = season
    name = archive.summary(mod="silent").player_names[0]
    expected = native("summary", "--db", db, "--with", name)
    assert archive.summary(with_=name).to_dict() == expected
    assert archive.summary(**{"with": name}).to_dict() == expected
    assert archive.summary(with_=name).demos_played >= 1


def test_player_is_the_native_profile(season):
    archive, db, _, _ = season
    for name in archive.summary().player_names[:3]:
        assert archive.player(name) == native("player", name, "--db", db)
        assert archive.player(name, since="2026-03-08") == native(
            "player", name, "--db", db, "--since", "2026-03-08")
    with pytest.raises(KeyError):
        archive.player("nobody of that name")


def test_players_frame_is_the_native_leaderboard(season):
    archive, db, _, _ = season
    cases = [
        ({}, []),
        ({"sort": "kills"}, ["--sort", "kills"]),
        ({"sort": "kills", "ascending": True, "limit": 3, "offset": 1},
         ["--sort", "kills", "--ascending", "--limit", "3", "--offset", "1"]),
        ({"min_demos": 2, "since": "2026-03-08"}, ["--min-demos", "2", "--since", "2026-03-08"]),
    ]
    summary_columns = list(archive.summary().frame().columns)
    for arguments, options in cases:
        frame = archive.players_frame(**arguments)
        expected = native("players", "--db", db, *options)
        assert list(frame.columns) == ["name", "nameAsSent", "rating"] + summary_columns[1:], arguments
        assert frame.attrs["total"] == expected["total"]
        assert frame["name"].tolist() == [p["name"] for p in expected["players"]], arguments
        assert frame["nameAsSent"].tolist() == [p["nameAsSent"] for p in expected["players"]]
        assert frame["kills"].tolist() == [p["kills"] for p in expected["players"]]
    kills = archive.players_frame(sort="kills")["kills"].tolist()
    assert kills == sorted(kills, reverse=True) and kills[0] > kills[-1]
    empty = archive.players_frame(map="no_such_map")
    assert empty.shape[0] == 0 and list(empty.columns) == list(frame.columns)


def test_matches_frame_is_the_native_list(season):
    archive, db, _, _ = season
    frame = archive.matches_frame()
    expected = native("matches", "--db", db)["matches"]
    assert frame.shape[0] == 5 and list(frame.columns) == list(expected[0])
    assert frame.where(frame.notna(), None).to_dict("records") == expected
    page = archive.matches_frame(limit=2, offset=1, until="2026-03-22")
    assert page["hash"].tolist() == [m["hash"] for m in native(
        "matches", "--db", db, "--limit", "2", "--offset", "1", "--until", "2026-03-22")[
        "matches"]]
    assert page.attrs["total"] == 4


# A bad date is the command line's line, word for word.
@pytest.mark.parametrize("arguments, error, message", [
    ({"since": "2026-02-30"}, ValueError, "since 2026-02-30: not a date (YYYY-MM-DD)"),
    ({"until": "yesterday"}, ValueError, "until yesterday: not a date (YYYY-MM-DD)"),
    ({"since": 20260301}, TypeError, None),
    ({"map": 7}, TypeError, None),
    ({"season": "spring"}, TypeError, None),
    ({"with": "a", "with_": "b"}, TypeError, None),
])
def test_bad_filters_are_refused(season, arguments, error, message):
    archive = season[0]
    with pytest.raises(error) as raised:
        archive.summary(**arguments)
    if message is not None:
        assert str(raised.value) == message


def test_bad_query_options_are_value_errors(season):
    archive = season[0]
    for call in [lambda: archive.players_frame(sort="luck"),
                 lambda: archive.players_frame(limit=-1),
                 lambda: archive.matches_frame(offset=-2),
                 lambda: archive.index([], timezone="Nowhere/Atlantis")]:
        with pytest.raises(ValueError):
            call()


@pytest.mark.parametrize("content", [b"this is no database " * 64, None])
def test_archive_error_carries_the_program_message(tmp_path, content):
    path = tmp_path / "archive.db"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(kettlewick.ArchiveError) as raised:
        kettlewick.Archive(path).summary()
    assert isinstance(raised.value, RuntimeError)
    done = subprocess.run([STATS, "summary", "--db", str(path), "--json"], capture_output=True)
    assert done.returncode == 2
    assert done.stderr.decode() == "kettlewick-stats: " + str(raised.value) + "\n"
    if content is None:
        # Only index makes an archive: the queries do not leave a file behind.
        assert not path.exists()


@pytest.mark.parametrize("uri", [
    "postgresql://kw:%s@[::1/db",  # libpq quotes a URI it cannot read whole
    "postgresql://kw:%s%%zz@localhost:1/db",  # and a part it cannot decode
    "postgres://kw@localhost:1/db?sslmode=disable&password=%s%%zz",
    "postgresql://kw:%s@localhost:1/db",  # nothing listens on port 1
])
def test_a_password_in_a_uri_is_never_shown(uri):
    password = "pw" + secrets.token_hex(6)
    archive = kettlewick.Archive(uri % password)
    assert archive.is_postgres and password not in repr(archive)
    with pytest.raises(kettlewick.ArchiveError) as raised:
        archive.summary()
    assert password not in str(raised.value) and "cannot connect" in str(raised.value)
    done = subprocess.run([STATS, "summary", "--db", uri % password, "--json"],
                          capture_output=True)
    assert done.returncode == 2 and password not in done.stderr.decode()


def test_index_bytes_stores_what_index_of_the_files_stores(season, tmp_path):
    # Dated names give the same dates; without a date the time given counts, else now.
    archive, db, folder, report = season
    files = sorted(folder.iterdir())
    shipped = kettlewick.Archive(tmp_path / "bytes.db")
    got = shipped.index_bytes([(str(path), path.read_bytes(), None) for path in files],
                              jobs=2, timezone="UTC")
    assert got == report
    assert shipped.summary().to_dict() == archive.summary().to_dict()
    assert shipped.matches_frame().equals(archive.matches_frame())
    fresh = kettlewick.Archive(tmp_path / "undated.db")
    fresh.index_bytes([("a/undated.dem", bytearray(files[0].read_bytes()), 1_772_000_000_123),
                       ("b/no-time.dem", memoryview(files[1].read_bytes()), None)])
    frame = fresh.matches_frame().set_index("file")
    assert frame.loc["a/undated.dem", "dateSource"] == "file"
    assert frame.loc["a/undated.dem", "date"] == "2026-02-25T06:13:20Z"
    assert frame.loc["b/no-time.dem", "dateSource"] == "arrival"
    with pytest.raises(TypeError):
        fresh.index_bytes([("c.dem", "not bytes", None)])


def test_ratings_frame_is_the_commands_ratings(demos, tmp_path):
    import kettlewick
    from conftest import run_stats

    db = str(tmp_path / "ratings.db")
    run_stats("index", "--no-progress", "--db", db, *demos.played)
    archive = kettlewick.Archive(db)
    frame = archive.ratings_frame()
    document = json.loads(run_stats("ratings", "--json", "--db", db))
    assert frame["name"].tolist() == [p["name"] for p in document["players"]]
    assert frame["rating"].tolist() == [p["rating"] for p in document["players"]]
    history = archive.ratings_frame(history=True)
    assert len(history) == sum(len(m["players"])
                               for m in json.loads(run_stats("ratings", "--json", "--history", "--db", db))["matches"])
