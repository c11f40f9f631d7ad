"""pandas DataFrames of matches and summaries, made from their JSON documents so that the
columns are the documents' keys (nested keys joined with dots: "damage.oneOnOne.given").
pandas is imported only here, when a frame is asked for."""

WEAPON_COLUMNS = ["slot", "weapon", "key", "name", "shots", "hits", "headshots", "damage",
                  "activeTimeMs", "accuracyPercent", "headshotPercent"]
_POSITION_KEYS = ("attackerPosition", "victimPosition")
_LIST_KEYS = ("weapons", "meansOfDeath")


def _pandas():
    try:
        import pandas
    except ImportError as error:  # pragma: no cover - depends on the machine
        raise ImportError("kettlewick's frames need pandas (Debian: python3-pandas)") from error
    return pandas


def _flatten(document, prefix="", into=None):
    """A flat dict of a nested one, keys joined with dots; lists stay values."""
    into = {} if into is None else into
    for key, value in document.items():
        name = prefix + key
        if isinstance(value, dict):
            _flatten(value, name + ".", into)
        else:
            into[name] = value
    return into


def players_frame(self):
    """One row per player (by slot): every figure of the player's JSON, nested keys joined
    with dots ("accuracy.overall.shots"). The per-weapon and per-means-of-death rows are in
    weapons_frame()."""
    pandas = _pandas()
    rows = []
    for player in self.to_dict().get("players", []):
        rows.append(_flatten({k: v for k, v in player.items() if k not in _LIST_KEYS}))
    return pandas.DataFrame(rows)


def weapons_frame(self):
    """One row per player and weapon he fired: the player's "slot" (join with
    players_frame() on it), then the keys of his JSON's "weapons" rows."""
    pandas = _pandas()
    rows = []
    for player in self.to_dict().get("players", []):
        for weapon in player.get("weapons", []):
            rows.append(dict({"slot": player["slot"]}, **_flatten(weapon)))
    if not rows:
        return pandas.DataFrame(columns=WEAPON_COLUMNS)
    return pandas.DataFrame(rows)


def events_frame(self):
    """One row per event of the event log, obituaries and hits together in order of
    serverTime (an obituary before the hits of the same time; otherwise in the order they
    were counted). "event" is "obituary" or "hit"; the other columns are the keys of the
    events in the JSON ("attackerPosition.x"), empty where a row has no such key.
    ValueError when the demo was played without events=True."""
    pandas = _pandas()
    document = self.to_dict()
    events = document.get("events")
    if events is None:
        raise ValueError("no event log: play the demo with events=True")
    rows = []
    for obituary in events["obituaries"]:
        row = {"event": "obituary"}
        for key, value in obituary.items():
            if key in _POSITION_KEYS:
                for axis in ("x", "y", "z"):
                    row[key + "." + axis] = None if value is None else value[axis]
            else:
                row[key] = value
        rows.append(row)
    for hit in events["hits"]:
        rows.append(dict({"event": "hit"}, **hit))
    rows.sort(key=lambda row: row["serverTime"])  # stable: obituaries first at one time
    columns = ["event"]
    for row in rows:
        columns.extend(key for key in row if key not in columns)
    return pandas.DataFrame(rows, columns=columns if rows else ["event", "serverTime"])


def summary_frame(self):
    """One row per player (by name): the sums of `summary --json`, nested keys joined with
    dots ("accuracy.overall.firingTimeMs"). The sums per weapon are in weapons_frame()."""
    pandas = _pandas()
    rows = [_flatten({k: v for k, v in player.items() if k not in _LIST_KEYS})
            for player in self.to_dict()["players"]]
    return pandas.DataFrame(rows)


SUMMARY_WEAPON_COLUMNS = ["name", "weapon", "weaponKey", "weaponName", "shots", "hits",
                          "headshots", "activeTimeMs", "damage"]


def summary_weapons_frame(self):
    """One row per player and weapon (players by name, weapons by number): the player's
    "name", then the sums of his "weapons" rows in `summary --json`, their "key" and "name"
    as "weaponKey" and "weaponName" (the columns of `summary --weapons --csv`)."""
    pandas = _pandas()
    renamed = {"key": "weaponKey", "name": "weaponName"}
    rows = []
    for player in self.to_dict()["players"]:
        for weapon in player.get("weapons", []):
            row = {"name": player["name"]}
            row.update((renamed.get(key, key), value) for key, value in weapon.items())
            rows.append(row)
    if not rows:
        return pandas.DataFrame(columns=SUMMARY_WEAPON_COLUMNS)
    return pandas.DataFrame(rows)


def _page_frame(document, key, empty_row):
    """The rows of one page of an archive's answer, flattened; an empty page still has the
    columns (of `empty_row`, the writers' row of nothing). attrs["total"] is the number of
    rows of every page together, as the document's "total"."""
    pandas = _pandas()
    rows = [_flatten({k: v for k, v in row.items() if k not in _LIST_KEYS})
            for row in document[key]]
    if rows:
        frame = pandas.DataFrame(rows)
    else:
        columns = _flatten({k: v for k, v in empty_row.items() if k not in _LIST_KEYS})
        frame = pandas.DataFrame(columns=list(columns))
    frame.attrs["total"] = document["total"]
    return frame


def archive_players_frame(document, empty_row):
    """One row per player of `players --json`: "name", "nameAsSent", "rating", then the sums of
    `summary --json` with nested keys joined with dots."""
    return _page_frame(document, "players", empty_row)


def archive_matches_frame(document, empty_row):
    """One row per match of `matches --json`, its keys as the columns."""
    return _page_frame(document, "matches", empty_row)


TRACK_COLUMNS = ["time", "client", "slot", "name", "team", "x", "y", "z", "yaw", "pitch", "dead",
                 "weapon"]
_TRACK_TYPES = {"time": "<i4", "client": "u1", "slot": "u1", "team": "u1", "x": "<f4",
                "y": "<f4", "z": "<f4", "yaw": "<f4", "pitch": "<f4", "dead": "u1",
                "weapon": "u1"}


def track_frame(self):
    """One row per sample of the track, the columns of `kettlewick-stats track`: time (the
    snapshot's server time in milliseconds; rows come in the order the snapshots arrived,
    which a server that restarts its clock makes go back), client, slot, name (his name
    then, colour codes removed), team (1 or 2, 0 before he had one), x, y, z, yaw, pitch
    (float32, exactly the floats the demo carries), dead (1 or 0) and weapon. Also
    "snapshot", the index of the sample's snapshot. A player not sent in a snapshot has no
    row there. ValueError when the demo was played without track=True."""
    if not self.has_track:
        raise ValueError("the demo was played without track=True")
    pandas = _pandas()
    import numpy

    columns = self._track_columns()
    data = {}
    for name in TRACK_COLUMNS:
        if name == "name":
            entries = numpy.array([entry[2] for entry in columns["names"]] + [""], dtype=object)
            codes = numpy.frombuffer(columns["name_entry"], dtype="<i4")
            data[name] = entries[codes]  # -1, no entry, is the "" at the end
        else:
            data[name] = numpy.frombuffer(columns[name], dtype=_TRACK_TYPES[name]).copy()
    first = numpy.frombuffer(columns["first_sample"], dtype="<u4").astype("int64")
    counts = numpy.diff(numpy.append(first, len(data["time"])))
    data["snapshot"] = numpy.repeat(numpy.arange(len(first), dtype="uint32"), counts)
    return pandas.DataFrame(data)
