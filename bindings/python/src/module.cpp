// kettlewick._kettlewick: the engine (kettlewick.h) and the writers for Python. Thin by
// design: it converts the engine's plain data, plays with the GIL released and hands
// every document to the writers, so Python sees the figures kettlewick-stats prints.
// The package kettlewick (kettlewick/__init__.py) is the public face of this module.

#include <kettlewick.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/run.h"
#include "text.h"
#include "batch/demo_paths.h"
#include "writers/match_json.h"
#include "writers/summary_format.h"

namespace py = pybind11;

namespace {

// What play() gives: the outcome and the name the document carries as "file".
struct PlayedDemo {
    // For PlayFile this is the path as given, for PlayMemory the caller's `name`. It is kept as
    // raw bytes: the "file" property passes it through Text, and MatchJson hands it to the writer
    // unchanged.
    std::string file;
    // Records what the caller asked for, not what the engine delivered (that is
    // match().hasEventLog). MatchJson passes it to the writer, so to_json() follows the request
    // made when the demo was played.
    bool withEvents = false;
    // Filled once, before PlayFile or PlayMemory returns; the bindings below only read it.
    kettlewick::Outcome outcome;

    // Does not look at outcome.ok(): for a demo that failed it gives whatever match the outcome
    // holds, so the Match properties stay readable and `ok` or `error` has to be asked separately.
    // The reference lives only as long as this PlayedDemo.
    const kettlewick::Match& match() const { return outcome.match; }
};

// One replay context per thread, reused from demo to demo as kettlewick-stats' workers
// do; the thread's own, so threads play at once.
kettlewick::Replayer& ThreadReplayer() {
    // Built on a thread's first call and destroyed when that thread ends, so the returned
    // reference must not be handed to another thread. PlayMemory and SummarizeMemory use it with
    // the GIL released; being per thread, it needs no lock.
    thread_local kettlewick::Replayer replayer;
    return replayer;
}

// The one place where the Python flags become engine options for demos played from memory.
// SummarizeMemory leaves `track` at its default, because a summary takes no position samples.
// PlayFile does not come through here: it sets the same two flags in its BatchOptions.
kettlewick::Options EngineOptions(bool events, bool track = false) {
    kettlewick::Options options;
    options.eventLog = events;
    options.track = track;
    return options;
}

// The engine reports every failure in the outcome; anything thrown (memory) becomes one
// too, as in kettlewick-stats.
template <typename Play>
kettlewick::Outcome Guarded(Play&& play) {
    // Without this, an exception in one demo would leave SummarizeMemory's loop and lose the sums
    // of the demos before it. Only types derived from std::exception are turned into an outcome;
    // anything else still propagates.
    try {
        return play();
    } catch (const std::exception& exception) {
        // A fresh outcome, so nothing half filled by the interrupted play is returned: apart from
        // the error text it holds the defaults.
        kettlewick::Outcome outcome;
        outcome.error = std::string(exception.what()) + "\n";
        return outcome;
    }
}

std::shared_ptr<PlayedDemo> PlayFile(const std::string& path, bool events, bool track) {
    auto played = std::make_shared<PlayedDemo>();
    played->file = path;
    played->withEvents = events;
    {
        // Lets other Python threads run during the play. Nothing in this block may touch a Python
        // object; path and played are plain C++ data. The block ends before the return, so the GIL
        // is held again when pybind11 wraps the result.
        py::gil_scoped_release released;
        // Through kettlewick-stats' own batch: the same opening, streaming and messages.
        kwstats::BatchOptions options{1, events, false, {}, track};
        // A batch of one path with one job, so the index given to the callback carries no
        // information and is ignored. The callback writes to `played` through a reference, which
        // is sound because PlayDemos is called and left within this block.
        kwstats::PlayDemos({path}, options, [&](size_t, kettlewick::Outcome&& outcome) {
            // Moved, since a match may carry a whole event log and track that would otherwise be
            // copied.
            played->outcome = std::move(outcome);
        });
    }
    return played;
}

std::shared_ptr<PlayedDemo> PlayMemory(const py::buffer& data, const std::string& name,
                                       bool events, bool track) {
    // The view keeps the object's memory in place (a bytearray cannot be resized while
    // it is exported) until it is released, with the GIL held, at the end.
    const py::buffer_info view = data.request();
    // The order of the tests matters: strides[0] exists only once ndim is known to be 1. Bytes
    // have item size 1 and stride 1 and pass; memoryview(data)[::2] has stride 2 and is refused,
    // as is an array of 4-byte integers. Past this point the engine can read view.size bytes
    // straight from view.ptr.
    if (view.ndim != 1 || view.itemsize != 1 || view.strides[0] != 1)
        throw py::type_error("the demo's bytes must be one contiguous run of bytes");
    auto played = std::make_shared<PlayedDemo>();
    played->file = name;
    played->withEvents = events;
    {
        // Begins only after the view has been requested and checked, which needs the GIL. `view`
        // is declared outside this block so that its destructor, which gives the buffer back to
        // Python, runs after the GIL has been taken again.
        py::gil_scoped_release released;
        // An exception inside the play becomes the outcome's error, so the caller gets a Match
        // whose `ok` is false, as it does from PlayFile, instead of a Python exception.
        played->outcome = Guarded([&] {
            return ThreadReplayer().PlayMemory(view.ptr, static_cast<size_t>(view.size), name,
                                               EngineOptions(events, track));
        });
    }
    return played;
}

// Copies the column into a new bytes object, so the result does not depend on the track
// afterwards. T must be a plain value type whose memory is its value: three int32_t give 12 bytes.
// The bytes do not name their type, so changing an element type in Track also changes what a
// reader must pass to numpy.frombuffer.
template <typename T>
py::bytes RawColumn(const std::vector<T>& column) {
    return py::bytes(reinterpret_cast<const char*>(column.data()), column.size() * sizeof(T));
}

// The track's columns as bytes in the machine's order (numpy.frombuffer reads them), with
// per sample the entry of `names` that holds its name then.
py::dict TrackColumns(const PlayedDemo& played) {
    const kettlewick::Track& track = played.match().track;
    // One entry per sample. It stays -1 for a sample whose slot has had no name up to its
    // snapshot.
    std::vector<int32_t> nameEntry(track.size(), -1);
    // The index in track.names of each slot's latest name, or -1 before the first. The 256 places
    // cover every value the uint8_t cast below can give, so a slot taken from `names` cannot index
    // outside.
    std::vector<int32_t> current(256, -1);
    // One cursor over track.names for the whole walk: it only moves forward, so names and
    // snapshots are each passed once. This relies on track.names being in ascending order of
    // snapshot.
    size_t entry = 0;
    std::vector<int32_t> time(track.size());
    for (size_t snapshot = 0; snapshot < track.snapshotTimes.size(); ++snapshot) {
        // Names are applied before the samples of the same snapshot, and `<=` makes a name count
        // from the very snapshot it arrived in. If slot 3 has entry 0 at snapshot 0 and entry 1 at
        // snapshot 5, its samples in snapshots 0 to 4 get 0 and those from 5 on get 1. Of two
        // entries for a slot in one snapshot, the later one wins.
        for (; entry < track.names.size() && track.names[entry].snapshot <= snapshot; ++entry)
            current[static_cast<uint8_t>(track.names[entry].slot)] = static_cast<int32_t>(entry);
        // A snapshot's samples end where the next one's begin; the last snapshot has no next and
        // runs to the end of the track. With first samples 0, 2, 2 and five samples, snapshot 0
        // has samples 0 and 1, snapshot 1 has none and snapshot 2 has samples 2 to 4.
        const size_t end = snapshot + 1 < track.snapshotTimes.size()
                               ? track.snapshotFirstSample[snapshot + 1]
                               : track.size();
        for (size_t i = track.snapshotFirstSample[snapshot]; i < end; ++i) {
            // Repeats the snapshot's time for each of its samples, so that `time` lines up with
            // the other columns per sample. Snapshot times 100, 150, 200 with the first samples 0,
            // 2, 2 give 100, 100, 200, 200, 200; the empty snapshot appears only in `times`.
            time[i] = track.snapshotTimes[snapshot];
            nameEntry[i] = current[track.slot[i]];
        }
    }
    // Must keep the order and length of track.names, because name_entry holds positions in it:
    // dropping or sorting entries here would attach samples to the wrong names.
    py::list names;
    for (const kettlewick::TrackName& name : track.names)
        names.append(py::make_tuple(name.snapshot, name.slot, kwpy::Text(name.name),
                                    kwpy::Text(name.nameAsSent)));
    // Two lengths are mixed in this dict: `times` and `first_sample` have one value per snapshot,
    // the other byte columns one per sample, and `names` one tuple per name entry.
    py::dict columns;
    columns["times"] = RawColumn(track.snapshotTimes);
    columns["first_sample"] = RawColumn(track.snapshotFirstSample);
    columns["time"] = RawColumn(time);
    columns["client"] = RawColumn(track.clientNum);
    columns["slot"] = RawColumn(track.slot);
    // A reader must test for -1 before using a value as an index: in Python, names[-1] would
    // quietly give the last name.
    columns["name_entry"] = RawColumn(nameEntry);
    columns["team"] = RawColumn(track.team);
    columns["x"] = RawColumn(track.x);
    columns["y"] = RawColumn(track.y);
    columns["z"] = RawColumn(track.z);
    columns["yaw"] = RawColumn(track.yaw);
    columns["pitch"] = RawColumn(track.pitch);
    columns["dead"] = RawColumn(track.dead);
    columns["weapon"] = RawColumn(track.weapon);
    columns["names"] = names;
    columns["complete"] = track.complete;
    return columns;
}

// The whole outcome goes to the writer, not just the match, so this can be called for a demo that
// failed as well.
std::string MatchJson(const PlayedDemo& played, int indent) {
    return kwstats::DumpJson(kwstats::MatchDocument(played.file, played.outcome, played.withEvents),
                             indent);
}

using kwpy::Text;

using FailureList = std::vector<std::pair<std::string, std::string>>;

// Keeps the order of the failures. It creates Python objects, so it must run with the GIL held;
// collect_demo_paths therefore calls it after its unlocked block.
py::list FailuresOf(const std::vector<kwstats::Failure>& failures) {
    py::list list;
    for (const kwstats::Failure& failure : failures)
        list.append(py::make_tuple(Text(failure.file), Text(failure.message)));
    return list;
}

// As `kettlewick-stats summary` after it has found the demos.
kwstats::Summary SummarizeFiles(const std::vector<std::string>& demos, unsigned jobs) {
    // The list of paths was converted to C++ strings before the call, so nothing here needs the
    // GIL. If SummarizeDemos throws, unwinding takes the GIL back before pybind11 turns the
    // exception into a Python one.
    py::gil_scoped_release released;
    // Event log and track are off, as in SummarizeMemory: the sums do not need them and they would
    // cost memory for each demo.
    return kwstats::SummarizeDemos(demos, {jobs, false, false, {}, false});
}

// The same for demos already in memory, named as their files, played one after another.
kwstats::Summary SummarizeMemory(const std::vector<std::pair<std::string, py::bytes>>& demos) {
    // Views into the bytes objects, without a copy. They stay valid because `demos` holds a
    // reference to each object and Python's bytes do not change. They are gathered first because
    // the loop below runs without the GIL and must not reach into Python objects.
    std::vector<std::string_view> bytes;
    for (const auto& demo : demos)
        bytes.push_back(std::string_view(PyBytes_AS_STRING(demo.second.ptr()),
                                         static_cast<size_t>(PyBytes_GET_SIZE(demo.second.ptr()))));
    kwstats::Summary summary;
    // Declared after `bytes` is filled and after `summary`, so the GIL is taken back before
    // anything declared earlier is destroyed.
    py::gil_scoped_release released;
    // Runs on the calling thread with its one replay context, so a second demo starts only when
    // the first has been added. views and names are matched by index: bytes[i] was made from
    // demos[i].
    for (size_t i = 0; i < demos.size(); ++i) {
        const kettlewick::Outcome outcome = Guarded([&] {
            return ThreadReplayer().PlayMemory(bytes[i].data(), bytes[i].size(), demos[i].first,
                                               EngineOptions(false));
        });
        kwstats::AddOutcome(summary, demos[i].first, outcome);
    }
    return summary;
}

// Serves both from_json() and unpickling. Text that is not JSON and JSON that SummaryFromJson
// rejects with an exception end in the same ValueError, carrying the exception's own message.
kwstats::Summary SummaryFromJsonText(const std::string& text) {
    try {
        return kwstats::SummaryFromJson(nlohmann::ordered_json::parse(text));
    } catch (const std::exception& exception) {
        throw py::value_error(exception.what());
    }
}

// This text is also the pickled state of a Summary, written with indent -1 and read back by
// SummaryFromJsonText. A field left out of the JSON would therefore be lost when a Summary is sent
// to another process, as well as in to_json().
std::string SummaryJsonText(const kwstats::Summary& summary, int indent) {
    return kwstats::DumpJson(kwstats::SummaryJson(summary), indent);
}

}  // namespace

// Runs once, when the module is imported. Types are registered before those whose fields hold
// them, so that the signatures pybind11 writes into the docstrings show Python names instead of
// C++ ones.
PYBIND11_MODULE(_kettlewick, m) {
    m.doc() = "The replay engine and the writers of kettlewick; use the package kettlewick.";
    m.attr("VERSION") = kettlewick::kVersion;
    m.attr("CLIENT_LEFT") = kettlewick::kClientLeft;
    m.attr("WORLD") = kettlewick::kWorld;
    m.attr("HIT_ONE_ON_ONE") = kettlewick::kHitOneOnOne;
    m.attr("HIT_BACK_SIDE") = kettlewick::kHitBackSide;
    m.attr("HIT_CROSSFIRE") = kettlewick::kHitCrossfire;
    m.attr("HIT_TWO_VS_ONE") = kettlewick::kHitTwoVsOne;
    m.attr("HIT_ONE_VS_TWO") = kettlewick::kHitOneVsTwo;
    m.attr("HIT_UNDER_FIRE") = kettlewick::kHitUnderFire;
    m.def("replay_context_size", &kettlewick::ReplayContextSize,
          "Bytes of memory one replay context takes while a demo plays, besides the event log.");

    using kettlewick::AccuracyWindow;
    using kettlewick::DamagePair;
    // No constructor is bound, here or for the other engine types below, so Python can read these
    // objects but not make them. A field that is itself a bound type is returned as a reference
    // into its owner and keeps that owner alive.
    py::class_<DamagePair>(m, "DamagePair", "Damage in one situation: dealt and taken.")
        .def_readonly("given", &DamagePair::given)
        .def_readonly("received", &DamagePair::received);

    using kettlewick::DamageBySituation;
    py::class_<DamageBySituation>(
        m, "DamageBySituation",
        "Damage by situation. Every hit through the damage model is in total and in exactly one "
        "of one_on_one, back_side and crossfire; two_vs_one and one_vs_two split crossfire by "
        "who was outnumbered (a hit may be in both); under_fire is independent of the others.")
        .def_readonly("one_on_one", &DamageBySituation::oneOnOne)
        .def_readonly("back_side", &DamageBySituation::backSide)
        .def_readonly("crossfire", &DamageBySituation::crossfire)
        .def_readonly("two_vs_one", &DamageBySituation::twoVsOne)
        .def_readonly("one_vs_two", &DamageBySituation::oneVsTwo)
        .def_readonly("total", &DamageBySituation::total)
        .def_readonly("under_fire", &DamageBySituation::underFire);

    py::class_<AccuracyWindow>(
        m, "AccuracyWindow",
        "One accuracy window: the shots counted in it, the hits and headshots among them, the "
        "milliseconds of firing credited to them and the damage of the hits.")
        .def_readonly("shots", &AccuracyWindow::shots)
        .def_readonly("hits", &AccuracyWindow::hits)
        .def_readonly("headshots", &AccuracyWindow::headshots)
        .def_readonly("active_time_ms", &AccuracyWindow::activeTimeMs)
        .def_readonly("damage", &AccuracyWindow::damage);

    using kettlewick::Accuracy;
    py::class_<Accuracy>(m, "Accuracy",
                         "overall: every impact of the player's bullets; one_on_one: impacts "
                         "within 999 ms of his last one-on-one hit; under_fire: impacts within "
                         "999 ms of his last hit while under fire.")
        .def_readonly("overall", &Accuracy::overall)
        .def_readonly("one_on_one", &Accuracy::oneOnOne)
        .def_readonly("under_fire", &Accuracy::underFire);

    using kettlewick::WeaponFigures;
    // `name` and `key` are not stored: each read looks them up from the weapon number.
    py::class_<WeaponFigures>(
        m, "WeaponFigures",
        "One weapon's part of a player's overall accuracy window. The weapon of a counted shot "
        "is the shooter's weapon number in the snapshot where the impact was counted. Over a "
        "player's rows, shots, hits, headshots and damage add up exactly to accuracy.overall's "
        "(active_time_ms up to the rounding of single-precision sums).")
        .def_readonly("weapon", &WeaponFigures::weapon, "The game's number, 0..511.")
        .def_readonly("window", &WeaponFigures::window)
        .def_property_readonly(
            "name",
            [](const WeaponFigures& w) { return Text(kettlewick::WeaponName(w.weapon).label); },
            "The name to show (\"MP40\"; \"weapon N\" for a number not named).")
        .def_property_readonly(
            "key",
            [](const WeaponFigures& w) { return Text(kettlewick::WeaponName(w.weapon).key); },
            "The stable name for data (\"mp40\"; \"weapon_N\").");

    using kettlewick::MeansOfDeathFigures;
    py::class_<MeansOfDeathFigures>(
        m, "MeansOfDeathFigures",
        "A player's counted obituaries of one means of death. Over a player's rows, kills, "
        "deaths and selfkills add up exactly to the player's.")
        .def_readonly("means_of_death", &MeansOfDeathFigures::meansOfDeath,
                      "The game's number, 0..64.")
        .def_readonly("kills", &MeansOfDeathFigures::kills,
                      "Obituaries the player caused with it, himself excepted.")
        .def_readonly("deaths", &MeansOfDeathFigures::deaths,
                      "Obituaries of the player caused by another with it.")
        .def_readonly("selfkills", &MeansOfDeathFigures::selfkills)
        .def_property_readonly("name",
                               [](const MeansOfDeathFigures& f) {
                                   return Text(kettlewick::MeansOfDeathName(f.meansOfDeath).label);
                               })
        .def_property_readonly("key", [](const MeansOfDeathFigures& f) {
            return Text(kettlewick::MeansOfDeathName(f.meansOfDeath).key);
        });

    m.def(
        "weapon_name",
        [](int32_t weapon) {
            // One lookup serves both texts, and the local keeps them in place until both have been
            // converted.
            const kettlewick::NumberName name = kettlewick::WeaponName(weapon);
            return py::make_tuple(Text(name.label), Text(name.key));
        },
        py::arg("weapon"),
        "(label, key) of a weapon number: (\"MP40\", \"mp40\"); 0..49 are named, any other "
        "number gives (\"weapon N\", \"weapon_N\"). Names are for reading, not for joining.");
    m.def(
        "means_of_death_name",
        [](int32_t meansOfDeath) {
            const kettlewick::NumberName name = kettlewick::MeansOfDeathName(meansOfDeath);
            return py::make_tuple(Text(name.label), Text(name.key));
        },
        py::arg("means_of_death"),
        "(label, key) of a means-of-death number; 0..64 are named, any other number gives "
        "(\"means N\", \"means_N\").");

    using kettlewick::Player;
    // `weapons` and `means_of_death` are vectors, which pybind11 turns into a new list on every
    // read: appending to such a list does not change the player.
    py::class_<Player>(m, "Player", "One player record of the match: a row of the report.")
        .def_readonly("slot", &Player::slot)
        .def_readonly("client_num", &Player::clientNum)
        .def_property_readonly("name", [](const Player& player) { return Text(player.name); })
        .def_property_readonly("name_as_sent",
                               [](const Player& player) { return Text(player.nameAsSent); })
        .def_readonly("team", &Player::team)
        .def_readonly("damage", &Player::damage)
        .def_readonly("accuracy", &Player::accuracy)
        .def_readonly("kills", &Player::kills)
        .def_readonly("deaths", &Player::deaths)
        .def_readonly("selfkills", &Player::selfkills)
        .def_readonly("time_in_play_ms", &Player::timeInPlayMs,
                      "Milliseconds in team 1 or 2 while connected; None for a match kept from "
                      "before it was counted.")
        .def_readonly("weapons", &Player::weapons,
                      "Every weapon with a shot, by number: WeaponFigures.")
        .def_readonly("means_of_death", &Player::meansOfDeath,
                      "Every means of death with a count, by number: MeansOfDeathFigures.")
        .def("__repr__", [](const Player& player) {
            // Python's own repr quotes and escapes the name, so a quote or control character in it
            // cannot garble the line. A player Bob in slot 3 shows as <kettlewick.Player slot=3
            // 'Bob'>.
            return "<kettlewick.Player slot=" + std::to_string(player.slot) + " " +
                   std::string(py::repr(Text(player.name))) + ">";
        });

    using kettlewick::Position;
    py::class_<Position>(m, "Position")
        .def_readonly("x", &Position::x)
        .def_readonly("y", &Position::y)
        .def_readonly("z", &Position::z);

    using kettlewick::Obituary;
    py::class_<Obituary>(m, "Obituary",
                         "An obituary that was counted as a kill, death or selfkill.")
        .def_readonly("server_time", &Obituary::serverTime)
        .def_readonly("attacker_slot", &Obituary::attackerSlot)
        .def_readonly("victim_slot", &Obituary::victimSlot)
        .def_readonly("means_of_death", &Obituary::meansOfDeath)
        .def_readonly("attacker_position", &Obituary::attackerPosition)
        .def_readonly("victim_position", &Obituary::victimPosition);

    using kettlewick::Hit;
    py::class_<Hit>(m, "Hit",
                    "A bullet impact on a player that reached the hit attribution. Team hits and "
                    "hits on a corpse are logged with 0 damage and no situation.")
        .def_readonly("server_time", &Hit::serverTime)
        .def_readonly("shooter_slot", &Hit::shooterSlot)
        .def_readonly("target_slot", &Hit::targetSlot)
        .def_readonly("damage", &Hit::damage)
        .def_readonly("situations", &Hit::situations)
        .def_readonly("headshot", &Hit::headshot)
        .def_readonly("team_hit", &Hit::teamHit)
        .def_readonly("corpse_hit", &Hit::corpseHit);

    using kettlewick::ServerTimeSpan;
    py::class_<ServerTimeSpan>(m, "ServerTimeSpan",
                               "Server time the recording covers, in milliseconds: that of the "
                               "first and of the last valid snapshot, in the order they arrived.")
        .def_readonly("first", &ServerTimeSpan::first)
        .def_readonly("last", &ServerTimeSpan::last)
        .def("__repr__", [](const ServerTimeSpan& span) {
            return "<kettlewick.ServerTimeSpan first=" + std::to_string(span.first) +
                   " last=" + std::to_string(span.last) + ">";
        });

    // Python's Match is the PlayedDemo, not kettlewick::Match. The lambdas for players, obituaries
    // and hits return by value, so each read copies the whole vector and builds a new list: code
    // that loops over hits by index should fetch the list once. The copies stay usable after the
    // Match is gone.
    py::class_<PlayedDemo, std::shared_ptr<PlayedDemo>>(m, "Match")
        .def_property_readonly("file", [](const PlayedDemo& p) { return Text(p.file); })
        .def_property_readonly("ok", [](const PlayedDemo& p) { return p.outcome.ok(); })
        .def_property_readonly("error",
                               [](const PlayedDemo& p) -> py::object {
                                   // Asked first, so that ErrorMessage is only called for an
                                   // outcome that has failed. The declared py::object return type
                                   // lets the lambda give either None or a str.
                                   if (p.outcome.ok()) return py::none();
                                   return Text(kwstats::ErrorMessage(p.outcome));
                               })
        .def_property_readonly(
            "modification",
            [](const PlayedDemo& p) { return kettlewick::ModificationName(p.match().mod); })
        .def_property_readonly("server", [](const PlayedDemo& p) { return Text(p.match().server); })
        .def_property_readonly("gamename",
                               [](const PlayedDemo& p) { return Text(p.match().gamename); })
        .def_property_readonly("mod_version",
                               [](const PlayedDemo& p) { return Text(p.match().modVersion); })
        .def_property_readonly("map", [](const PlayedDemo& p) { return Text(p.match().map); })
        .def_property_readonly("server_id", [](const PlayedDemo& p) { return p.match().serverId; })
        .def_property_readonly("server_time_span",
                               [](const PlayedDemo& p) { return p.match().serverTimeSpan; })
        .def_property_readonly("notices",
                               [](const PlayedDemo& p) { return Text(p.match().notices); })
        .def_property_readonly("players", [](const PlayedDemo& p) { return p.match().players; })
        .def_property_readonly("has_event_log",
                               [](const PlayedDemo& p) { return p.match().hasEventLog; })
        .def_property_readonly("obituaries",
                               [](const PlayedDemo& p) { return p.match().obituaries; })
        .def_property_readonly("hits", [](const PlayedDemo& p) { return p.match().hits; })
        .def_property_readonly("has_track", [](const PlayedDemo& p) { return p.match().hasTrack; })
        .def("_track_columns", &TrackColumns)
        .def("report",
             [](const PlayedDemo& p) { return Text(kettlewick::FormatReport(p.match())); })
        .def("to_json", &MatchJson, py::arg("indent") = -1);

    m.def("_play_file", &PlayFile, py::arg("path"), py::arg("events"), py::arg("track") = false);
    m.def("_play_memory", &PlayMemory, py::arg("data"), py::arg("name"), py::arg("events"),
          py::arg("track") = false);

    // Unlike the engine types, this one can be made from Python: Summary() starts empty, as the
    // total in merge() does.
    py::class_<kwstats::Summary>(m, "Summary")
        .def(py::init<>())
        .def_readonly("demos_played", &kwstats::Summary::demosPlayed)
        .def_property_readonly(
            "failures", [](const kwstats::Summary& s) { return FailuresOf(s.failures); },
            "The demos that did not play, as (file, message), sorted.")
        .def_property_readonly(
            "player_names",
            [](const kwstats::Summary& s) {
                // Built by hand so that each name goes through Text; pybind11's own conversion of
                // a std::string raises UnicodeDecodeError for bytes that are not UTF-8.
                py::list names;
                for (const auto& player : s.players)
                    names.append(Text(player.first));
                return names;
            },
            "The players' names, in byte order.")
        .def("to_json", &SummaryJsonText, py::arg("indent") = -1,
             "The JSON of `kettlewick-stats summary --json`: sums only, the input of merge().")
        .def_static("from_json", &SummaryFromJsonText, py::arg("text"),
                    "Reads what to_json() (or `kettlewick-stats summary --json`) wrote; "
                    "ValueError naming what is wrong otherwise.")
        .def(
            "to_csv", [](const kwstats::Summary& s) { return Text(kwstats::FormatCsv(s)); },
            "The CSV of `kettlewick-stats summary --csv`: every sum and derived figure.")
        .def(
            "to_table", [](const kwstats::Summary& s) { return Text(kwstats::FormatTable(s)); },
            "The table `kettlewick-stats summary` prints.")
        .def(
            "to_weapons_csv",
            [](const kwstats::Summary& s) { return Text(kwstats::FormatWeaponCsv(s)); },
            "The CSV of `kettlewick-stats summary --weapons --csv`: one row per player and "
            "weapon.")
        .def(
            "to_weapons_table",
            [](const kwstats::Summary& s) { return Text(kwstats::FormatWeaponTable(s)); },
            "The table of `kettlewick-stats summary --weapons`.")
        .def(py::pickle([](const kwstats::Summary& s) { return SummaryJsonText(s, -1); },
                        [](const std::string& text) { return SummaryFromJsonText(text); }));

    m.def(
        "merge",
        [](const std::vector<const kwstats::Summary*>& parts) {
            // Starts from an empty summary, so none of the given ones is changed and an empty list
            // gives an empty summary.
            kwstats::Summary total;
            // The pointers lead into Summary objects that Python owns. The GIL is kept for the
            // whole loop, so no other Python thread works on them meanwhile.
            for (const kwstats::Summary* part : parts)
                kwstats::MergeInto(total, *part);
            return total;
        },
        py::arg("summaries"));
    // Takes pairs in the order FailuresOf writes them, file first and message second, and gives a
    // Summary to which only failures were added; merge() accepts it like any other.
    m.def("_failures_summary", [](const FailureList& failures) {
        kwstats::Summary summary;
        for (const auto& failure : failures)
            kwstats::AddFailure(summary, kwstats::Failure{failure.first, failure.second});
        return summary;
    });
    m.def("_summarize_files", &SummarizeFiles, py::arg("demos"), py::arg("jobs"));
    m.def("_summarize_memory", &SummarizeMemory, py::arg("demos"));
    // The same function supplies the job count when index() is given None for jobs, so both
    // defaults agree.
    m.def("_default_jobs", &kwstats::DefaultJobs);
    m.def(
        "_read_demo",
        [](const std::string& path) -> py::object {
            std::vector<char> bytes;
            std::string error;
            // Starts as Failed and is overwritten by the call below; it is declared out here, with
            // `bytes` and `error`, so that the results outlive the block without the GIL.
            kwstats::SmallFile read = kwstats::SmallFile::Failed;
            {
                py::gil_scoped_release released;
                read = kwstats::ReadSmallFile(path, size_t{1} << 40, bytes, error);
            }
            // The caller tells the two results apart by type: str is an error message, bytes are
            // the file. Every result other than Read takes the first way.
            if (read != kwstats::SmallFile::Read) return Text(error);
            // Copies the file into a Python object, so for a moment it is in memory twice. This
            // needs the GIL and therefore stands after the block.
            return py::bytes(bytes.data(), bytes.size());
        },
        py::arg("path"));
    m.def(
        "collect_demo_paths",
        [](const std::vector<std::string>& arguments) {
            kwstats::DemoPaths found;
            {
                // Only the search runs without the GIL; the Python lists are made after this
                // block.
                py::gil_scoped_release released;
                found = kwstats::CollectDemoPaths(arguments);
            }
            // Paths as bytes, as the file system has them (os.fsdecode makes them str).
            py::list demos;
            for (const std::string& demo : found.demos)
                demos.append(py::bytes(demo));
            // The two halves treat paths differently: the demos are bytes that can be opened again
            // exactly as found, while the failures carry their file as Text, for showing.
            return py::make_tuple(demos, FailuresOf(found.failures));
        },
        py::arg("paths"));
    m.def("is_demo_file_name", &kwstats::IsDemoFileName, py::arg("file_name"));

    // Adds the archive's classes, functions and exception to this same module object, so they are
    // imported together with the types above.
    kwpy::BindArchive(m);
}
