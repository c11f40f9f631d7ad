# Type stubs of the package kettlewick (the extension module and its Python layer).
import datetime
import os
from typing import Any, BinaryIO, Iterable, Optional, Sequence, TypedDict, Union

import pandas

VERSION: str
__version__: str
CLIENT_LEFT: int  # Player.client_num of a player who has left the match
WORLD: int  # Obituary.attacker_slot standing for the world
HIT_ONE_ON_ONE: int  # Hit.situations bits, from the shooter's side
HIT_BACK_SIDE: int
HIT_CROSSFIRE: int
HIT_TWO_VS_ONE: int  # another player had hit the target too
HIT_ONE_VS_TWO: int  # another player had hit the shooter
HIT_UNDER_FIRE: int
BYTES_NAME: str  # Match.file of a demo played from bytes: "<bytes>"
STREAM_NAME: str  # of a file object without a usable name: "<stream>"

Source = Union[str, os.PathLike, bytes, bytearray, memoryview, BinaryIO]

class DemoError(Exception):
    """A demo that did not play to its end; str() is the engine's message."""
    message: str
    file: Optional[str]
    notices: list[str]
    document: Optional[dict[str, Any]]
    def track_frame(self) -> pandas.DataFrame: ...

class DamagePair:
    given: int
    received: int

class DamageBySituation:
    """Every hit through the damage model is in total and in exactly one of one_on_one,
    back_side and crossfire; two_vs_one and one_vs_two split crossfire by who was
    outnumbered (a hit may be in both); under_fire is independent of the others."""
    one_on_one: DamagePair
    back_side: DamagePair
    crossfire: DamagePair
    two_vs_one: DamagePair
    one_vs_two: DamagePair
    total: DamagePair
    under_fire: DamagePair

class AccuracyWindow:
    shots: int
    hits: int
    headshots: int
    active_time_ms: float
    damage: int

class Accuracy:
    overall: AccuracyWindow  # every impact of the player's bullets
    one_on_one: AccuracyWindow  # impacts within 999 ms of his last one-on-one hit
    under_fire: AccuracyWindow  # impacts within 999 ms of his last hit while under fire

class WeaponFigures:
    """One weapon's part of Accuracy.overall; the rows add up to it exactly (active time
    up to single-precision rounding)."""
    weapon: int  # the game's number, 0..511
    window: AccuracyWindow
    name: str  # "MP40"; "weapon N" for a number not named
    key: str  # "mp40"; "weapon_N"

class MeansOfDeathFigures:
    """Counted obituaries of one means of death; the rows add up to the player's."""
    means_of_death: int  # the game's number, 0..64
    kills: int
    deaths: int
    selfkills: int
    name: str
    key: str

class Player:
    slot: int  # record number 0..255: the report's "id"
    client_num: int  # 0..63 while connected at the end, else CLIENT_LEFT
    name: str  # colour codes and unprintable bytes removed
    name_as_sent: str  # colour codes kept
    team: int  # 1 or 2
    damage: DamageBySituation
    accuracy: Accuracy
    kills: int
    deaths: int
    selfkills: int
    # Milliseconds in team 1 or 2 while connected; None for a match kept from before it
    # was counted.
    time_in_play_ms: Optional[int]
    weapons: list[WeaponFigures]  # every weapon with a shot, by number
    means_of_death: list[MeansOfDeathFigures]  # every means with a count, by number

class Position:
    x: float
    y: float
    z: float

class Obituary:
    server_time: int  # milliseconds, from the snapshot that carried it
    attacker_slot: int  # WORLD for the world
    victim_slot: int
    means_of_death: int
    attacker_position: Optional[Position]
    victim_position: Optional[Position]

class Hit:
    server_time: int
    shooter_slot: int
    target_slot: int
    damage: int
    situations: int  # HIT_... bits
    headshot: bool
    team_hit: bool
    corpse_hit: bool

class ServerTimeSpan:
    """Server time the recording covers, in milliseconds: that of the first and of the last
    valid snapshot, in the order they arrived."""
    first: int
    last: int

class Match:
    file: str
    ok: bool
    error: Optional[str]
    modification: str  # "etpro", "jaymod", "silent" or "etpub"
    server: str
    gamename: str
    mod_version: str
    map: str  # mapname of the server info as sent; "" when absent
    # sv_serverid of the system info as first received (the server's number for the map
    # load); None when absent or not a decimal number within 32 bits.
    server_id: Optional[int]
    server_time_span: Optional[ServerTimeSpan]  # None when no valid snapshot was seen
    notices: str
    players: list[Player]
    has_event_log: bool
    obituaries: list[Obituary]
    hits: list[Hit]
    has_track: bool
    def to_dict(self) -> dict[str, Any]: ...
    def to_json(self, indent: int = -1) -> str: ...
    def report(self) -> str: ...
    def players_frame(self) -> pandas.DataFrame: ...
    def weapons_frame(self) -> pandas.DataFrame: ...
    def events_frame(self) -> pandas.DataFrame: ...
    # time, client, slot, name, team, x, y, z, yaw, pitch, dead, weapon, snapshot
    def track_frame(self) -> pandas.DataFrame: ...

class Summary:
    demos_played: int
    failures: list[tuple[str, str]]
    player_names: list[str]
    def __init__(self) -> None: ...
    def to_dict(self) -> dict[str, Any]: ...
    def to_json(self, indent: int = -1) -> str: ...
    @staticmethod
    def from_json(text: str) -> Summary: ...
    def to_csv(self) -> str: ...
    def to_table(self) -> str: ...
    def to_weapons_csv(self) -> str: ...
    def to_weapons_table(self) -> str: ...
    def frame(self) -> pandas.DataFrame: ...
    def weapons_frame(self) -> pandas.DataFrame: ...

def play(source: Source, events: bool = False, track: bool = False) -> Match: ...
def summary(paths: Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]],
            jobs: Optional[int] = None) -> Summary: ...
def merge(summaries: Iterable[Summary]) -> Summary: ...
def collect_demo_paths(
        paths: Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]]
) -> tuple[list[str], list[tuple[str, str]]]: ...
def weapon_name(weapon: int) -> tuple[str, str]: ...
def means_of_death_name(means_of_death: int) -> tuple[str, str]: ...
def replay_context_size() -> int: ...

class ArchiveError(RuntimeError):
    """A failure of an Archive's file (cannot be opened, not an archive, locked, of a newer
    schema, a write refused); str() is the message kettlewick-stats prints for it."""

Day = Union[str, datetime.date]  # "YYYY-MM-DD" (UTC) or a date; aware datetimes by UTC day
Paths = Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]]
DemoBytes = Union[bytes, bytearray, memoryview]

class IndexFailure(TypedDict):
    file: str
    error: str

class IndexReport(TypedDict):
    """What Archive.index() returns: the figures `kettlewick-stats index` prints."""
    demos: int  # paths looked at
    new: int  # matches stored
    failed: int  # demos that did not play in this run
    known: int  # paths skipped unread, or whose bytes were already stored
    replayed: int  # matches of an older figures version played again
    recordings: int  # matches found to be another recording of a stored one
    failures: list[IndexFailure]  # sorted by file

class Archive:
    """The archive of `kettlewick-stats index`, through the program's own store and
    writers: each answer equals the program's `--db PATH --json` document.

    Nothing is opened by the constructor: queries open the file read-only when first
    asked (a read-only file answers them), index() opens it for writing (making it when
    missing) and that connection answers later queries. Filters (keyword arguments of
    every query): since/until (inclusive UTC days; ValueError for a day that is none),
    map, server, mod, with_ (or **{"with": name}), all_recordings. Failures of the file
    raise ArchiveError. Calls release the GIL and run one at a time per object."""
    path: str  # the file, or the PostgreSQL connection URI, as given
    def __init__(self, path: Union[str, os.PathLike], lock_timeout: int = 60) -> None: ...
    def index(self, paths: Paths, jobs: Optional[int] = None, force: bool = False,
              timezone: Optional[str] = None, client: Optional[Any] = None,
              partition_size: int = 16, ship_bytes: bool = False) -> IndexReport:
        """Plays and stores what is new, as `kettlewick-stats index`; demos that fail are
        listed in "failures" (and stored), never raised. ValueError for an unknown
        timezone or jobs outside 1..1024. KeyboardInterrupt stops it after storing the
        demos already played. With a dask.distributed client: kettlewick.dask.index() on
        its cluster (a PostgreSQL archive only)."""
    def index_bytes(self, demos: Iterable[tuple[Union[str, os.PathLike], DemoBytes,
                                                Optional[int]]],
                    jobs: Optional[int] = None, force: bool = False,
                    timezone: Optional[str] = None) -> IndexReport:
        """Stores demos given as (name, bytes, mtime_ms or None), the name standing for its
        path; the date from the name, else mtime_ms, else now."""
    @property
    def is_postgres(self) -> bool: ...
    def summary(self, *, since: Optional[Day] = None, until: Optional[Day] = None,
                map: Optional[str] = None, server: Optional[str] = None,
                mod: Optional[str] = None, with_: Optional[str] = None,
                all_recordings: bool = False, **with_keyword: str) -> Summary:
        """to_dict() equals `kettlewick-stats summary --db PATH --json` with the filters."""
    def players_frame(self, min_demos: int = 1, sort: str = "name", ascending: bool = False,
                      limit: Optional[int] = None, offset: int = 0, *,
                      since: Optional[Day] = None, until: Optional[Day] = None,
                      map: Optional[str] = None, server: Optional[str] = None,
                      mod: Optional[str] = None, with_: Optional[str] = None,
                      all_recordings: bool = False, **with_keyword: str) -> pandas.DataFrame:
        """`players --json` as one row per player: "name", "nameAsSent" and the summary's
        sums with nested keys joined by dots; sorted as `--sort` (figures highest first
        unless ascending, names A-Z); attrs["total"] counts every page's players."""
    def ratings_frame(self, history: bool = False, *, since: Optional[Day] = None,
                      until: Optional[Day] = None, map: Optional[str] = None,
                      server: Optional[str] = None, mod: Optional[str] = None,
                      with_: Optional[str] = None, all_recordings: bool = False,
                      **with_keyword: str) -> pandas.DataFrame: ...
    def matches_frame(self, stale: bool = False, limit: Optional[int] = None, offset: int = 0,
                      *, since: Optional[Day] = None, until: Optional[Day] = None,
                      map: Optional[str] = None, server: Optional[str] = None,
                      mod: Optional[str] = None, with_: Optional[str] = None,
                      all_recordings: bool = False, **with_keyword: str) -> pandas.DataFrame:
        """`matches --json` as one row per match (latest first), its keys as columns."""
    def player(self, name: str, *, since: Optional[Day] = None, until: Optional[Day] = None,
               map: Optional[str] = None, server: Optional[str] = None,
               mod: Optional[str] = None, with_: Optional[str] = None,
               all_recordings: bool = False, **with_keyword: str) -> dict[str, Any]:
        """`player NAME --json` as json.loads gives it; KeyError when no match of the
        filters has the player."""
    def close(self) -> None: ...
    def __enter__(self) -> Archive: ...
    def __exit__(self, *exception: Any) -> None: ...
