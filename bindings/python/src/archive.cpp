// kettlewick._kettlewick._Archive: the archive of kettlewick-stats (store/archive.h) for
// Python. Every answer goes through the same store and the same writers as the program's
// `--json`, so Python reads the documents the program prints; the package's Archive
// (kettlewick/__init__.py) turns them into dicts and frames.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/run.h"
#include "store/archive.h"
#include "text.h"
#include "writers/archive_format.h"
#include "writers/match_json.h"

namespace py = pybind11;

namespace kwpy {

namespace {

using OptionalText = std::optional<std::string>;

// The filters as the command line reads them (kwstore::ParseFilters): None is no filter.
kwstore::Filters MakeFilters(const OptionalText& since, const OptionalText& until,
                             const OptionalText& map, const OptionalText& server,
                             const OptionalText& mod, const OptionalText& with,
                             bool allRecordings) {
    std::vector<std::pair<std::string, std::string>> given;
    for (const auto& [name, value] :
         {std::pair{"since", &since}, std::pair{"until", &until}, std::pair{"map", &map},
          std::pair{"server", &server}, std::pair{"mod", &mod}, std::pair{"with", &with}})
        if (*value) given.emplace_back(name, **value);
    if (allRecordings) given.emplace_back("all_recordings", "1");
    std::string error;
    const std::optional<kwstore::Filters> filters = kwstore::ParseFilters(given, error);
    if (!filters) throw py::value_error(error);
    return *filters;
}

kwstore::Page MakePage(const std::optional<int64_t>& limit, int64_t offset) {
    if ((limit && *limit < 0) || offset < 0)
        throw py::value_error("limit and offset must not be negative");
    return {limit.value_or(-1), offset};
}

// One archive file, opened when first used: for reading by the queries, so that a
// read-only file answers them, and for writing once index() needs it (that connection
// then answers the queries too). Calls run with the GIL released, one at a time: a
// connection is not shared between threads at once.
class PyArchive {
  public:
    PyArchive(std::string location, int lockTimeoutSeconds)
        : location_(std::move(location)), lockTimeoutMs_(LockTimeoutMs(lockTimeoutSeconds)) {}

    // Runs `work` on the archive (opened for writing when `write`) without the GIL.
    template <typename Work>
    auto With(bool write, Work&& work) {
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!archive_ || (write && !writable_)) {
            archive_.reset();  // a reader is closed before the writer opens
            kwstore::OpenOptions options;
            options.mode = write ? kwstore::OpenMode::ReadWrite : kwstore::OpenMode::ReadOnly;
            options.lockTimeoutMs = lockTimeoutMs_;
            archive_.emplace(kwstore::Archive::Open(location_, options));
            writable_ = write;
        }
        return work(*archive_);
    }

    void Close() {
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> lock(mutex_);
        archive_.reset();
        writable_ = false;
    }

    const std::string& location() const { return location_; }

  private:
    // The range of the command's --lock-timeout, checked before it is multiplied.
    static int LockTimeoutMs(int seconds) {
        if (seconds < 0 || seconds > 86400)
            throw py::value_error("lock_timeout must be 0 to 86400 seconds");
        return seconds * 1000;
    }

    std::string location_;
    int lockTimeoutMs_;
    std::mutex mutex_;
    std::optional<kwstore::Archive> archive_;
    bool writable_ = false;
};

// Indexes on a thread of its own while this one, which Python's signal handlers run on,
// looks for Ctrl-C: a KeyboardInterrupt stops the index as SIGINT stops the command's
// (the demos already played are stored). Called without the GIL. `run` is Index or
// IndexDemos with the options given.
template <typename Run>
kwstore::IndexReport IndexWatched(kwstore::IndexOptions options, bool& interrupted, Run&& run) {
    std::atomic<bool> stop{false};
    options.stop = &stop;
    std::future<kwstore::IndexReport> done =
        std::async(std::launch::async, [&] { return run(options); });
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (interrupted) continue;
        py::gil_scoped_acquire held;
        if (PyErr_CheckSignals() != 0) {
            interrupted = true;  // the error stays set for the caller to raise
            stop.store(true);
        }
    }
    return done.get();
}

kwstore::IndexOptions MakeIndexOptions(const std::optional<unsigned>& jobs, bool force,
                                       const std::string& timezone) {
    if (jobs && (*jobs < 1 || *jobs > 1024)) throw py::value_error("jobs must be 1 to 1024");
    if (!kwstore::IsKnownTimeZone(timezone))
        throw py::value_error("timezone " + timezone + ": not a time zone of this system");
    kwstore::IndexOptions options;
    options.jobs = jobs.value_or(kwstats::DefaultJobs());
    options.force = force;
    options.timezone = timezone;
    return options;
}

// The report as the dict Archive.index() returns.
py::dict ReportDict(const kwstore::IndexReport& report) {
    py::list failures;
    for (const kwstats::Failure& failure : report.failures) {
        py::dict entry;
        entry["file"] = Text(failure.file);
        entry["error"] = Text(failure.message);
        failures.append(entry);
    }
    py::dict result;
    result["demos"] = report.demos;
    result["new"] = report.added;
    result["failed"] = report.failed;
    result["known"] = report.known;
    result["replayed"] = report.replayed;
    result["recordings"] = report.recordings;
    result["failures"] = failures;
    return result;
}

template <typename Run>
py::dict IndexWith(PyArchive& self, const kwstore::IndexOptions& options, Run&& run) {
    bool interrupted = false;
    const kwstore::IndexReport report = self.With(true, [&](kwstore::Archive& archive) {
        return IndexWatched(options, interrupted,
                            [&](const kwstore::IndexOptions& o) { return run(archive, o); });
    });
    // The KeyboardInterrupt that PyErr_CheckSignals set, now that the store has stopped.
    if (interrupted) throw py::error_already_set();
    return ReportDict(report);
}

py::dict Index(PyArchive& self, const std::vector<std::string>& paths,
               const std::optional<unsigned>& jobs, bool force, const std::string& timezone) {
    return IndexWith(self, MakeIndexOptions(jobs, force, timezone),
                     [&](kwstore::Archive& archive, const kwstore::IndexOptions& options) {
                         return archive.Index(paths, options);
                     });
}

// Demos as (name, bytes, modified_ms or None): copied out of Python's objects while the
// GIL is held, then played without it.
py::dict IndexDemos(PyArchive& self, const py::sequence& given, const std::optional<unsigned>& jobs,
                    bool force, const std::string& timezone) {
    const kwstore::IndexOptions options = MakeIndexOptions(jobs, force, timezone);
    std::vector<kwstore::NamedDemo> demos;
    demos.reserve(given.size());
    for (const py::handle item : given) {
        const py::tuple entry = py::reinterpret_borrow<py::object>(item).cast<py::tuple>();
        if (entry.size() != 3)
            throw py::value_error("each demo is (name, bytes, modified_ms or None)");
        kwstore::NamedDemo demo;
        demo.name = entry[0].cast<std::string>();
        // Any contiguous buffer of bytes (bytes, bytearray, memoryview); a simple buffer
        // request refuses others with BufferError.
        Py_buffer view;
        if (PyObject_GetBuffer(entry[1].ptr(), &view, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
        demo.bytes.assign(static_cast<const char*>(view.buf), static_cast<size_t>(view.len));
        PyBuffer_Release(&view);
        if (!entry[2].is_none()) demo.modifiedMs = entry[2].cast<int64_t>();
        demos.push_back(std::move(demo));
    }
    return IndexWith(self, options,
                     [&](kwstore::Archive& archive, const kwstore::IndexOptions& o) {
                         return archive.IndexDemos(demos, o);
                     });
}

// JSON text of the writers: DumpJson makes it valid UTF-8, whatever the names hold.
py::str JsonText(const nlohmann::ordered_json& document) {
    return Text(kwstats::DumpJson(document));
}

}  // namespace

void BindArchive(py::module_& m) {
    py::register_exception<kwstore::StoreError>(m, "ArchiveError", PyExc_RuntimeError);

    py::class_<kwstore::Filters>(m, "_Filters")
        .def(py::init(&MakeFilters), py::arg("since") = py::none(), py::arg("until") = py::none(),
             py::arg("map") = py::none(), py::arg("server") = py::none(),
             py::arg("mod") = py::none(), py::arg("with_") = py::none(),
             py::arg("all_recordings") = false);

    py::class_<PyArchive>(m, "_Archive")
        .def(py::init<std::string, int>(), py::arg("location"), py::arg("lock_timeout"))
        .def_property_readonly("location", [](const PyArchive& a) { return Text(a.location()); })
        .def("close", &PyArchive::Close)
        .def("index", &Index, py::arg("paths"), py::arg("jobs"), py::arg("force"),
             py::arg("timezone"))
        .def("index_demos", &IndexDemos, py::arg("demos"), py::arg("jobs"), py::arg("force"),
             py::arg("timezone"))
        .def(
            "summarize",
            [](PyArchive& self, const kwstore::Filters& filters) {
                return self.With(false, [&](kwstore::Archive& a) { return a.Summarize(filters); });
            },
            py::arg("filters"))
        .def(
            "players_json",
            [](PyArchive& self, const kwstore::Filters& filters, int64_t minDemos,
               const std::string& sort, bool ascending, const std::optional<int64_t>& limit,
               int64_t offset) {
                const std::optional<size_t> key = kwstats::ColumnOfSortWord(sort);
                if (!key)
                    throw py::value_error("sort " + sort + ": one of " + kwstats::SortWords());
                if (minDemos < 0) throw py::value_error("min_demos must not be negative");
                const kwstore::Page page = MakePage(limit, offset);
                // As `players --sort`: a figure highest first unless ascending, names A-Z.
                const bool descending = *key != kwstats::kNameColumn && !ascending;
                const kwstore::Leaderboard board = self.With(false, [&](kwstore::Archive& a) {
                    return a.Players(filters, minDemos, *key, descending, page);
                });
                return JsonText(kwstats::LeaderboardJson(board, page));
            },
            py::arg("filters"), py::arg("min_demos"), py::arg("sort"), py::arg("ascending"),
            py::arg("limit"), py::arg("offset"))
        .def(
            "ratings_json",
            [](PyArchive& self, const kwstore::Filters& filters, bool history) {
                return self.With(false, [&](kwstore::Archive& a) {
                    const kwstore::Ratings& ratings = a.RatingsOf(filters);
                    return JsonText(history ? kwstats::RatingsHistoryJson(ratings)
                                            : kwstats::RatingsJson(ratings, {}));
                });
            },
            py::arg("filters"), py::arg("history"))
        .def(
            "matches_json",
            [](PyArchive& self, const kwstore::Filters& filters, bool stale,
               const std::optional<int64_t>& limit, int64_t offset) {
                const kwstore::Page page = MakePage(limit, offset);
                const kwstore::MatchList list = self.With(
                    false, [&](kwstore::Archive& a) { return a.Matches(filters, stale, page); });
                return JsonText(kwstats::MatchesJson(list, page));
            },
            py::arg("filters"), py::arg("stale"), py::arg("limit"), py::arg("offset"))
        .def(
            "player_json",
            [](PyArchive& self, const std::string& name,
               const kwstore::Filters& filters) -> py::object {
                const std::optional<kwstore::Profile> profile = self.With(
                    false, [&](kwstore::Archive& a) { return a.Player(name, filters); });
                if (!profile) return py::none();
                return JsonText(kwstats::ProfileJson(*profile));
            },
            py::arg("name"), py::arg("filters"));

    m.def("_is_postgres_uri", [](const std::string& location) {
        return kwstore::IsPostgresUri(location);
    });

    // The keys of an empty page's rows, so that an empty frame still has its columns.
    m.def("_leader_row_json", [] {
        kwstore::Leaderboard board;
        board.rows.push_back({});
        return JsonText(kwstats::LeaderboardJson(board, {})["players"][0]);
    });
    m.def("_match_row_json", [] { return JsonText(kwstats::MatchRowJson(kwstore::MatchRow{})); });
}

}  // namespace kwpy
