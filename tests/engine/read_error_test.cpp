// A read that fails before the end of the demo is an error naming the demo, never the
// normal end a short read at the end of the file is.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "kettlewick.h"
#include "match_generator.h"
#include "support/run_demo.h"

namespace kw::test {
namespace {

// A stream over bytes whose reads fail with EIO once `failAt` bytes have been delivered.
struct FlakyStream {
    const std::vector<uint8_t>* bytes;
    size_t position;
    size_t failAt;
};

ssize_t FlakyRead(void* cookie, char* buffer, size_t size) {
    auto* stream = static_cast<FlakyStream*>(cookie);
    if (stream->position >= stream->failAt) {
        errno = EIO;
        return -1;
    }
    size_t count = std::min(size, stream->failAt - stream->position);
    count = std::min(count, stream->bytes->size() - stream->position);
    std::copy_n(stream->bytes->data() + stream->position, count, buffer);
    stream->position += count;
    return static_cast<ssize_t>(count);
}

kettlewick::Outcome PlayFlaky(const std::vector<uint8_t>& demo, size_t failAt) {
    FlakyStream state{&demo, 0, failAt};
    cookie_io_functions_t functions{};
    functions.read = FlakyRead;
    std::FILE* stream = fopencookie(&state, "rb", functions);
    // Unbuffered, so that the failure surfaces at the byte it happens, not a buffer later.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    kettlewick::Outcome outcome = kettlewick::PlayStream(stream, "flaky.dem");
    std::fclose(stream);
    return outcome;
}

TEST(ReadErrors, StreamFailingAnywhereBeforeItsEndIsAnError) {
    const std::vector<uint8_t> demo = gen::GenerateMatch({gen::Modification::Etpro, 4, 5, 4});
    ASSERT_TRUE(kettlewick::PlayMemory(demo.data(), demo.size(), "whole").ok());
    // In the first header, between sequence and length, inside a message, deep in the demo,
    // and inside the end marker.
    for (const size_t failAt : {size_t{0}, size_t{2}, size_t{4}, size_t{20}, demo.size() / 2,
                                demo.size() - 6}) {
        SCOPED_TRACE(failAt);
        const kettlewick::Outcome outcome = PlayFlaky(demo, failAt);
        EXPECT_EQ(outcome.error, "couldn't read flaky.dem: Input/output error\n");
    }
    // Reading everything and only then failing is the normal end.
    EXPECT_TRUE(PlayFlaky(demo, demo.size()).ok());
}

TEST(ReadErrors, DirectoryIsAnErrorNamingIt) {
    const std::string directory = std::filesystem::temp_directory_path().string() + "/";
    const kettlewick::Outcome outcome = kettlewick::PlayFile(directory);
    EXPECT_EQ(outcome.error, "couldn't read " + directory + ": Is a directory\n");

    const RunResult run = RunBinary(KW_BINARY_PATH, {directory});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.output, WithBanner("ERROR: couldn't read " + directory + ": Is a directory\n\n"));
}

}  // namespace
}  // namespace kw::test
