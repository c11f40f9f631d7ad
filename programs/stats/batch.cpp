/*
 * Plays a list of demos on several threads and hands each outcome to a callback. The workers draw
 * indexes from one shared counter, read the file into a buffer of their own and play it from
 * memory. Meanwhile the calling thread draws the progress line, if wanted, and then joins the
 * workers. A file that cannot be read or played becomes an outcome with an error text, so one bad
 * demo does not end the batch.
 */
#include "batch.h"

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
#include <system_error>
#include <thread>

namespace kwstats {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr double kBytesPerMegabyte = 1e6;

std::string ErrnoText(int number) {
    return std::error_code(number, std::generic_category()).message();
}

uint64_t FileSize(const std::string& path) {
    struct stat info {};
    // Counts as 0 when missing or not a regular file; the total is needed only for the time left.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<uint64_t>(info.st_size);
}

// Shared between the workers and the thread that draws the progress line.
struct BatchState {
    std::atomic<size_t> next{0};
    std::atomic<size_t> finished{0};
    std::atomic<uint64_t> bytesRead{0};
    std::mutex mutex;
    std::condition_variable allDone;
};

// The time left assumes the average rate so far. With 100 of 300 MB read in 10 s, the rate is 10
// MB/s and the remaining 200 MB give 0:20. Before any bytes are counted it shows --:--.
void DrawProgress(size_t finished, size_t total, uint64_t bytesRead, uint64_t totalBytes,
                  double seconds) {
    const double rate = seconds > 0.0 ? static_cast<double>(bytesRead) / seconds : 0.0;
    std::string left = "--:--";
    if (rate > 0.0 && bytesRead > 0) {
        // Files may have grown since they were measured, so the subtraction is guarded against
        // wrapping below zero.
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

bool ReadWholeFile(const std::string& path, std::vector<char>& bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "couldn't open " + path + ": " + ErrnoText(errno);
        return false;
    }
    struct stat info {};
    const size_t expected =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : 0;
    bytes.clear();
    // One byte more than expected lets the read that finds the end of the file happen without
    // growing the buffer: 100 bytes get a buffer of 101. With no known size it starts at 2 and
    // doubles.
    bytes.resize(std::max<size_t>(expected, 1) + 1);
    size_t used = 0;
    for (;;) {
        // A full buffer has to grow first, because a read of zero bytes returns 0 and would look
        // like the end of the file.
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "couldn't read " + path + ": " + ErrnoText(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    ::close(fd);
    bytes.resize(used);
    return true;
}

unsigned DefaultJobs() {
    // hardware_concurrency may return 0 when the number is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

void PlayDemos(const std::vector<std::string>& paths, const BatchOptions& options,
               const DemoDone& done) {
    BatchState state;
    uint64_t totalBytes = 0;
    if (options.showProgress)
        for (const std::string& path : paths)
            totalBytes += FileSize(path);

    kettlewick::Options engineOptions;
    engineOptions.eventLog = options.eventLog;
    const auto worker = [&] {
        std::vector<char> bytes;
        // One context's memory per worker, reused from demo to demo.
        kettlewick::Replayer replayer;
        for (;;) {
            // Each index goes to exactly one worker.
            const size_t index = state.next.fetch_add(1);
            if (index >= paths.size()) break;
            kettlewick::Outcome outcome;
            std::string error;
            try {
                if (ReadWholeFile(paths[index], bytes, error)) {
                    outcome = replayer.PlayMemory(bytes.data(), bytes.size(), paths[index],
                                                  engineOptions);
                    state.bytesRead += bytes.size();
                } else {
                    outcome.error = error + "\n";
                }
            } catch (const std::exception& exception) {
                outcome = kettlewick::Outcome{};
                outcome.error = std::string(exception.what()) + "\n";
            }
            // Called on the worker's thread, possibly by several at once and not in the order of
            // the paths. It is outside the try block, so it must not throw: that would end the
            // process.
            done(index, std::move(outcome));
            if (state.finished.fetch_add(1) + 1 == paths.size()) {
                // Taking the mutex keeps this notice from falling between the drawing thread's
                // check and its wait.
                std::lock_guard<std::mutex> lock(state.mutex);
                state.allDone.notify_all();
            }
        }
    };

    // 8 jobs for 3 demos give 3 threads, and 0 jobs give 1.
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
    // The workers use local variables of this function, so it must not return before they end.
    for (std::thread& thread : workers)
        thread.join();
}

}  // namespace kwstats
