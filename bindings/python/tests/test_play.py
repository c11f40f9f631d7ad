"""play(), Match and its frames, summary() and merge() against kettlewick-stats."""

import io
import json
import pathlib
import pickle
import subprocess
from concurrent.futures import ThreadPoolExecutor

import pytest

import kettlewick
from conftest import KWGEN, run_stats


@pytest.mark.parametrize("events", [False, True])
def test_to_dict_is_the_native_document(demos, native_json, events):
    for path in demos.played:
        match = kettlewick.play(path, events=events)
        assert match.to_dict() == native_json(path, events), path
    for path in demos.failing:
        with pytest.raises(kettlewick.DemoError) as raised:
            kettlewick.play(path, events=events)
        native = native_json(path, events)
        assert str(raised.value) == native["error"]
        assert raised.value.document == native
        assert raised.value.file == path


def test_every_kind_of_source_plays_the_same(demos, native_json):
    path = demos.played[1]
    data = pathlib.Path(path).read_bytes()
    expected = native_json(path)
    with open(path, "rb") as file:
        from_file = kettlewick.play(file).to_dict()
    assert kettlewick.play(path).to_dict() == expected
    assert kettlewick.play(pathlib.Path(path)).to_dict() == expected
    assert from_file == expected
    for source, name in [(data, "<bytes>"), (bytearray(data), "<bytes>"),
                         (memoryview(data), "<bytes>"), (io.BytesIO(data), "<stream>")]:
        assert kettlewick.play(source).to_dict() == dict(expected, file=name)


def test_demo_error(demos):
    cases = [
        ("no/such/demo.dem", "couldn't open no/such/demo.dem: No such file or directory"),
        (pathlib.Path(demos.played[0]).read_bytes()[:100], "Demo file was truncated."),
        (bytes(range(256)), None),
    ]
    for source, message in cases:
        with pytest.raises(kettlewick.DemoError) as raised:
            kettlewick.play(source)
        assert str(raised.value) and not str(raised.value).endswith("\n")
        assert str(raised.value) == (message or raised.value.document["error"])
    # No blocks at all is a demo of nothing, as for the program.
    empty = kettlewick.play(b"")
    assert (empty.players, empty.modification) == ([], "none")
    assert empty.players_frame().shape[0] == 0 and empty.weapons_frame().shape[0] == 0


def test_sources_that_are_not_demos_are_type_errors(demos):
    with pytest.raises(TypeError):
        kettlewick.play(42)
    with open(demos.played[0], "r", encoding="latin-1") as text_file:
        with pytest.raises(TypeError):
            kettlewick.play(text_file)


def test_attributes_mirror_the_document(demos):
    for path in demos.played:
        match = kettlewick.play(path, events=True)
        document = match.to_dict()
        assert match.ok and match.error is None
        assert (match.modification, match.server, match.gamename, match.mod_version,
                match.map) == (
            document["modification"], document["server"], document["gamename"],
            document["modVersion"], document["map"])
        assert match.notices.splitlines() == document["notices"]
        assert len(match.players) == len(document["players"])
        for player, row in zip(match.players, document["players"]):
            assert (player.slot, player.name, player.name_as_sent, player.team) == (
                row["slot"], row["name"], row["nameAsSent"], row["team"])
            assert row["clientNum"] == (None if player.client_num == kettlewick.CLIENT_LEFT
                                        else player.client_num)
            assert (player.kills, player.deaths, player.selfkills) == (
                row["kills"], row["deaths"], row["selfkills"])
            assert player.damage.crossfire.given == row["damage"]["crossfire"]["given"]
            assert player.damage.under_fire.received == row["damage"]["underFire"]["received"]
            assert player.accuracy.one_on_one.hits == row["accuracy"]["oneOnOne"]["hits"]
            # The per-weapon and per-means rows add up to the player's figures.
            overall = player.accuracy.overall
            assert sum(w.window.shots for w in player.weapons) == overall.shots
            assert sum(w.window.damage for w in player.weapons) == overall.damage
            assert sum(m.kills for m in player.means_of_death) == player.kills
            assert sum(m.deaths for m in player.means_of_death) == player.deaths
            assert all(w.name == kettlewick.weapon_name(w.weapon)[0] for w in player.weapons)
        events = document["events"]
        assert [(o.server_time, o.attacker_slot, o.victim_slot, o.means_of_death)
                for o in match.obituaries] == [
            (o["serverTime"], o["attackerSlot"] if o["attackerSlot"] is not None
             else kettlewick.WORLD, o["victimSlot"], o["meansOfDeath"])
            for o in events["obituaries"]]
        assert [(h.server_time, h.shooter_slot, h.damage, h.headshot) for h in match.hits] == [
            (h["serverTime"], h["shooterSlot"], h["damage"], h["headshot"])
            for h in events["hits"]]
    assert not kettlewick.play(demos.played[0]).has_event_log


def test_map_server_id_and_time_span(tmp_path):
    path = tmp_path / "oasis.dem"
    subprocess.run([KWGEN, "--seconds", "2", "--players", "4", "--map", "oasis",
                    "--server-id", "4242", "--start-time", "1000", "-o", str(path)], check=True)
    match = kettlewick.play(path)
    assert (match.map, match.server_id) == ("oasis", 4242)
    # 40 snapshots, 50 ms apart.
    span = match.server_time_span
    assert (span.first, span.last) == (1000, 1000 + 39 * 50)
    empty = kettlewick.play(b"")
    assert (empty.map, empty.server_id, empty.server_time_span) == ("", None, None)


def test_threads_give_the_results_of_one(demos):
    batch = demos.all * 3

    def played(path):
        try:
            return kettlewick.play(path, events=True).to_json()
        except kettlewick.DemoError as error:
            return str(error)

    alone = [played(path) for path in batch]
    with ThreadPoolExecutor(2) as pool:
        assert list(pool.map(played, batch)) == alone


def test_frames(demos):
    match = kettlewick.play(demos.played[0], events=True)
    document = match.to_dict()
    players = match.players_frame()
    assert players.shape[0] == len(match.players)
    assert {"slot", "clientNum", "name", "nameAsSent", "team", "kills", "deaths", "selfkills",
            "damage.oneOnOne.given", "damage.total.shareOfTotalGivenPercent",
            "accuracy.overall.shots", "accuracy.underFire.hpPerSecond"} <= set(players.columns)
    assert list(players["slot"]) == [p.slot for p in match.players]
    assert list(players["damage.total.given"]) == [p.damage.total.given for p in match.players]

    weapons = match.weapons_frame()
    assert weapons.shape[0] == sum(len(p.weapons) for p in match.players) > 0
    assert list(weapons.columns[:4]) == ["slot", "weapon", "key", "name"]
    rows = [dict(w, slot=p["slot"]) for p in document["players"] for w in p.get("weapons", [])]
    assert set(weapons.columns) == set(rows[0])
    assert weapons.to_dict("records")[0] == rows[0]

    events = match.events_frame()
    assert events.shape[0] == len(match.obituaries) + len(match.hits) > 0
    assert {"event", "serverTime", "attackerSlot", "victimPosition.z", "shooterSlot",
            "situations", "corpseHit"} <= set(events.columns)
    assert list(events["serverTime"]) == sorted(events["serverTime"])
    assert (events["event"] == "obituary").sum() == len(match.obituaries)
    with pytest.raises(ValueError):
        kettlewick.play(demos.played[0]).events_frame()

    season = kettlewick.summary(demos.root)
    totals = season.frame()
    assert list(totals["name"]) == season.player_names
    assert {"demos", "kills", "damage.total.given", "accuracy.overall.firingTimeMs"} <= set(
        totals.columns)
    by_weapon = season.weapons_frame()
    summed = [(p["name"], w) for p in season.to_dict()["players"] for w in p["weapons"]]
    assert by_weapon.shape[0] == len(summed) > 0
    assert {"name", "weapon", "weaponKey", "weaponName", "shots", "activeTimeMs"} <= set(
        by_weapon.columns)
    # The rows of each player add up to his overall shots.
    shooters = totals[totals["accuracy.overall.shots"] > 0]
    assert by_weapon.groupby("name")["shots"].sum().to_dict() == dict(
        zip(shooters["name"], shooters["accuracy.overall.shots"]))


def test_summary_and_merge_are_the_programs(demos, native_summary):
    whole = kettlewick.summary([demos.root], jobs=2)
    assert whole.to_dict() == native_summary(demos.root)
    assert whole.to_weapons_csv().encode() == run_stats(
        "summary", "--weapons", "--csv", "--no-progress", demos.root)
    assert whole.demos_played == len(demos.played)
    assert [file for file, _ in whole.failures] == sorted(demos.failing)
    assert kettlewick.collect_demo_paths(demos.root)[0] == demos.all

    half = len(demos.all) // 2
    parts = [kettlewick.summary(demos.all[:half], jobs=1), kettlewick.summary(demos.all[half:])]
    merged = kettlewick.merge(reversed(parts))
    assert merged.to_json() == whole.to_json()
    assert pickle.loads(pickle.dumps(merged)).to_json() == whole.to_json()
    assert kettlewick.Summary.from_json(json.dumps(native_summary(demos.root))).to_json() == \
        whole.to_json()
    with pytest.raises(ValueError):
        kettlewick.Summary.from_json('{"kind": "something else"}')
    with pytest.raises(FileNotFoundError):
        kettlewick.summary([demos.root + "/missing"])


def test_help_carries_the_contracts():
    assert "GIL" in kettlewick.play.__doc__ and "DemoError" in kettlewick.play.__doc__
    assert "crossfire" in kettlewick.DamageBySituation.__doc__
    package = pathlib.Path(kettlewick.__file__).parent
    assert (package / "py.typed").exists() and (package / "__init__.pyi").exists()
