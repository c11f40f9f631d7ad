// Indexing: plays what is new among the demos named and stores it.
//
// Workers read each new or changed file whole, hash it and, when its bytes are not in the
// archive yet, play it; the calling thread stores the results, many demos per short write
// transaction, so that a process killed at any moment leaves each demo wholly stored or
// absent, and another indexer or a reader waits for the lock only briefly.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "batch/demo_paths.h"
#include "batch/run.h"
#include "store/archive_internal.h"
#include "store/match_codec.h"
#include "store/sha256.h"

namespace kwstore {

namespace {

using Clock = std::chrono::steady_clock;
using kwstats::kPlayerSums;

// A file larger than this is hashed as a stream and played from its path, instead of being
// read into memory once for both.
constexpr int64_t kWholeFileLimit = int64_t{256} << 20;
// A threshold, not a cap: the writer takes whatever is queued at once, so 70 waiting results go
// into one transaction of 70.
constexpr size_t kDemosPerTransaction = 64;
// New and replayed matches are summed against it: 60 added and 40 replayed reach it, 99 in all do
// not.
constexpr size_t kRowsWorthOptimizing = 100;  // matches stored in one run
// Serves twice: as the age at which a smaller batch is stored anyway, and as the longest the
// writer sleeps before it looks at that age again.
constexpr auto kCommitInterval = std::chrono::milliseconds(500);

// The signs by which a file is taken as unchanged without reading it. All three must match what
// the paths table holds; a file replaced by another of equal size and time still differs by its
// inode.
struct FileState {
    int64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t inode = 0;
    bool operator==(const FileState&) const = default;
};

// The time is kept in whole nanoseconds: 2 s and 5 ns become 2,000,000,005. Dropping the fraction
// here would make stored states differ from fresh ones, and their files would be read again.
FileState StateOf(const struct stat& info) {
    return {static_cast<int64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<int64_t>(info.st_ino)};
}

std::string ErrnoText(int number) {
    return std::strerror(number);
}

// What the recording says of its match, beyond the figures.
struct MatchFacts {
    std::string map;
    std::optional<int32_t> serverId;
    std::optional<int32_t> firstServerTime;
    std::optional<int32_t> lastServerTime;
};

// Fields the recording lacks stay empty and reach the database as null. Both server times are set
// together or not at all, which MarkRecordings relies on when it tests just the first for null.
MatchFacts FactsOf(const kettlewick::Match& match) {
    MatchFacts facts;
    facts.map = match.map;
    facts.serverId = match.serverId;
    if (match.serverTimeSpan) {
        // In the order they arrived: a server whose clock went back still spans both.
        facts.firstServerTime = std::min(match.serverTimeSpan->first, match.serverTimeSpan->last);
        facts.lastServerTime = std::max(match.serverTimeSpan->first, match.serverTimeSpan->last);
    }
    return facts;
}

// One demo to look at, from a path or from bytes. The bytes belong to the caller and are pointed
// at, not copied, so they must outlive the run.
struct Task {
    size_t order = 0;  // in the sorted list of paths
    std::string path;
    const std::string* bytes = nullptr;  // given instead of a file to read
    FileState state;
    int64_t playedAtMs = 0;
    std::string playedAtSource;
};

// What a worker gives for one path.
struct Result {
    // Points into tasks_, which therefore must not grow or move once the workers have started.
    const Task* task = nullptr;
    std::string error;  // the file could not be read: nothing to store
    std::string hash;
    FileState state;  // of the bytes read
    bool playedNow = false;
    bool replaced = false;  // stored over a match of older figures
    bool created = false;   // stored as a new match
    kettlewick::Outcome outcome;
    std::string stored;  // the outcome as kept (match_codec.h)
};

// A missing value becomes null rather than 0, so that a server id or time of 0 stays distinct from
// none.
Value Optional(const std::optional<int32_t>& value) {
    if (value) return int64_t{*value};
    return std::monostate{};
}

// Wall-clock time, for dates that are stored. Intervals within a run are measured with the steady
// Clock instead, which a change of the system's time does not disturb.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Dates are looked for in the last component alone, so digits in a folder's name are not taken for
// the demo's: "2021/a.dm" gives "a.dm".
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One object serves one run: the report, the tasks and the counters build up in its members and
// are not reset. Database and options are held by reference and must live as long as it does.
class Indexer {
  public:
    Indexer(Database& database, const IndexOptions& options) : db_(database), options_(options) {}

    IndexReport Run(const std::vector<std::string>& arguments) {
        // Checked before any demo is read, so that a refused archive costs no playing. Store
        // checks again under its write transaction.
        CheckFiguresVersion();
        const kwstats::DemoPaths found = kwstats::CollectDemoPaths(arguments);
        report_.demos = found.demos.size();
        for (const kwstats::Failure& failure : found.failures)
            report_.failures.push_back(failure);
        LoadKnown();
        PlanTasks(found.demos);
        PlayAndStore();
        // Failures are gathered in the order demos finish, which differs from run to run; sorting
        // by file, then message, makes the report repeatable.
        std::sort(report_.failures.begin(), report_.failures.end(),
                  [](const kwstats::Failure& a, const kwstats::Failure& b) {
                      return std::tie(a.file, a.message) < std::tie(b.file, b.message);
                  });
        return report_;
    }

    // Demos given as bytes: every one is hashed (nothing tells that it is unchanged).
    IndexReport RunOnBytes(const std::vector<NamedDemo>& demos) {
        CheckFiguresVersion();
        report_.demos = demos.size();
        // The known hashes are what counts here: Work's counterpart for bytes skips playing by
        // them. The known paths are not consulted on this way.
        LoadKnown();
        std::vector<size_t> order(demos.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Indices are sorted rather than the demos, which are the caller's and const. Demos of
        // equal name keep the order they were given in.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return demos[a].name < demos[b].name; });
        // Taken once, so that all undated demos of one call share the same arrival time, however
        // long the loop runs.
        const int64_t arrival = NowMs();
        for (const size_t i : order) {
            const NamedDemo& demo = demos[i];
            Task task;
            task.order = tasks_.size();
            task.path = demo.name;
            task.bytes = &demo.bytes;
            // Milliseconds become nanoseconds, the unit of FileState: 1500 becomes 1,500,000,000.
            // Time 0 stands for a time not given, and inode 0 for there being no file.
            task.state = {static_cast<int64_t>(demo.bytes.size()),
                          demo.modifiedMs ? *demo.modifiedMs * 1'000'000 : 0, 0};
            if (const auto date = DateFromFileName(BaseName(demo.name), options_.timezone)) {
                task.playedAtMs = *date;
                task.playedAtSource = "name";
            } else if (demo.modifiedMs) {
                task.playedAtMs = *demo.modifiedMs;
                task.playedAtSource = "file";
            } else {
                task.playedAtMs = arrival;
                task.playedAtSource = "arrival";
            }
            tasks_.push_back(std::move(task));
        }
        PlayAndStore();
        std::sort(report_.failures.begin(), report_.failures.end(),
                  [](const kwstats::Failure& a, const kwstats::Failure& b) {
                      return std::tie(a.file, a.message) < std::tie(b.file, b.message);
                  });
        return report_;
    }

  private:
    struct KnownPath {
        FileState state;
        std::string hash;
    };
    struct KnownMatch {
        int64_t figuresVersion = 0;
        bool played = false;
    };

    // An archive without the entry passes, as does one of equal or older version, whose matches
    // Stale then has played again. With version 7 here, a stored 6 or 7 passes and an 8 throws.
    void CheckFiguresVersion() {
        const std::vector<Row> rows =
            db_.Query("SELECT value FROM meta WHERE key = 'figures_version'");
        if (!rows.empty() && rows[0].Integer(0) > kFiguresVersion)
            throw StoreError(db_.Name() +
                             ": holds figures of a newer kettlewick-stats (figures "
                             "version " +
                             std::to_string(rows[0].Integer(0)) + ", this one makes " +
                             std::to_string(kFiguresVersion) +
                             "); not written, so that figures "
                             "of different versions never mix");
    }

    // A snapshot from before the run, taken outside the write transactions. It decides what to
    // play; StoreMatch asks the database again before it writes, since another process may have
    // changed it.
    void LoadKnown() {
        for (const Row& row : db_.Query("SELECT hash, figures_version, played FROM matches"))
            matches_[row.Text(0)] = {row.Integer(1), row.Integer(2) != 0};
        for (const Row& row : db_.Query("SELECT p.path, p.size, p.mtime_ns, p.inode, m.hash "
                                        "FROM paths p JOIN matches m ON m.id = p.match_id"))
            paths_[row.Text(0)] = {{row.Integer(1), row.Integer(2), row.Integer(3)}, row.Text(4)};
    }

    // Whether the bytes of a known hash must be played again.
    bool Stale(const std::string& hash) const {
        const auto found = matches_.find(hash);
        return found == matches_.end() || options_.force ||
               found->second.figuresVersion < kFiguresVersion;
    }

    void PlanTasks(const std::vector<std::string>& demos) {
        for (const std::string& path : demos) {
            struct stat info {};
            // A path that cannot be looked up fails alone and gets no task; its entry in the
            // archive, if it has one, is left as it was.
            if (::stat(path.c_str(), &info) != 0) {
                report_.failed += 1;
                report_.failures.push_back(
                    {path, "couldn't open " + path + ": " + ErrnoText(errno)});
                continue;
            }
            const FileState state = StateOf(info);
            const auto known = paths_.find(path);
            // Both tests are needed: an unchanged file whose figures are out of date must still be
            // played. Skipping here saves even the reading, while a merely touched file is read
            // and hashed, and then found known by its hash.
            if (known != paths_.end() && known->second.state == state &&
                !Stale(known->second.hash)) {
                report_.known += 1;
                continue;
            }
            Task task;
            task.path = path;
            task.state = state;
            if (const auto date = DateFromFileName(BaseName(path), options_.timezone)) {
                task.playedAtMs = *date;
                task.playedAtSource = "name";
            } else {
                // Nanoseconds are cut to the milliseconds that dates are kept in: 1,999,999
                // becomes 1. The full value stays in the task's state for comparing.
                task.playedAtMs = state.mtimeNs / 1'000'000;
                task.playedAtSource = "file";
            }
            task.order = tasks_.size();
            tasks_.push_back(std::move(task));
        }
    }

    // ---- workers ---------------------------------------------------------------------

    // Reads and hashes the file; plays it when its bytes are new (or stale).
    Result Work(kettlewick::Replayer& replayer, const Task& task) {
        if (task.bytes != nullptr) return WorkOnBytes(replayer, task);
        Result result;
        result.task = &task;
        const int fd = ::open(task.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            result.error = "couldn't open " + task.path + ": " + ErrnoText(errno);
            return result;
        }
        struct stat info {};
        ::fstat(fd, &info);
        // Taken from the open file, not from the plan: the file may have been replaced since
        // PlanTasks looked at it, and the state stored must belong to the bytes hashed.
        result.state = StateOf(info);
        const bool whole = S_ISREG(info.st_mode) && result.state.size <= kWholeFileLimit;
        std::string bytes;
        if (whole) bytes.reserve(static_cast<size_t>(result.state.size));
        Sha256 sha;
        std::vector<char> buffer(size_t{1} << 16);
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            // A signal that interrupts the read is no failure; the same read is simply tried
            // again.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                result.error = "couldn't read " + task.path + ": " + ErrnoText(errno);
                ::close(fd);
                return result;
            }
            if (got == 0) break;
            // The hash takes in each block as it comes, so a large file needs just this one buffer
            // of 65,536 bytes.
            sha.Add(buffer.data(), static_cast<size_t>(got));
            if (whole) bytes.append(buffer.data(), static_cast<size_t>(got));
        }
        ::close(fd);
        result.hash = sha.Hex();
        // The file may have grown or shrunk since fstat; the size kept is that of the bytes hashed
        // and played.
        if (whole) result.state.size = static_cast<int64_t>(bytes.size());
        {
            // Known bytes only add a path. (The same new bytes under two paths in one run
            // are played twice; the second finds the first stored and adds its path.)
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!Stale(result.hash)) return result;
        }
        const kettlewick::Options options{.eventLog = true, .occupancy = true};
        // Bytes in memory are played as hashed. A file over the limit, or one that is not a
        // regular file, is opened again by its path, a second read after the one for the hash.
        result.outcome = whole ? replayer.PlayMemory(bytes.data(), bytes.size(), task.path, options)
                               : replayer.PlayFile(task.path, options);
        Played(result);
        return result;
    }

    // Demos given as bytes with their names: hashed and played the same way, never read.
    Result WorkOnBytes(kettlewick::Replayer& replayer, const Task& task) {
        Result result;
        result.task = &task;
        result.state = task.state;
        Sha256 sha;
        sha.Add(task.bytes->data(), task.bytes->size());
        result.hash = sha.Hex();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!Stale(result.hash)) return result;
        }
        const kettlewick::Options options{.eventLog = true, .occupancy = true};
        result.outcome =
            replayer.PlayMemory(task.bytes->data(), task.bytes->size(), task.path, options);
        Played(result);
        return result;
    }

    // The order matters: the outcome is encoded while it still has its hits. Swapping with an
    // empty vector gives their memory back at once, where clear() would keep it for as long as the
    // result waits in the queue.
    void Played(Result& result) {
        result.playedNow = true;
        result.stored = EncodeOutcome(result.outcome);
        // Until stored, only the figures and obituaries are kept, not the hit log.
        std::vector<kettlewick::Hit>().swap(result.outcome.match.hits);
    }

    // The calling thread becomes the writer while the workers play, so the database is used from
    // one thread. It returns or throws only after all workers are joined, since they use its
    // locals and the members by reference.
    void PlayAndStore() {
        // No more threads than tasks, and at least one: 8 jobs for 3 demos start 3 workers, and 0
        // jobs are taken as 1.
        const size_t workers = std::max<size_t>(1, std::min<size_t>(options_.jobs, tasks_.size()));
        std::vector<std::thread> threads;
        std::atomic<size_t> next{0};
        // Set in full before the first thread starts. Were it counted up by the threads, the
        // writer could see 0 with nothing queued and leave before any result came. Without tasks
        // it is 0, and the writer leaves at once.
        running_ = tasks_.empty() ? 0 : workers;
        if (!tasks_.empty()) {
            for (size_t w = 0; w < workers; ++w) {
                threads.emplace_back([&] {
                    // Each worker has a replayer of its own and uses it for one demo after
                    // another, so replaying needs no lock.
                    kettlewick::Replayer replayer;
                    for (;;) {
                        // Asked between demos: a stop lets each worker finish the demo in hand,
                        // whose result is still queued and stored.
                        if (stopWorkers_.load() ||
                            (options_.stop != nullptr && options_.stop->load()))
                            break;
                        // Hands each index to one worker. Results therefore come in the order
                        // demos finish, not the order of the tasks.
                        const size_t index = next.fetch_add(1);
                        if (index >= tasks_.size()) break;
                        Result result = Work(replayer, tasks_[index]);
                        const std::lock_guard<std::mutex> lock(mutex_);
                        results_.push_back(std::move(result));
                        ready_.notify_one();
                    }
                    const std::lock_guard<std::mutex> lock(mutex_);
                    // Lowered under the lock and announced, after the worker's last result is
                    // queued. The writer can thus take 0 to mean that nothing more will come.
                    --running_;
                    ready_.notify_one();
                });
            }
        }
        std::string failure;
        // A store error must not leave before the threads are joined, as destroying a joinable
        // thread ends the process. Its text is kept, the workers are told to stop, and it is
        // thrown again after the joins.
        try {
            StoreResults();
        } catch (const StoreError& error) {
            failure = error.what();
            stopWorkers_ = true;
        }
        for (std::thread& thread : threads)
            thread.join();
        if (!failure.empty()) throw StoreError(failure);
        // Planner statistics matter after a season's worth of rows, not after a few demos.
        if (report_.added + report_.replayed >= kRowsWorthOptimizing) db_.Optimize();
        // A stop that came when all tasks were already dealt with is not reported. Tasks that
        // failed count as done too.
        if (options_.stop != nullptr && options_.stop->load() && done_ < tasks_.size())
            report_.stopped = true;
        if (options_.showProgress) std::fprintf(stderr, "\r\033[K");
    }

    // ---- the writer ------------------------------------------------------------------

    void StoreResults() {
        auto lastCommit = Clock::now();
        std::vector<Result> batch;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Wakes for a result, for the last worker's end, or after the interval, so that a
                // small batch is not held back while the workers are busy with long demos.
                ready_.wait_for(lock, kCommitInterval,
                                [&] { return !results_.empty() || running_ == 0; });
                while (!results_.empty()) {
                    batch.push_back(std::move(results_.front()));
                    results_.pop_front();
                }
                // Judged under the same lock that emptied the queue: with no worker left, nothing
                // can have been added in between.
                if (batch.empty() && running_ == 0) break;
            }
            // Stores when the batch is large enough, when half a second has gone by since the last
            // store, or when no worker is left to add to it. The lock is not held here, so workers
            // go on queueing while the database writes.
            if (batch.size() >= kDemosPerTransaction ||
                (!batch.empty() && Clock::now() - lastCommit >= kCommitInterval) ||
                (!batch.empty() && RunningWorkers() == 0)) {
                Store(batch);
                done_ += batch.size();
                batch.clear();
                lastCommit = Clock::now();
                Progress();
            }
        }
        if (!batch.empty()) {
            Store(batch);
            done_ += batch.size();
        }
    }

    size_t RunningWorkers() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return running_;
    }

    void Progress() {
        if (!options_.showProgress) return;
        std::fprintf(stderr, "\r\033[Kindex: %zu of %zu demos to read", done_, tasks_.size());
        std::fflush(stderr);
    }

    // Writes one batch in one transaction, then does the bookkeeping. Results that carry a read
    // error are passed over in the first loop and only reported in the last.
    void Store(std::vector<Result>& batch) {
        Transaction transaction(db_, Transaction::Kind::Write);
        CheckFiguresVersion();  // another indexer may have written newer figures meanwhile
        // Each server, map and server id is listed once, so three recordings of one match in a
        // batch cause one marking. It runs after the loop, when the rows of the whole batch are in
        // place to be compared.
        std::set<std::tuple<std::string, std::string, int64_t>> recordings;
        std::vector<std::string> stored;
        for (Result& result : batch) {
            if (!result.error.empty()) continue;
            // Values the database refuses fail their demo alone: it is not recorded (its
            // path neither), so that the next run tries it again.
            db_.Savepoint();
            try {
                const int64_t matchId = StoreMatch(result);
                StorePath(*result.task, result.state, matchId);
                SettleFirstPath(result, matchId);
                db_.ReleaseSavepoint();
            } catch (const StoreError& error) {
                // Just a refusal of values is settled per demo. Other store errors go up to
                // PlayAndStore before Commit is reached and end the run.
                if (!error.Refused()) throw;
                db_.RollbackToSavepoint();
                db_.ReleaseSavepoint();
                result.error = std::string("not stored: ") + error.what();
                // Keeps the hash out of matches_ below: nothing was stored for it, so the same
                // bytes met under another path in this run must still count as new.
                result.playedNow = false;
                continue;
            }
            // Asked after StoreMatch, which clears playedNow when another indexer had stored the
            // same figures first; such a demo is not counted as a recording stored now.
            if (result.playedNow && result.outcome.ok()) {
                const MatchFacts facts = FactsOf(result.outcome.match);
                if (facts.serverId)
                    recordings.emplace(result.outcome.match.server, facts.map, *facts.serverId);
                stored.push_back(result.hash);
            }
        }
        for (const auto& [server, map, serverId] : recordings)
            MarkRecordings(server, map, serverId, stored);
        // A path or a match written (a failed demo too: the list of matches shows it).
        if (std::any_of(batch.begin(), batch.end(),
                        [](const Result& result) { return result.error.empty(); }))
            CountChange(db_);
        // Written in the same transaction as the figures it describes, so an older program finds
        // it in CheckFiguresVersion as soon as it can see them.
        db_.Execute(
            "INSERT INTO meta (key, value) VALUES ('figures_version', ?) "
            "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
            {kFiguresVersion});
        transaction.Commit();
        // Counted only once committed.
        for (Result& result : batch) {
            // The order of the cases decides: a demo that was stored but failed to play counts as
            // failed, even where it replaced an older match or made a new one.
            if (!result.error.empty()) {
                report_.failed += 1;
                report_.failures.push_back({result.task->path, result.error});
            } else if (!result.playedNow) {
                report_.known += 1;
            } else if (!result.outcome.ok()) {
                report_.failed += 1;
                report_.failures.push_back(
                    {result.task->path, kwstats::ErrorMessage(result.outcome)});
            } else if (result.replaced) {
                report_.replayed += 1;
            } else {
                report_.added += 1;
            }
            if (result.playedNow) {
                const std::lock_guard<std::mutex> lock(mutex_);
                // From here on workers skip these bytes under other paths. The lock is needed
                // because they read the map in Stale at the same time.
                matches_[result.hash] = {kFiguresVersion, result.outcome.ok()};
            }
        }
        // MarkRecordings counts into a separate number, so the report too gains it only after the
        // commit.
        report_.recordings += newRecordings_;
        newRecordings_ = 0;
    }

    // Stores the match of a result when it was played; returns its id.
    int64_t StoreMatch(Result& result) {
        // Asked inside the write transaction, as matches_ may be out of date. Two paths with the
        // same new bytes show it: the first inserts a row, the second finds it here and, unless
        // force is set, takes its id.
        const std::vector<Row> existing =
            db_.Query("SELECT id, figures_version FROM matches WHERE hash = ?", {result.hash});
        if (!result.playedNow) {
            if (!existing.empty()) return existing[0].Integer(0);
            // Known when planned, forgotten since by another process: nothing to point at.
            throw StoreError(db_.Name() + ": the match " + result.hash +
                             " went away while indexing; run index again");
        }
        const kettlewick::Outcome& outcome = result.outcome;
        const kettlewick::Match& match = outcome.match;
        const MatchFacts facts = outcome.ok() ? FactsOf(match) : MatchFacts{};
        const Task& task = *result.task;
        int64_t id;
        if (!existing.empty()) {
            // Another indexer stored the same bytes meanwhile, or the figures are older.
            if (existing[0].Integer(1) >= kFiguresVersion && !options_.force) {
                result.playedNow = false;
                return existing[0].Integer(0);
            }
            id = existing[0].Integer(0);
            // The old figures leave the rollups before their rows are deleted: the call is given
            // just the id, and the rows are gone afterwards. The match keeps its id, so its paths
            // still point at it; its date, first path and counted mark are not part of the update
            // either.
            RollupRemove(db_, id);
            for (const char* table :
                 {"match_players", "match_weapons", "match_means", "obituaries", "match_occupancy"})
                db_.Execute(std::string("DELETE FROM ") + table + " WHERE match_id = ?", {id});
            db_.Execute(
                "UPDATE matches SET played = ?, error = ?, server = ?, gamename = ?, mod = ?, "
                "map = ?, server_id = ?, first_server_time = ?, last_server_time = ?, "
                "figures_version = ?, engine_version = ?, indexed_at = ?, outcome = ? "
                "WHERE id = ?",
                {int64_t{outcome.ok()},
                 outcome.ok() ? std::string() : kwstats::ErrorMessage(outcome), match.server,
                 match.gamename, ModText(match), facts.map, Optional(facts.serverId),
                 Optional(facts.firstServerTime), Optional(facts.lastServerTime), kFiguresVersion,
                 std::string(kettlewick::kVersion), NowMs(), Blob{result.stored}, id});
            result.replaced = true;
        } else {
            // The counted mark is not among the columns, so a new match starts with the table's
            // default until MarkRecordings compares it with others. A failed demo gets a row as
            // well, with empty texts and null server values, which is how the next run knows its
            // hash.
            const std::vector<Row> inserted = db_.Query(
                "INSERT INTO matches (hash, size, played, error, server, gamename, mod, map, "
                "server_id, first_server_time, last_server_time, played_at, played_at_source, "
                "figures_version, engine_version, first_path, indexed_at, outcome) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
                {result.hash, result.state.size, int64_t{outcome.ok()},
                 outcome.ok() ? std::string() : kwstats::ErrorMessage(outcome),
                 outcome.ok() ? match.server : std::string(),
                 outcome.ok() ? match.gamename : std::string(),
                 outcome.ok() ? ModText(match) : std::string(), facts.map, Optional(facts.serverId),
                 Optional(facts.firstServerTime), Optional(facts.lastServerTime), task.playedAtMs,
                 task.playedAtSource, kFiguresVersion, std::string(kettlewick::kVersion), task.path,
                 NowMs(), Blob{result.stored}});
            id = inserted.at(0).Integer(0);
            result.created = true;
        }
        // Figures first, then the rollups, which are told only the id and so need the rows in the
        // database. A failed demo has neither.
        if (outcome.ok()) {
            StoreFigures(id, match);
            RollupAdd(db_, id);
        }
        return id;
    }

    static std::string ModText(const kettlewick::Match& match) {
        return match.gamename + " " + match.modVersion;
    }

    // Expects that the match has no rows in these tables: StoreMatch calls it for a fresh id, or
    // after deleting the old ones. Rows of four tables are gathered side by side and the rest sent
    // by the flushes at the end.
    void StoreFigures(int64_t id, const kettlewick::Match& match) {
        RowInserter players(db_, "match_players", PlayerColumns());
        RowInserter weapons(db_, "match_weapons",
                            {"match_id", "slot", "weapon", "shots", "hits", "headshots",
                             "firing_time_ms", "damage"});
        RowInserter means(db_, "match_means",
                          {"match_id", "slot", "means", "kills", "deaths", "selfkills"});
        RowInserter obituaries(db_, "obituaries", ObituaryColumns());
        for (const kettlewick::Player& player : match.players) {
            // The order must be that of PlayerColumns(): the id and who the player is, then the
            // sums, then the same sums packed. A player who had left has no client number and gets
            // null.
            std::vector<Value> values = {id, int64_t{player.slot},
                                         player.clientNum == kettlewick::kClientLeft
                                             ? Value{std::monostate{}}
                                             : Value{int64_t{player.clientNum}},
                                         player.name, player.nameAsSent, int64_t{player.team}};
            const kwstats::PlayerSumValues sums = kwstats::PlayerSums(player);
            // The sums are stored twice, one column each and packed into one blob. Both come from
            // the same values, so a change to the sums must keep the two in step.
            for (const int64_t sum : sums)
                values.emplace_back(sum);
            values.emplace_back(Blob{PackSums(sums)});
            players.Add(std::move(values));
            for (const kettlewick::WeaponFigures& row : player.weapons) {
                weapons.Add({id, int64_t{player.slot}, int64_t{row.weapon},
                             int64_t{row.window.shots}, int64_t{row.window.hits},
                             int64_t{row.window.headshots},
                             kwstats::WholeMilliseconds(row.window.activeTimeMs),
                             int64_t{row.window.damage}});
            }
            for (const kettlewick::MeansOfDeathFigures& row : player.meansOfDeath) {
                means.Add({id, int64_t{player.slot}, int64_t{row.meansOfDeath}, int64_t{row.kills},
                           int64_t{row.deaths}, int64_t{row.selfkills}});
            }
        }
        AddObituaryRows(obituaries, id, match);
        for (RowInserter* inserter : {&players, &weapons, &means, &obituaries})
            inserter->Flush();
        StoreOccupancy(db_, id, match);
    }

    void StorePath(const Task& task, const FileState& state, int64_t matchId) {
        // Read before the upsert, which overwrites the match the path pointed to.
        const std::vector<Row> before =
            db_.Query("SELECT match_id FROM paths WHERE path = ?", {task.path});
        db_.Execute(
            "INSERT INTO paths (path, match_id, size, mtime_ns, inode) VALUES (?, ?, ?, ?, ?) "
            "ON CONFLICT (path) DO UPDATE SET match_id = excluded.match_id, size = excluded.size, "
            "mtime_ns = excluded.mtime_ns, inode = excluded.inode",
            {task.path, matchId, state.size, state.mtimeNs, state.inode});
        // The path held other bytes before: a failure of those bytes that no path holds any
        // more is no longer a demo of the archive (a played match stays, file or not).
        if (!before.empty() && before[0].Integer(0) != matchId) {
            // Runs after the upsert, so that this path no longer holds the old match. If the path
            // moves from failed match 4 to match 9, match 4 goes unless another path still has it.
            // Failed matches have no figures, so the one row is all there is to delete.
            db_.Execute(
                "DELETE FROM matches WHERE id = ? AND played = 0 AND NOT EXISTS "
                "(SELECT 1 FROM paths WHERE match_id = matches.id)",
                {before[0].Integer(0)});
        }
    }

    // A match's first path and date do not depend on the order in which workers, runs or
    // machines store its paths: its first path is the first of its paths in byte order; its
    // date is read from a file name when one of them has a date (which copying keeps), else
    // from a file's time, else from when the bytes arrived, and among dates of one kind
    // from the path that comes first.
    void SettleFirstPath(const Result& result, int64_t matchId) {
        // A match just inserted already has this path and date.
        if (result.created) return;
        const Task& task = *result.task;
        const int64_t rank = SourceRank(task.playedAtSource);
        // Must run before the update of first_path, whose old value it compares with. Take a match
        // with first path "b" dated by file: a path "c" with a date in its name ranks 3 over 2 and
        // gives the date, though "b" stays first; a path "a" of equal rank gives both.
        db_.Execute(
            "UPDATE matches SET played_at = ?, played_at_source = ? WHERE id = ? AND "
            "(CASE played_at_source WHEN 'name' THEN 3 WHEN 'file' THEN 2 ELSE 1 END < ? OR "
            "(CASE played_at_source WHEN 'name' THEN 3 WHEN 'file' THEN 2 ELSE 1 END = ? AND "
            "first_path > ?))",
            {task.playedAtMs, task.playedAtSource, matchId, rank, rank, task.path});
        db_.Execute("UPDATE matches SET first_path = ? WHERE id = ? AND first_path > ?",
                    {task.path, matchId, task.path});
    }

    // The same ranks are written out in the SQL of SettleFirstPath; a new source must be added to
    // both, or it ranks as an arrival.
    static int64_t SourceRank(const std::string& source) {
        return source == "name" ? 3 : source == "file" ? 2 : 1;
    }

    // Recordings of one match (same host, map and server id, overlapping server times): the
    // longest is counted, the others not.
    void MarkRecordings(const std::string& server, const std::string& map, int64_t serverId,
                        const std::vector<std::string>& storedNow) {
        // Sorted by start, so that overlapping recordings stand next to each other and one pass
        // finds the groups. The hash settles the order of equal starts. Failed demos and
        // recordings without server times stay out.
        const std::vector<Row> rows = db_.Query(
            "SELECT id, first_server_time, last_server_time, hash, counted FROM matches "
            "WHERE played = 1 AND server = ? AND map = ? AND server_id = ? "
            "AND first_server_time IS NOT NULL ORDER BY first_server_time, hash",
            {server, map, serverId});
        size_t start = 0;
        while (start < rows.size()) {
            size_t end = start + 1;
            int64_t reach = rows[start].Integer(2);
            // A group reaches as far as its latest end, not that of its last row. Spans 100-200,
            // 150-300, 290-310 and 400-500 move the reach to 200, 300 and 310: the first three are
            // one group, the fourth stands alone. A span that starts exactly at the reach still
            // joins.
            while (end < rows.size() && rows[end].Integer(1) <= reach) {
                reach = std::max(reach, rows[end].Integer(2));
                ++end;
            }
            size_t longest = start;
            for (size_t i = start; i < end; ++i) {
                const int64_t length = rows[i].Integer(2) - rows[i].Integer(1);
                const int64_t best = rows[longest].Integer(2) - rows[longest].Integer(1);
                // In the example the lengths are 100, 150 and 20, so the second is counted. Equal
                // lengths go to the smaller hash, which does not depend on the order of storing,
                // as a row id would.
                if (length > best || (length == best && rows[i].Text(3) < rows[longest].Text(3)))
                    longest = i;
            }
            for (size_t i = start; i < end; ++i) {
                const int64_t counted = i == longest ? 1 : 0;
                // Rows whose mark is right already are left alone, so the rollups are not changed
                // twice for one match. A match on its own is its group's longest and gets its mark
                // back if it had lost it.
                if (rows[i].Integer(4) != counted) {
                    // Removal comes before the mark is cleared and adding after it is set, so both
                    // rollup calls see the match as counted.
                    if (counted == 0) RollupRemove(db_, rows[i].Integer(0));
                    db_.Execute("UPDATE matches SET counted = ? WHERE id = ?",
                                {counted, rows[i].Integer(0)});
                    if (counted == 1) RollupAdd(db_, rows[i].Integer(0));
                }
                // Counts matches stored in this batch that share a group, the longest among them:
                // two new recordings of one match add 2, and one that joins an older recording
                // adds 1.
                if (end - start > 1 && std::find(storedNow.begin(), storedNow.end(),
                                                 rows[i].Text(3)) != storedNow.end())
                    newRecordings_ += 1;
            }
            start = end;
        }
    }

    Database& db_;
    const IndexOptions& options_;
    IndexReport report_;
    // By hash. Read and changed under mutex_ while workers run; the planning before that needs no
    // lock.
    std::unordered_map<std::string, KnownMatch> matches_;
    std::unordered_map<std::string, KnownPath> paths_;
    std::vector<Task> tasks_;

    // Guards results_, running_ and matches_ while workers run. The report, done_ and
    // newRecordings_ belong to the calling thread alone, and tasks_ is just read by then.
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Result> results_;
    size_t running_ = 0;
    std::atomic<bool> stopWorkers_{false};
    // Counts results handled by the writer, failed ones included, so progress reaches the number
    // of tasks.
    size_t done_ = 0;
    size_t newRecordings_ = 0;
};

}  // namespace

IndexReport Archive::Index(const std::vector<std::string>& paths, const IndexOptions& options) {
    // Refused before any path is looked at, rather than at the first write after demos were
    // played.
    if (!database_->Writable()) throw StoreError(database_->Name() + ": opened for reading only");
    Indexer indexer(*database_, options);
    return indexer.Run(paths);
}

IndexReport Archive::IndexDemos(const std::vector<NamedDemo>& demos, const IndexOptions& options) {
    if (!database_->Writable()) throw StoreError(database_->Name() + ": opened for reading only");
    // The tasks point into the caller's demos. That holds because the workers are joined before
    // RunOnBytes returns or throws a store error.
    Indexer indexer(*database_, options);
    return indexer.RunOnBytes(demos);
}

}  // namespace kwstore
