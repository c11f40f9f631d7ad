// Both deliverables share only the C runtime and its math library with the system: the
// C++ runtime and libgcc are linked in. The dependencies are read from the files
// themselves, so the check needs no loader for 32-bit programs on the machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/elf_dependencies.h"
#include "support/run_demo.h"

namespace kw::test {
namespace {

constexpr int kMachineX86 = 3;
constexpr int kMachineX86_64 = 62;

struct Deliverable {
    std::string path;
    int bits;
    int machine;
    std::string loader;
};

std::vector<Deliverable> Deliverables() {
    std::vector<Deliverable> deliverables = {
        {KW_BINARY_PATH, 64, kMachineX86_64, "/lib64/ld-linux-x86-64.so.2"}};
    if (!Binary32Path().empty())
        deliverables.push_back({Binary32Path(), 32, kMachineX86, "/lib/ld-linux.so.2"});
    return deliverables;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

TEST(Deliverables, LinkOnlyTheCRuntimeAndLibm) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer builds link their runtimes";
#endif
    const std::set<std::string> allowed = {"libc.so.6", "libm.so.6", "ld-linux.so.2",
                                           "ld-linux-x86-64.so.2"};
    for (const Deliverable& deliverable : Deliverables()) {
        const ElfDependencies elf = ReadElfDependencies(deliverable.path);
        ASSERT_EQ(elf.error, "") << deliverable.path;
        EXPECT_EQ(elf.bits, deliverable.bits) << deliverable.path;
        EXPECT_EQ(elf.machine, deliverable.machine) << deliverable.path;
        EXPECT_EQ(elf.interpreter, deliverable.loader) << deliverable.path;
        EXPECT_NE(std::find(elf.needed.begin(), elf.needed.end(), "libc.so.6"), elf.needed.end())
            << deliverable.path << " is not linked dynamically against the C library";
        for (const std::string& library : elf.needed)
            EXPECT_TRUE(allowed.count(library)) << deliverable.path << " needs " << library;
    }
}

// A cut file reads as an error or, where the cut spares every part the reader looks at,
// as the whole file does: never as other libraries. Flipped bits in the headers may point
// anywhere; the reader must stay inside the file (the sanitizer build checks that).
TEST(ElfDependencies, DamagedDeliverablesGiveAnErrorOrTheTrueLibraries) {
    for (const Deliverable& deliverable : Deliverables()) {
        const std::vector<uint8_t> file = ReadBytes(deliverable.path);
        const ElfDependencies whole = ReadElfDependencies(file);
        ASSERT_EQ(whole.error, "") << deliverable.path;
        ASSERT_FALSE(whole.needed.empty()) << deliverable.path;

        // Every length through the headers and the loader path, then more sparsely.
        for (size_t length = 0; length < file.size(); length += length < 8192 ? 1 : 4093) {
            const ElfDependencies cut = ReadElfDependencies(std::span(file).first(length));
            if (!cut.error.empty()) continue;
            ASSERT_EQ(cut.needed, whole.needed) << deliverable.path << " cut at " << length;
            ASSERT_EQ(cut.interpreter, whole.interpreter) << deliverable.path << " cut at " << length;
        }
        EXPECT_NE(ReadElfDependencies(std::span(file).first(40)).error, "");

        // Bits flipped in the first KiB of one copy, restored after each round: copying the
        // whole file every round made this test take minutes under the sanitizers.
        std::mt19937 rng(7);
        int readable = 0;
        std::vector<uint8_t> mutated = file;
        constexpr size_t kHead = 1024;
        for (int round = 0; round < 2000; ++round) {
            for (int k = 0; k < 1 + round % 4; ++k) {
                const size_t at = rng() % kHead;
                mutated[at] = static_cast<uint8_t>(mutated[at] ^ (1u << (rng() % 8)));
            }
            readable += ReadElfDependencies(mutated).error.empty();
            std::copy(file.begin(), file.begin() + kHead, mutated.begin());
        }
        EXPECT_GT(readable, 0) << "every flipped bit broke the file: the sweep tests nothing";
    }
}

TEST(ElfDependencies, FilesThatAreNotElfAreErrors) {
    std::mt19937 rng(1);
    std::vector<uint8_t> garbage(4096);
    for (uint8_t& byte : garbage) byte = static_cast<uint8_t>(rng());
    std::vector<uint8_t> bigEndian = ReadBytes(KW_BINARY_PATH);
    bigEndian.resize(4096);
    bigEndian[5] = 2;
    const std::string text = "#!/bin/sh\necho not a program\n";
    const std::vector<std::vector<uint8_t>> files = {
        {}, garbage, {text.begin(), text.end()}, bigEndian, {0x7f, 'E', 'L', 'F', 3, 1, 1}};
    for (const std::vector<uint8_t>& file : files)
        EXPECT_NE(ReadElfDependencies(file).error, "") << file.size() << " bytes";
    EXPECT_NE(ReadElfDependencies(std::string("/no/such/program")).error, "");
}

}  // namespace
}  // namespace kw::test
