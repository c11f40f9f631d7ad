// The site's uploads: a demo's bytes streamed to the demo folder under their hash, and the
// queue of uploaded demos, kept in the archive's uploads table so that a stopped or killed
// server loses none, with the workers that play them into the archive.

#ifndef KETTLEWICK_PROGRAMS_STATS_SITE_UPLOADS_H_
#define KETTLEWICK_PROGRAMS_STATS_SITE_UPLOADS_H_

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive_options.h"
#include "store/archive.h"

namespace kwstats {

// What `serve` was asked for.
struct ServeOptions {
    std::string db = DefaultDb();
    std::string listen = "127.0.0.1:8080";
    unsigned threads = 8;
    int lockTimeoutSeconds = 5;
    std::string uploadTokenFile;  // uploads are on only with a token
    std::string demoDir;          // where uploaded demos are kept
    int64_t maxUpload = int64_t{64} << 20;
    int64_t replayCacheMiB = 128;  // the replays kept for match pages
};

// A request that cannot be answered as asked: its status and the reason, sent as JSON by
// the API and as a page by the site's pages.
struct Refusal {
    int status;
    std::string reason;
};

// The refusal of a request that failed on the server's side (the archive cannot answer):
// 503. The failure's message may name the server's files or its database server, so it
// goes to the log, for the operator, and the client is told to look there.
Refusal ServerFailure(const std::exception& error);

// Streams a request's body into `demoDir` as <hash>.dem, hashing it as it comes, so that a
// demo is never held whole; its hash. Nothing is kept of a body refused or cut short.
// Throws Refusal: 413 over `maxUpload`, 400 for an empty or cut body, 503 when the folder
// cannot be written.
std::string ReceiveDemo(const httplib::ContentReader& reader, httplib::Response& response,
                        const std::filesystem::path& demoDir, int64_t maxUpload);

// The demo folder of uploads: --demo-dir, else "demos" beside a SQLite archive; nullopt for
// a PostgreSQL archive without --demo-dir.
std::optional<std::filesystem::path> DemoDirOf(const ServeOptions& options);

// The uploaded demos' queue, kept in the archive's uploads table so that a stopped or
// killed server loses none, and the workers that play them into the archive. It holds
// connections of its own, apart from the site's pool: one to queue and one per worker.
class Uploads {
  public:
    Uploads(const ServeOptions& options, std::filesystem::path demoDir)
        : options_(options), demoDir_(std::move(demoDir)) {}
    ~Uploads() { Stop(); }

    const std::filesystem::path& demoDir() const { return demoDir_; }

    // Demos left playing by a server that was killed are queued again; then the workers
    // start. Throws StoreError.
    void Start();

    // A demo being played is played to its end first.
    void Stop();

    // Queues a demo stored as <hash>.dem; its id. Throws StoreError.
    int64_t Enqueue(const std::string& hash, const std::string& name);

  private:
    // Bodies cut short by a server that was killed while receiving them: their files are
    // named after the server's process, which is gone.
    void RemovePartialUploads() const;

    kwstore::OpenOptions WriteOptions() const;

    kwstore::Archive& Writer();

    // Waits for an upload or the stop, at most `wait` (a queue filled by another server
    // of the same archive is found then).
    void Sleep(std::chrono::milliseconds wait);

    bool Stopping();

    void Work();

    void Play(kwstore::Archive& archive, const kwstore::Upload& upload);

    const ServeOptions& options_;
    const std::filesystem::path demoDir_;
    std::mutex writerMutex_;
    std::unique_ptr<kwstore::Archive> writer_;  // for queueing, under writerMutex_
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    size_t waiting_ = 0;  // uploads queued and not yet woken for
    std::vector<std::thread> workers_;
};

}  // namespace kwstats

#endif  // KETTLEWICK_PROGRAMS_STATS_SITE_UPLOADS_H_
