// Both deliverables share only the C runtime and its math library with the system: the
// C++ runtime and libgcc are linked in.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/run_demo.h"

namespace kw::test {
namespace {

bool IsAllowedDependency(const std::string& line) {
    for (const char* allowed : {"linux-vdso.so", "linux-gate.so", "libc.so.6", "libm.so.6",
                                "ld-linux.so.2", "ld-linux-x86-64.so.2"}) {
        if (line.find(allowed) != std::string::npos) return true;
    }
    return false;
}

TEST(Deliverables, LinkOnlyTheCRuntimeAndLibm) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer builds link their runtimes";
#endif
    for (const std::string& binary : {std::string(KW_BINARY_PATH), Binary32Path()}) {
        if (binary.empty() || !std::filesystem::exists(binary)) continue;
        const RunResult ldd = RunBinary("ldd", {binary});
        ASSERT_EQ(ldd.status, 0) << ldd.errors;
        std::istringstream lines(ldd.output);
        std::string line;
        int libraries = 0;
        while (std::getline(lines, line)) {
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            EXPECT_TRUE(IsAllowedDependency(line)) << binary << ": " << line;
            ++libraries;
        }
        EXPECT_GE(libraries, 3) << binary;
    }
}

}  // namespace
}  // namespace kw::test
