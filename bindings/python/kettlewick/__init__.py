"""Combat statistics of recorded demos: the kettlewick replay engine for Python.

play() replays one demo and returns a Match: every player's damage by situation,
accuracy, kills and deaths (and the event log when asked for), with to_dict() giving the
document `kettlewick-stats json` prints. summary() totals every player over many demos,
merge() adds summaries up, and kettlewick.dask.summary() does the same on a Dask cluster.
The frames (Match.players_frame() and the others) need pandas, imported only then.

Every demo plays in a replay context of its own, with the GIL released: threads play
demos at once. A damaged or hostile demo gives DemoError, never a crash, a hang or a
partial result.
"""

import os

from . import _frames
from ._kettlewick import (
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
    "CLIENT_LEFT", "HIT_BACK_SIDE", "HIT_CROSSFIRE", "HIT_ONE_ON_ONE", "HIT_ONE_VS_TWO",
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
    error document of `kettlewick-stats json`.
    """

    def __init__(self, message, file=None, notices=(), document=None):
        super().__init__(message)
        self.message = message
        self.file = file
        self.notices = list(notices)
        self.document = document


def _path_bytes(path):
    # Paths go to the engine as the file system's bytes, so any name plays.
    return os.fsencode(path)


def play(source, events=False):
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

    The GIL is released while the demo plays, so threads play demos in parallel; each
    thread keeps one replay context (about replay_context_size() bytes) for reuse.
    A file that cannot be read, a damaged demo, or one of a modification the engine does
    not play (only etpro, jaymod, silent and etpub play to the end) raises DemoError with
    the engine's message.
    """
    if isinstance(source, (str, os.PathLike)):
        played = _kettlewick._play_file(_path_bytes(source), bool(events))
    elif isinstance(source, (bytes, bytearray, memoryview)):
        played = _kettlewick._play_memory(source, BYTES_NAME, bool(events))
    elif hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("play() needs a file object opened in binary mode")
        name = getattr(source, "name", None)
        name = os.fsdecode(name) if isinstance(name, (str, bytes, os.PathLike)) else STREAM_NAME
        played = _kettlewick._play_memory(data, name, bool(events))
    else:
        raise TypeError(
            "play() takes a path, bytes or a binary file object, not %s" % type(source).__name__)
    if not played.ok:
        document = played.to_dict()
        raise DemoError(played.error, played.file, document.get("notices", ()), document)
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
without events=True).

to_dict() is the document of `kettlewick-stats json`; to_json(indent=-1) its text;
report() the report the kettlewick program prints; players_frame(), weapons_frame() and
events_frame() pandas DataFrames.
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
