#include "batch/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace kwstats {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr double kBytesPerMegabyte = 1e6;

std::string ErrnoText(int number) {
    return std::error_code(number, std::generic_category()).message();
}

bool IsStandardInput(const std::string& path) {
    return path == kStandardInput;
}

// The size of a regular file; 0 for anything else, whose size is not known before it
// has been read to its end.
uint64_t RegularFileSize(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<uint64_t>(info.st_size);
}

uint64_t RegularFileSize(const std::string& path) {
    struct stat info {};
    if (IsStandardInput(path) || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<uint64_t>(info.st_size);
}

// A descriptor of its own for the path, closed on exec; -1 with errno set when it cannot
// be opened. Standard input is duplicated, so that closing the copy leaves it open.
int OpenInput(const std::string& path) {
    if (IsStandardInput(path)) return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);  // opening a pipe waits for its writer
    return fd;
}

// Bytes each worker's stream reads at once: a few blocks of a demo (at most 16 KiB each)
// per read call, where the default buffer of a page would take two or three calls for
// every block.
constexpr size_t kReadBuffer = size_t{64} << 10;

// Plays one demo from a stream through the worker's replayer. `fileBytes` is set to the
// size of a regular file, 0 for anything else.
kettlewick::Outcome PlayPath(kettlewick::Replayer& replayer, const std::string& path,
                             const kettlewick::Options& options, std::vector<char>& buffer,
                             uint64_t& fileBytes) {
    fileBytes = 0;
    kettlewick::Outcome outcome;
    const int fd = OpenInput(path);
    if (fd < 0) {
        outcome.error = "couldn't open " + path + ": " + ErrnoText(errno) + "\n";
        return outcome;
    }
    std::FILE* const stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        outcome.error = "couldn't open " + path + ": " + ErrnoText(errno) + "\n";
        ::close(fd);
        return outcome;
    }
    fileBytes = RegularFileSize(fd);
    std::setvbuf(stream, buffer.data(), _IOFBF, buffer.size());
    try {
        // The engine takes the size of a regular file from the stream itself, so a short
        // demo still plays with its tables in one huge page.
        outcome = replayer.PlayStream(stream, path, options);
    } catch (...) {
        std::fclose(stream);
        throw;
    }
    std::fclose(stream);
    return outcome;
}

// Shared between the workers and the thread that draws the progress line.
struct BatchState {
    std::atomic<size_t> next{0};
    std::atomic<size_t> finished{0};
    std::atomic<uint64_t> bytesRead{0};
    std::mutex mutex;
    std::condition_variable allDone;
};

void DrawProgress(size_t finished, size_t total, uint64_t bytesRead, uint64_t totalBytes,
                  double seconds) {
    const double rate = seconds > 0.0 ? static_cast<double>(bytesRead) / seconds : 0.0;
    std::string left = "--:--";
    if (rate > 0.0 && bytesRead > 0) {
        const auto remaining = static_cast<uint64_t>(
            static_cast<double>(totalBytes > bytesRead ? totalBytes - bytesRead : 0) / rate);
        std::array<char, 32> text{};
        std::snprintf(text.data(), text.size(), "%llu:%02llu",
                      static_cast<unsigned long long>(remaining / 60),
                      static_cast<unsigned long long>(remaining % 60));
        left = text.data();
    }
    // Carriage return and erase to the end of the line: the line is redrawn in place.
    std::fprintf(stderr, "\r\033[K%zu/%zu demos, %.1f MB/s, %s left", finished, total,
                 rate / kBytesPerMegabyte, left.c_str());
    std::fflush(stderr);
}

}  // namespace

SmallFile ReadSmallFile(const std::string& path, size_t limit, std::vector<char>& bytes,
                        std::string& error) {
    const int fd = OpenInput(path);
    if (fd < 0) {
        error = "couldn't open " + path + ": " + ErrnoText(errno);
        return SmallFile::Failed;
    }
    // A regular file's size sets the first allocation; anything else grows as it is read,
    // never past the limit and one byte.
    const size_t expected = static_cast<size_t>(std::min<uint64_t>(RegularFileSize(fd), limit));
    bytes.clear();
    bytes.resize(std::max<size_t>(expected, 4096) + 1);
    size_t used = 0;
    for (;;) {
        if (used == bytes.size()) bytes.resize(std::min(bytes.size() * 2, limit + 1));
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "couldn't read " + path + ": " + ErrnoText(errno);
            ::close(fd);
            return SmallFile::Failed;
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
        if (used > limit) {
            error = path + ": larger than " + std::to_string(limit) + " bytes";
            ::close(fd);
            return SmallFile::TooLarge;
        }
    }
    ::close(fd);
    bytes.resize(used);
    return SmallFile::Read;
}

unsigned DefaultJobs() {
    return std::max(1u, std::thread::hardware_concurrency());
}

void PlayDemos(const std::vector<std::string>& paths, const BatchOptions& options,
               const DemoDone& done) {
    BatchState state;
    uint64_t totalBytes = 0;
    if (options.showProgress)
        for (const std::string& path : paths)
            totalBytes += RegularFileSize(path);

    kettlewick::Options engineOptions;
    engineOptions.eventLog = options.eventLog;
    engineOptions.track = options.track;
    const auto worker = [&] {
        // One context's memory and one read buffer per worker, reused from demo to demo.
        std::vector<char> buffer(kReadBuffer);
        kettlewick::Replayer replayer;
        for (;;) {
            if (options.beforeNext) options.beforeNext();
            const size_t index = state.next.fetch_add(1);
            if (index >= paths.size()) break;
            kettlewick::Outcome outcome;
            try {
                uint64_t fileBytes = 0;
                outcome = PlayPath(replayer, paths[index], engineOptions, buffer, fileBytes);
                state.bytesRead += fileBytes;
            } catch (const std::exception& exception) {
                outcome = kettlewick::Outcome{};
                outcome.error = std::string(exception.what()) + "\n";
            }
            done(index, std::move(outcome));
            if (state.finished.fetch_add(1) + 1 == paths.size()) {
                std::lock_guard<std::mutex> lock(state.mutex);
                state.allDone.notify_all();
            }
        }
    };

    const unsigned jobs = static_cast<unsigned>(
        std::clamp<size_t>(options.jobs, 1, std::max<size_t>(paths.size(), 1)));
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < jobs; ++i)
        workers.emplace_back(worker);

    if (options.showProgress) {
        const Clock::time_point start = Clock::now();
        std::unique_lock<std::mutex> lock(state.mutex);
        while (state.finished.load() < paths.size()) {
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            DrawProgress(state.finished.load(), paths.size(), state.bytesRead.load(), totalBytes,
                         seconds);
            state.allDone.wait_for(lock, kProgressInterval);
        }
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    for (std::thread& thread : workers)
        thread.join();
}

}  // namespace kwstats

namespace kwstats {

InOrder::InOrder(size_t heldBytesLimit, Emit emit)
    : heldBytesLimit_(heldBytesLimit), emit_(std::move(emit)) {}

void InOrder::WaitForRoom() {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return heldBytes_ <= heldBytesLimit_; });
}

void InOrder::Put(size_t index, std::string text, std::string failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index != next_) {
        heldBytes_ += text.size() + failure.size();
        held_.emplace(index, std::make_pair(std::move(text), std::move(failure)));
        return;
    }
    emit_(index, text, failure);
    ++next_;
    while (!held_.empty() && held_.begin()->first == next_) {
        const auto node = held_.extract(held_.begin());
        heldBytes_ -= node.mapped().first.size() + node.mapped().second.size();
        emit_(next_, node.mapped().first, node.mapped().second);
        ++next_;
    }
    room_.notify_all();
}

Summary SummarizeDemos(const std::vector<std::string>& paths, const BatchOptions& options) {
    Summary summary;
    std::mutex mutex;
    PlayDemos(paths, options, [&](size_t index, kettlewick::Outcome&& outcome) {
        Summary part;
        AddOutcome(part, paths[index], outcome);
        const std::lock_guard<std::mutex> lock(mutex);
        MergeInto(summary, part);
    });
    return summary;
}

}  // namespace kwstats
