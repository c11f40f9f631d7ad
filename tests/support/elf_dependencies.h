// Reads which shared libraries a Linux program asks the loader for, without running the
// loader: the DT_NEEDED entries of its dynamic section and its PT_INTERP loader path.
// Little-endian ELF of both classes (32- and 64-bit); every offset in the file is
// bounds-checked, so a damaged file gives an error message, never a bad read.

#ifndef KETTLEWICK_TESTS_SUPPORT_ELF_DEPENDENCIES_H_
#define KETTLEWICK_TESTS_SUPPORT_ELF_DEPENDENCIES_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kw::test {

struct ElfDependencies {
    std::string error;                // empty when the file was read; else what is wrong
    int bits = 0;                     // 32 or 64 (ELFCLASS32, ELFCLASS64)
    int machine = 0;                  // e_machine: 3 for 32-bit x86, 62 for x86-64
    std::string interpreter;          // PT_INTERP, empty for a program without one
    std::vector<std::string> needed;  // DT_NEEDED names, in file order
};

// Reads the dependencies from the bytes of an ELF file. A file without a dynamic
// segment (static program) reads with no needed libraries.
ElfDependencies ReadElfDependencies(std::span<const uint8_t> file);

// The same for the file at the path; an unreadable file is an error.
ElfDependencies ReadElfDependencies(const std::string& path);

}  // namespace kw::test

#endif  // KETTLEWICK_TESTS_SUPPORT_ELF_DEPENDENCIES_H_
