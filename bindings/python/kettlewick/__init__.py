"""Combat statistics of recorded demos: the kettlewick replay engine for Python.

play() replays one demo and returns a Match: every player's damage by situation,
accuracy, kills and deaths (and the event log when asked for), with to_dict() giving the
document `kettlewick-stats json` prints. summary() totals every player over many demos,
merge() adds summaries up, and kettlewick.dask.summary() does the same on a Dask cluster.
Archive answers from the archive of `kettlewick-stats index` without playing demos again.
The frames (Match.players_frame() and the others) need pandas, imported only then.

Every demo plays in a replay context of its own, with the GIL released: threads play
demos at once. A damaged or hostile demo gives DemoError, never a crash, a hang or a
partial result.
"""

import datetime
import json
import os
import re

from . import _frames
from ._kettlewick import (
    ArchiveError,
    CLIENT_LEFT,
    HIT_BACK_SIDE,
    HIT_CROSSFIRE,
    HIT_ONE_ON_ONE,
    HIT_ONE_VS_TWO,
    HIT_TWO_VS_ONE,
    HIT_UNDER_FIRE,
    VERSION,
    WORLD,
    Accuracy,
    AccuracyWindow,
    DamageBySituation,
    DamagePair,
    Hit,
    Match,
    MeansOfDeathFigures,
    Obituary,
    Player,
    Position,
    ServerTimeSpan,
    Summary,
    WeaponFigures,
    means_of_death_name,
    replay_context_size,
    weapon_name,
)
from . import _kettlewick

__version__ = VERSION

__all__ = [
    "Archive", "ArchiveError", "CLIENT_LEFT", "HIT_BACK_SIDE", "HIT_CROSSFIRE",
    "HIT_ONE_ON_ONE", "HIT_ONE_VS_TWO",
    "HIT_TWO_VS_ONE", "HIT_UNDER_FIRE", "VERSION", "WORLD", "Accuracy", "AccuracyWindow",
    "DamageBySituation", "DamagePair", "DemoError", "Hit", "Match", "MeansOfDeathFigures",
    "Obituary", "Player", "Position", "ServerTimeSpan", "Summary", "WeaponFigures",
    "collect_demo_paths", "means_of_death_name", "merge", "play", "replay_context_size",
    "summary", "weapon_name",
]

# What the document's "file" says for a demo not read from a path.
BYTES_NAME = "<bytes>"
STREAM_NAME = "<stream>"


class DemoError(Exception):
    """A demo that did not play to its end.

    str(error) is the engine's message, as `kettlewick-stats` prints it (without the final
    newline). `file` is the demo's name as in Match.file, `notices` the lines playback
    printed before it stopped (which modification it detected), and `document` the whole
    error document of `kettlewick-stats json`. For a demo played with track=True,
    track_frame() gives the track up to the error (`kettlewick-stats track` prints the
    same rows); it raises ValueError otherwise.
    """

    def __init__(self, message, file=None, notices=(), document=None, match=None):
        super().__init__(message)
        self.message = message
        self.file = file
        self.notices = list(notices)
        self.document = document
        self._match = match

    def track_frame(self):
        if self._match is None:
            raise ValueError("the demo was played without track=True")
        return self._match.track_frame()


def _path_bytes(path):
    # Paths go to the engine as the file system's bytes, so any name plays.
    return os.fsencode(path)


def play(source, events=False, track=False):
    """Plays one demo and returns its Match; raises DemoError when it does not play.

    source is one of:
      - a path (str or os.PathLike): played as `kettlewick-stats json` plays it, streamed
        block by block, with the same messages; Match.file (the
        document's "file") is the path as given, like `kettlewick-stats json PATH`;
      - bytes, bytearray or memoryview (any contiguous buffer of bytes): Match.file is
        "<bytes>";
      - a binary file object (anything with read() giving bytes): read from its current
        position to its end, never closed; Match.file is its `name` when that is a str or
        a path (so open(path, "rb") gives the same document as the path), else "<stream>".

    events=True keeps the event log: every counted obituary and every attributed hit
    (Match.obituaries, Match.hits, to_dict()["events"] as `kettlewick-stats json
    --events`). Without it playback allocates nothing beyond its replay context.

    track=True keeps the track: where every player was, where he looked, what he held and
    whether he was alive, in every snapshot (Match.track_frame(), the rows of
    `kettlewick-stats track`); a DemoError then carries the track up to the error.

    The GIL is released while the demo plays, so threads play demos in parallel; each
    thread keeps one replay context (about replay_context_size() bytes) for reuse.
    A file that cannot be read, a damaged demo, or one of a modification the engine does
    not play (only etpro, jaymod, silent and etpub play to the end) raises DemoError with
    the engine's message.
    """
    if isinstance(source, (str, os.PathLike)):
        played = _kettlewick._play_file(_path_bytes(source), bool(events), bool(track))
    elif isinstance(source, (bytes, bytearray, memoryview)):
        played = _kettlewick._play_memory(source, BYTES_NAME, bool(events), bool(track))
    elif hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("play() needs a file object opened in binary mode")
        name = getattr(source, "name", None)
        name = os.fsdecode(name) if isinstance(name, (str, bytes, os.PathLike)) else STREAM_NAME
        played = _kettlewick._play_memory(data, name, bool(events), bool(track))
    else:
        raise TypeError(
            "play() takes a path, bytes or a binary file object, not %s" % type(source).__name__)
    if not played.ok:
        document = played.to_dict()
        raise DemoError(played.error, played.file, document.get("notices", ()), document,
                        played if played.has_track else None)
    return played


def collect_demo_paths(paths):
    """The demos the arguments name, as `kettlewick-stats summary` finds them.

    A directory is searched recursively for demo files: names ending in ".dem", or ".dm_"
    and digits (".dm_84"), in any case; links to directories are not followed. Anything
    else is taken as a demo as it is. Returns (demos, failures): the demos sorted byte by
    byte without duplicates, and (directory, message) for directories that could not be
    read.
    """
    demos, failures = _kettlewick.collect_demo_paths([_path_bytes(p) for p in _as_list(paths)])
    return [os.fsdecode(demo) for demo in demos], failures


def _as_list(paths):
    if isinstance(paths, (str, bytes, os.PathLike)):
        return [paths]
    return list(paths)


def summary(paths, jobs=None):
    """Totals per player over every demo named and every demo under the directories named.

    The same totals as `kettlewick-stats summary --json PATH...`: demos are found as
    collect_demo_paths() finds them and played on `jobs` threads (default: every core).
    A demo that does not play is listed in Summary.failures with its message and the
    others are still counted. A path that does not exist raises FileNotFoundError, as
    the program refuses it.

    A player across demos is his name with colour codes (^1) and unprintable characters
    removed: two people of the same name are one player, one person under two names two.
    """
    paths = _as_list(paths)
    for path in paths:
        if not os.path.exists(path):
            raise FileNotFoundError(2, "No such file or directory", os.fsdecode(path))
    if jobs is None:
        jobs = _kettlewick._default_jobs()
    if not 1 <= int(jobs) <= 1024:
        raise ValueError("jobs must be 1 to 1024")
    demos, failures = collect_demo_paths(paths)
    played = _kettlewick._summarize_files([_path_bytes(d) for d in demos], int(jobs))
    return _kettlewick.merge([_kettlewick._failures_summary(failures), played])


def merge(summaries):
    """Adds summaries up (from summary(), Summary.from_json() or any machine), like
    `kettlewick-stats merge`. Sums are integers, so any order gives the same total."""
    return _kettlewick.merge(list(summaries))


_TEXT_FILTERS = ("map", "server", "mod", "with_")


def _archive_filters(filters):
    """The native filters of keyword arguments: since/until a day (UTC) as "YYYY-MM-DD" or
    a date, map/server/mod/with_ text, all_recordings a flag."""
    filters = dict(filters)
    if "with" in filters:
        # `with` is a keyword of Python: with_=... or **{"with": ...} say the same.
        if "with_" in filters:
            raise TypeError("give with or with_, not both")
        filters["with_"] = filters.pop("with")
    unknown = sorted(set(filters) - {"since", "until", "all_recordings", *_TEXT_FILTERS})
    if unknown:
        raise TypeError("unknown filter: " + ", ".join(unknown))
    for key in ("since", "until"):
        value = filters.get(key)
        if isinstance(value, datetime.datetime) and value.tzinfo is not None:
            value = value.astimezone(datetime.timezone.utc)  # days are UTC days
        if isinstance(value, datetime.date):
            filters[key] = "%04d-%02d-%02d" % (value.year, value.month, value.day)
        elif value is not None and not isinstance(value, str):
            raise TypeError("%s must be a date or 'YYYY-MM-DD', not %s"
                            % (key, type(value).__name__))
    for key in _TEXT_FILTERS:
        if filters.get(key) is not None and not isinstance(filters[key], str):
            raise TypeError("%s must be a str, not %s" % (key.rstrip("_"),
                                                         type(filters[key]).__name__))
    filters["all_recordings"] = bool(filters.get("all_recordings", False))
    return _kettlewick._Filters(**filters)


class Archive:
    """The archive of `kettlewick-stats index` (a SQLite file or a PostgreSQL database),
    through the program's own store and writers: every answer is the document of the
    matching `--db ... --json` command.

    Archive(path, lock_timeout=60) opens nothing yet. path is a file, or a PostgreSQL
    connection URI ("postgresql://user@host:5432/kettlewick", or "postgresql://" alone to
    take the PG* environment variables, as libpq does); keep its password in ~/.pgpass
    rather than in the URI. Messages never show a password. The queries open the file for
    reading when first asked (so a read-only file answers them; a missing one or one that
    is not an archive raises ArchiveError then); index() opens it for writing, making it
    when missing, and that connection answers the queries after it. lock_timeout is how
    many seconds index() waits for another writer's lock. close() (or leaving a `with`
    block) closes the file; the next call opens it again.

    Filters, as keyword arguments of every query (the program's options):
      since, until: matches played on or after / on or before a day (inclusive, UTC),
        "YYYY-MM-DD" or a datetime.date (an aware datetime counts by its UTC day);
        ValueError for a day that is none;
      map, server (a part of the host name), mod ("etpro" or "etpro 3.1.0"), with_ (or
        **{"with": name}: a player who played in it, aliases applied);
      all_recordings: count every recording of a match, not only the longest.

    A failure of the archive (not a database, locked, of a newer schema) raises
    ArchiveError with the program's message. Calls run with the GIL released and one at a
    time per Archive object.
    """

    def __init__(self, path, lock_timeout=60):
        self.path = os.fsdecode(path)
        self._lock_timeout = int(lock_timeout)
        self._native = _kettlewick._Archive(_path_bytes(path), self._lock_timeout)

    def index(self, paths, jobs=None, force=False, timezone=None, client=None,
              partition_size=16, ship_bytes=False):
        """Plays what is new among the demos at `paths` (files and folders, found as
        collect_demo_paths() finds them) and stores it, as `kettlewick-stats index` does.

        client: a dask.distributed Client to play the demos on its cluster (see
        kettlewick.dask.index(), which this calls): only for a PostgreSQL archive, which
        every worker writes to at once; ValueError for a file. jobs is then the threads
        of each task (default 1), partition_size the demos per task, and ship_bytes whether
        the client reads the demos and sends their bytes (True) or the workers read them
        from the same paths on shared storage (False).

        jobs: demos played at once (default: every core); force: play every demo again;
        timezone: of dates at the start of file names ("2026-03-01-203344-x.dm_84"),
        default this machine's zone, ValueError for a zone the system does not know.
        Returns the command's figures: {"demos": paths looked at, "new": matches stored,
        "failed": demos that did not play, "known": paths skipped as already stored,
        "replayed": matches of older figures played again, "recordings": matches found to
        be another recording of a stored one, "failures": [{"file", "error"}] sorted}.
        A demo that fails is listed and stored with its message, never raised. Ctrl-C
        (KeyboardInterrupt) stops it after storing the demos already played; index again
        to go on.
        """
        if client is not None:
            from . import dask as _dask  # needs Dask's distributed scheduler

            return _dask.index(self, paths, client=client, partition_size=partition_size,
                               ship_bytes=ship_bytes, jobs=jobs, force=force,
                               timezone=timezone)
        return self._native.index([_path_bytes(p) for p in _as_list(paths)], _jobs(jobs),
                                  bool(force), timezone or "")

    def index_bytes(self, demos, jobs=None, force=False, timezone=None):
        """Plays and stores demos given as bytes, as index() does files: demos is a list of
        (name, data, mtime_ms): name stands for the demo as its path would (and is stored
        as such), data any contiguous buffer of its bytes, mtime_ms when its file was last
        written (milliseconds since 1970) or None. The date played is the one at the start
        of the name's file part, else mtime_ms, else now. Known bytes only add the name.
        Returns the same dict as index(), "demos" counting the demos given.
        """
        entries = []
        for name, data, mtime_ms in demos:
            entries.append((_path_bytes(name), data, None if mtime_ms is None else int(mtime_ms)))
        return self._native.index_demos(entries, _jobs(jobs), bool(force), timezone or "")

    @property
    def is_postgres(self):
        """Whether the archive is a PostgreSQL database (its path a connection URI)."""
        return _kettlewick._is_postgres_uri(_path_bytes(self.path))

    def summary(self, **filters):
        """The Summary of the matches of the filters: to_dict() is `kettlewick-stats
        summary --db PATH --json` with the same options, one recording per match."""
        return self._native.summarize(_archive_filters(filters))

    def players_frame(self, min_demos=1, sort="name", ascending=False, limit=None, offset=0,
                      **filters):
        """The leaderboard of `kettlewick-stats players --json` as a pandas DataFrame: one
        row per player, the columns "name", "nameAsSent" and the sums of `summary --json`
        (nested keys joined with dots, "accuracy.overall.shots"; the weapon lists left
        out).

        min_demos: players with so many matches only; sort: a word of the program's
        --sort ("name", "kills", "accuracy", ...; ValueError for another), a figure
        highest first (lowest with ascending=True), names always A-Z; limit/offset cut a
        page, attrs["total"] counting the players of every page.
        """
        document = json.loads(self._native.players_json(
            _archive_filters(filters), int(min_demos), str(sort), bool(ascending),
            None if limit is None else int(limit), int(offset)))
        return _frames.archive_players_frame(document,
                                             json.loads(_kettlewick._leader_row_json()))

    def ratings_frame(self, history=False, **filters):
        """The ratings of `kettlewick-stats ratings --json` as a pandas DataFrame, highest
        first: one row per player ("name", "mu", "sigma", "rating" = mu - 3 sigma,
        "matches", "lastPlayedAt", "lastMatch", "lastChange"). history=True: one row per
        player and rated match, in the order rated ("hash", "date", "name", "score",
        "rank", "muBefore", "sigmaBefore", "mu", "sigma"). The filters as in players_frame();
        docs/ratings.md says how the matches are rated."""
        import pandas

        document = json.loads(self._native.ratings_json(_archive_filters(filters), bool(history)))
        if history:
            rows = [dict({"hash": m["hash"], "date": m["date"]}, **p)
                    for m in document["matches"] for p in m["players"]]
            columns = ["hash", "date", "name", "score", "rank", "muBefore", "sigmaBefore", "mu",
                       "sigma"]
        else:
            rows = document["players"]
            columns = ["name", "mu", "sigma", "rating", "matches", "lastPlayedAt", "lastMatch",
                       "lastChange"]
        return pandas.DataFrame(rows, columns=columns)

    def matches_frame(self, stale=False, limit=None, offset=0, **filters):
        """The matches of `kettlewick-stats matches --json` as a pandas DataFrame, latest
        first: one row per match, its keys as columns ("hash", "date", "map", "outcome",
        "players", "kills", "file", ...). stale=True: only matches of older figures whose
        demo is at no known path; limit/offset and attrs["total"] as in players_frame()."""
        document = json.loads(self._native.matches_json(
            _archive_filters(filters), bool(stale), None if limit is None else int(limit),
            int(offset)))
        return _frames.archive_matches_frame(document,
                                             json.loads(_kettlewick._match_row_json()))

    def player(self, name, **filters):
        """A player's profile, the document of `kettlewick-stats player NAME --json` as
        json.loads gives it. KeyError when no match of the filters has the player."""
        text = self._native.player_json(str(name), _archive_filters(filters))
        if text is None:
            raise KeyError(name)
        return json.loads(text)

    def close(self):
        """Closes the file; the next call opens it again."""
        self._native.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __repr__(self):
        return "<kettlewick.Archive %r>" % _without_password(self.path)


def _jobs(jobs):
    if jobs is None:
        return None
    jobs = int(jobs)
    if not 1 <= jobs <= 1024:
        raise ValueError("jobs must be 1 to 1024")
    return jobs


def _without_password(location):
    """A connection URI with its password (in the user part or as ?password=) replaced by
    "***", so that a printed Archive never shows it; a file path as it is."""
    if not _kettlewick._is_postgres_uri(_path_bytes(location)):
        return location
    scheme, _, rest = location.partition("://")
    end = len(rest)
    for mark in "/?":
        if mark in rest:
            end = min(end, rest.index(mark))
    authority, tail = rest[:end], rest[end:]
    if "@" in authority:
        user, _, hosts = authority.rpartition("@")
        if ":" in user:
            user = user.split(":", 1)[0] + ":***"
        authority = user + "@" + hosts
    tail = re.sub(r"([?&]password=)[^&]*", r"\1***", tail)
    return scheme + "://" + authority + tail



def _match_to_dict(self):
    """The document of `kettlewick-stats json` for this demo (`json --events` when it was
    played with events=True), as json.loads gives it: key for key the same."""
    import json

    return json.loads(self.to_json())


def _summary_to_dict(self):
    """The document of `kettlewick-stats summary --json`, as json.loads gives it."""
    import json

    return json.loads(self.to_json())


def _summary_repr(self):
    return "<kettlewick.Summary demos_played=%d failures=%d players=%d>" % (
        self.demos_played, len(self.failures), len(self.player_names))


def _match_repr(self):
    if not self.ok:
        return "<kettlewick.Match %r error>" % self.file
    return "<kettlewick.Match %r %s players=%d>" % (self.file, self.modification,
                                                    len(self.players))


Match.to_dict = _match_to_dict
Match.players_frame = _frames.players_frame
Match.weapons_frame = _frames.weapons_frame
Match.events_frame = _frames.events_frame
Match.track_frame = _frames.track_frame
Match.__repr__ = _match_repr
Summary.to_dict = _summary_to_dict
Summary.frame = _frames.summary_frame
Summary.weapons_frame = _frames.summary_weapons_frame
Summary.__repr__ = _summary_repr

Match.__doc__ = """One played demo: what the engine's public header calls a Match.

Attributes: file (the name play() gave it), modification ("etpro", "jaymod", "silent",
"etpub"), server (host name without colour codes), gamename and mod_version (the "Mod:"
line), map (the map's name as sent, "" when absent), server_id (sv_serverid of the system
info as first received, the server's number for the map load; None when absent or not a
number), server_time_span (first and last: the server times of the first and the last
valid snapshot, in milliseconds; None without snapshots), notices (the lines playback
printed before the report, each with its newline), players (every record seen in a team,
by slot), has_event_log, obituaries and hits (in the order they were counted; empty
without events=True), has_track (whether it was played with track=True).

to_dict() is the document of `kettlewick-stats json`; to_json(indent=-1) its text;
report() the report the kettlewick program prints; players_frame(), weapons_frame(),
events_frame() and track_frame() pandas DataFrames.
"""

Summary.__doc__ = """Totals per player across many demos, as whole sums only (counts,
damage, firing time in whole milliseconds): summaries of parts of a set of demos, made on
any machine, merge into exactly the summary of the whole set.

demos_played, failures ((file, message), sorted), player_names (byte order); to_dict() /
to_json() the document of `kettlewick-stats summary --json`, from_json() reads it back;
to_csv(), to_table(), to_weapons_csv() and to_weapons_table() the program's other forms
(`summary --csv`, the table, with `--weapons`); frame() and weapons_frame() pandas
DataFrames, one row per player and one per player and weapon. Summaries
pickle (as their JSON), so they travel between processes.
"""

ArchiveError.__doc__ = """A failure of an Archive's file (it cannot be opened, is not an
archive, is locked, is of a newer schema, refuses a write): str() is the one-line message
`kettlewick-stats` prints for it. A subclass of RuntimeError."""
