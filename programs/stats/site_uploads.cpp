#include "site_uploads.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "store/sha256.h"

namespace kwstats {

namespace fs = std::filesystem;

namespace {

// The start of the name of an upload's file while it is received: then the server's
// process id and a unique part.
constexpr const char* kPartialUpload = ".upload-";

// Demos played at once: playback takes a core each, and the site shares the machine.
constexpr unsigned kUploadWorkers = 2;

std::string ErrnoText() { return std::strerror(errno); }

// The demo folder cannot be written: where is for the operator's log, why for the client.
Refusal WriteFailure(const fs::path& demoDir) {
    const std::string reason = ErrnoText();
    std::fprintf(stderr, "kettlewick-stats serve: uploads: couldn't write to %s: %s\n",
                 demoDir.c_str(), reason.c_str());
    return Refusal{503, "couldn't write to the demo folder: " + reason};
}

}  // namespace

void Uploads::Start() {
    RemovePartialUploads();
    {
        const std::lock_guard<std::mutex> lock(writerMutex_);
        Writer().RequeuePlayingUploads();
    }
    for (unsigned i = 0; i < kUploadWorkers; ++i) workers_.emplace_back([this] { Work(); });
}

void Uploads::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

int64_t Uploads::Enqueue(const std::string& hash, const std::string& name) {
    int64_t id = 0;
    {
        const std::lock_guard<std::mutex> lock(writerMutex_);
        try {
            id = Writer().EnqueueUpload(hash, name);
        } catch (const kwstore::StoreError&) {
            writer_.reset();  // the next upload connects afresh
            throw;
        }
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++waiting_;
    }
    wake_.notify_one();
    return id;
}

void Uploads::RemovePartialUploads() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(demoDir_, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPartialUpload, 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + std::strlen(kPartialUpload), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            fs::remove(entry.path(), error);
    }
}

kwstore::OpenOptions Uploads::WriteOptions() const {
    kwstore::OpenOptions open;
    open.mode = kwstore::OpenMode::ReadWrite;
    open.lockTimeoutMs = options_.lockTimeoutSeconds * 1000;
    return open;
}

kwstore::Archive& Uploads::Writer() {
    if (!writer_)
        writer_ = std::make_unique<kwstore::Archive>(
            kwstore::Archive::Open(options_.db, WriteOptions()));
    return *writer_;
}

void Uploads::Sleep(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, wait, [this] { return stop_ || waiting_ > 0; });
    if (waiting_ > 0) --waiting_;
}

bool Uploads::Stopping() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

void Uploads::Work() {
    std::unique_ptr<kwstore::Archive> archive;
    while (!Stopping()) {
        try {
            if (!archive)
                archive = std::make_unique<kwstore::Archive>(
                    kwstore::Archive::Open(options_.db, WriteOptions()));
            const std::optional<kwstore::Upload> upload = archive->TakeUpload();
            if (upload) {
                Play(*archive, *upload);
            } else {
                Sleep(std::chrono::seconds(2));
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "kettlewick-stats serve: uploads: %s\n", error.what());
            archive.reset();
            Sleep(std::chrono::seconds(1));
        }
    }
}

void Uploads::Play(kwstore::Archive& archive, const kwstore::Upload& upload) {
    const fs::path path = demoDir_ / (upload.hash + ".dem");
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    if (!file.good() && !file.eof()) {
        // Shown by the site: the file, not its folder.
        archive.FinishUpload(upload.id, false, "couldn't read " + path.filename().string());
        return;
    }
    kwstore::IndexOptions index;
    index.jobs = 1;
    try {
        archive.IndexDemos({kwstore::NamedDemo{upload.name, std::move(bytes), std::nullopt}},
                           index);
    } catch (const kwstore::StoreError&) {
        // Tried again later rather than lost.
        try {
            archive.RequeueUpload(upload.id);
        } catch (const kwstore::StoreError&) {
        }
        throw;
    }
    const std::optional<kwstore::MatchState> stored = archive.MatchStateOf(upload.hash);
    if (!stored) {
        archive.FinishUpload(upload.id, false, "the demo was not stored");
    } else {
        archive.FinishUpload(upload.id, stored->played, stored->error);
    }
}

namespace {

// A file descriptor closed (and its file removed, unless kept) when it goes.
struct TemporaryFile {
    int fd = -1;
    std::string path;
    bool kept = false;
    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
        if (!kept && !path.empty()) ::unlink(path.c_str());
    }
};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        data += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace

// Streams a request's body into the demo folder as <hash>.dem, hashing it as it comes, so
// that a demo is never held whole; its hash. Nothing is kept of a body refused or cut short.
std::string ReceiveDemo(const httplib::ContentReader& reader, httplib::Response& response,
                        const fs::path& demoDir, int64_t maxUpload) {
    TemporaryFile temporary;
    temporary.path = (demoDir / (kPartialUpload + std::to_string(::getpid()) + "-XXXXXX")).string();
    temporary.fd = ::mkostemp(temporary.path.data(), O_CLOEXEC);
    if (temporary.fd < 0) {
        temporary.path.clear();
        throw WriteFailure(demoDir);
    }
    kwstore::Sha256 sha;
    int64_t size = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    const bool whole = reader([&](const char* data, size_t length) {
        size += static_cast<int64_t>(length);
        if (size > maxUpload) {
            tooLarge = true;
            return false;
        }
        sha.Add(data, length);
        if (!WriteAll(temporary.fd, data, length)) {
            writeFailed = true;
            return false;
        }
        return true;
    });
    // httplib refuses a declared length over its limit itself, with 413.
    if (tooLarge || response.status == 413)
        throw Refusal{413, "the demo is larger than " + std::to_string(maxUpload) + " bytes"};
    if (writeFailed)
        throw WriteFailure(demoDir);
    if (!whole) throw Refusal{400, "the demo's bytes were cut short"};
    if (size == 0) throw Refusal{400, "the request carries no demo (its body is empty)"};
    if (::fsync(temporary.fd) != 0)
        throw WriteFailure(demoDir);
    const std::string hash = sha.Hex();
    const fs::path stored = demoDir / (hash + ".dem");
    // The same bytes under the same name: what is there already is kept.
    if (!fs::exists(stored)) {
        if (::rename(temporary.path.c_str(), stored.c_str()) != 0)
            throw WriteFailure(demoDir);
        temporary.kept = true;
        const int folder = ::open(demoDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);  // the rename itself survives a crash
            ::close(folder);
        }
    }
    return hash;
}

Refusal ServerFailure(const std::exception& error) {
    std::fprintf(stderr, "kettlewick-stats serve: %s\n", error.what());
    return Refusal{503, "the server cannot answer now (its log says why)"};
}

// The demo folder of uploads: --demo-dir, else "demos" beside a SQLite archive.
std::optional<fs::path> DemoDirOf(const ServeOptions& options) {
    if (!options.demoDir.empty()) return fs::path(options.demoDir);
    if (kwstore::IsPostgresUri(options.db)) return std::nullopt;
    return fs::absolute(options.db).parent_path() / "demos";
}

}  // namespace kwstats
