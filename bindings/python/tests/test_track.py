"""The track in Python: track_frame() holds the rows `kettlewick-stats track` prints, the
same floats bit for bit, for demos that play and up to the error of those that do not."""

import csv
import io

import numpy
import pytest

import kettlewick
from conftest import run_stats


def native_rows(path):
    text = run_stats("track", str(path)).decode("utf-8", errors="replace")
    return list(csv.DictReader(io.StringIO(text, newline="")))


def assert_frame_is_the_csv(frame, rows):
    assert list(frame.columns[:12]) == ["time", "client", "slot", "name", "team", "x", "y", "z",
                                        "yaw", "pitch", "dead", "weapon"]
    assert len(frame) == len(rows) > 0
    for name in ("time", "client", "slot", "team", "dead", "weapon"):
        assert frame[name].tolist() == [int(row[name]) for row in rows], name
    for name in ("x", "y", "z", "yaw", "pitch"):
        assert frame[name].dtype == numpy.float32
        expected = numpy.array([float(row[name]) for row in rows], dtype=numpy.float32)
        assert numpy.array_equal(frame[name].to_numpy(), expected), name
    # The CSV guards a name that a spreadsheet would run as a formula.
    assert frame["name"].tolist() == [row["name"].removeprefix("'") for row in rows]


def test_track_frame_is_what_the_command_prints(demos):
    for path in demos.played[:2]:
        match = kettlewick.play(path, track=True)
        assert match.has_track
        frame = match.track_frame()
        assert_frame_is_the_csv(frame, native_rows(path))
        # The same from bytes, and the snapshot index counts the snapshots in order.
        with open(path, "rb") as demo:
            again = kettlewick.play(demo.read(), track=True).track_frame()
        assert again.equals(frame)
        assert frame["snapshot"].is_monotonic_increasing
        assert frame.groupby("snapshot")["time"].nunique().max() == 1


def test_a_damaged_demo_carries_its_track_up_to_the_error(demos):
    with pytest.raises(kettlewick.DemoError) as failure:
        kettlewick.play(demos.damaged, track=True)
    assert_frame_is_the_csv(failure.value.track_frame(), native_rows(demos.damaged))
    with pytest.raises(kettlewick.DemoError) as untracked:
        kettlewick.play(demos.damaged)
    with pytest.raises(ValueError):
        untracked.value.track_frame()


def test_no_track_unless_asked(demos):
    match = kettlewick.play(demos.played[0])
    assert not match.has_track
    with pytest.raises(ValueError):
        match.track_frame()
