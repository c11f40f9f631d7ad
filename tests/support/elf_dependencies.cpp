/*
 * Pulls the loader path and the needed library names out of an ELF image held in memory. The path
 * overload loads the whole file and hands it to the span overload, which does the parsing. That
 * one picks a field layout by ELF class, walks the program headers to collect segments, then walks
 * the dynamic entries and resolves their name offsets through the string table. Offsets taken from
 * the file go through FileBytes, and the first broken rule ends the run through Fail. The order
 * matters: loadable segments must be known before the string table's address can be turned into a
 * file offset.
 */
#include "support/elf_dependencies.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace kw::test {

namespace {

// The few ELF values read here, named as in <elf.h>.
constexpr uint8_t ELFCLASS32 = 1;
constexpr uint8_t ELFCLASS64 = 2;
constexpr uint8_t ELFDATA2LSB = 1;
constexpr uint64_t PN_XNUM = 0xffff;
constexpr uint64_t PT_LOAD = 1;
constexpr uint64_t PT_DYNAMIC = 2;
constexpr uint64_t PT_INTERP = 3;
constexpr uint64_t DT_NULL = 0;
constexpr uint64_t DT_NEEDED = 1;
constexpr uint64_t DT_STRTAB = 5;
constexpr uint64_t DT_STRSZ = 10;

// Where the fields read here lie, for one ELF class. A dynamic entry is a tag and a
// value of one address width each.
struct ClassLayout {
    unsigned address;  // width of an address, an offset and a dynamic tag or value
    uint64_t headerSize, phoff, phentsize, phnum;
    uint64_t programHeaderSize, pOffset, pVaddr, pFilesz;
};
constexpr ClassLayout kLayout32 = {4, 52, 28, 42, 44, 32, 4, 8, 16};
// Values follow the member order of ClassLayout. The offset field sits at 8 here but at 4 in the
// 32-bit table, because 64-bit program headers put the flags right after the type.
constexpr ClassLayout kLayout64 = {8, 64, 32, 54, 56, 56, 8, 16, 32};

// A file as a bounds-checked sequence of little-endian fields.
class FileBytes {
public:
    explicit FileBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // Whether [offset, offset + length) lies inside the file (no overflow possible).
    bool Contains(uint64_t offset, uint64_t length) const {
        // The subtraction runs only once offset is known to be within the size, so it cannot wrap;
        // adding offset and length could, with values taken from a damaged file.
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    // The unsigned little-endian integer of `width` bytes at `offset`; false past the end.
    bool Read(uint64_t offset, unsigned width, uint64_t& value) const {
        if (!Contains(offset, width)) return false;
        value = 0;
        // Goes from the highest byte down: the bytes 34 12 with width 2 give 0x12 first, then
        // 0x1234. On failure the caller's value is left untouched.
        for (unsigned i = width; i-- > 0;) value = value << 8 | bytes_[offset + i];
        return true;
    }

    // The text at `offset` up to its NUL, which must come before `end`; false if none does.
    bool ReadString(uint64_t offset, uint64_t end, std::string& text) const {
        // An end that wrapped around in the caller's addition is smaller than offset and is
        // refused here, as is an empty range.
        if (offset >= end || !Contains(offset, end - offset)) return false;
        const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
        const auto last = bytes_.begin() + static_cast<std::ptrdiff_t>(end);
        const auto nul = std::find(first, last, uint8_t{0});
        if (nul == last) return false;
        text.assign(first, nul);
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

// Keeps the size in the file, not in memory, since an address past filesz has no bytes to read.
struct Segment {
    uint64_t offset = 0, vaddr = 0, filesz = 0;
};

// Starts from a new result, so fields already filled in, such as bits, are dropped and only the
// error is reported.
ElfDependencies Fail(std::string message) {
    ElfDependencies result;
    result.error = std::move(message);
    return result;
}

}  // namespace

ElfDependencies ReadElfDependencies(std::span<const uint8_t> file) {
    const FileBytes bytes(file);
    // Twenty bytes reach through the machine field at 18, enough to choose a class; the full
    // header size depends on that class and is checked afterwards.
    if (!bytes.Contains(0, 20)) return Fail("shorter than an ELF header");
    // The literal is split because E is a hex digit and would otherwise become part of the \x7f
    // escape.
    if (!std::equal(file.begin(), file.begin() + 4, "\x7f" "ELF")) return Fail("not an ELF file");
    if (file[5] != ELFDATA2LSB) return Fail("not a little-endian ELF file");
    if (file[4] != ELFCLASS32 && file[4] != ELFCLASS64) return Fail("unknown ELF class");
    const ClassLayout& layout = file[4] == ELFCLASS32 ? kLayout32 : kLayout64;
    const unsigned width = layout.address;

    ElfDependencies result;
    result.bits = file[4] == ELFCLASS32 ? 32 : 64;
    uint64_t machine = 0, phoff = 0, phentsize = 0, phnum = 0;
    if (!bytes.Contains(0, layout.headerSize) || !bytes.Read(18, 2, machine) ||
        !bytes.Read(layout.phoff, width, phoff) || !bytes.Read(layout.phentsize, 2, phentsize) ||
        !bytes.Read(layout.phnum, 2, phnum)) {
        return Fail("shorter than an ELF header");
    }
    result.machine = static_cast<int>(machine);
    // This value means the real count is kept in the first section header, so it must not be used
    // as a count.
    if (phnum == PN_XNUM) return Fail("too many program headers");
    if (phnum > 0 && phentsize < layout.programHeaderSize)
        return Fail("program header entries are too small");
    // Both factors were read from 2-byte fields, so the product stays below 2^32 and cannot
    // overflow.
    if (!bytes.Contains(phoff, phnum * phentsize))
        return Fail("program headers lie past the end of the file");

    std::vector<Segment> loads;
    Segment interp, dynamic;
    bool hasInterp = false, hasDynamic = false;
    for (uint64_t i = 0; i < phnum; ++i) {
        // Steps by the size the file states, which may exceed the layout's. The reads below ignore
        // their results because the whole table was checked above and each entry is at least
        // programHeaderSize long.
        const uint64_t at = phoff + i * phentsize;
        uint64_t type = 0;
        Segment segment;
        bytes.Read(at, 4, type);
        bytes.Read(at + layout.pOffset, width, segment.offset);
        bytes.Read(at + layout.pVaddr, width, segment.vaddr);
        bytes.Read(at + layout.pFilesz, width, segment.filesz);
        if (type == PT_LOAD) {
            loads.push_back(segment);
        } else if (type == PT_INTERP && !hasInterp) {
            interp = segment;
            hasInterp = true;
        } else if (type == PT_DYNAMIC && !hasDynamic) {
            dynamic = segment;
            hasDynamic = true;
        }
    }

    if (hasInterp &&
        !bytes.ReadString(interp.offset, interp.offset + interp.filesz, result.interpreter)) {
        return Fail("the loader path lies past the end of the file or has no end");
    }
    if (!hasDynamic) return result;
    if (!bytes.Contains(dynamic.offset, dynamic.filesz))
        return Fail("the dynamic segment lies past the end of the file");

    // The names are offsets into the string table, which the dynamic segment gives by
    // its address; the loadable segment holding that address places it in the file.
    std::vector<uint64_t> nameOffsets;
    uint64_t strtabAddress = 0, strtabSize = 0;
    bool hasStrtab = false;
    // The range check above keeps this sum from wrapping. A trailing piece shorter than one entry
    // (8 or 16 bytes) is not read, and a missing DT_NULL simply ends the walk at the segment's
    // end.
    for (uint64_t at = dynamic.offset; at + 2 * width <= dynamic.offset + dynamic.filesz;
         at += 2 * width) {
        uint64_t tag = 0, value = 0;
        bytes.Read(at, width, tag);
        bytes.Read(at + width, width, value);
        if (tag == DT_NULL) break;
        if (tag == DT_NEEDED) {
            // Only the offset is kept for now, as the string table's entry may come after the
            // names.
            nameOffsets.push_back(value);
        } else if (tag == DT_STRTAB) {
            strtabAddress = value;
            hasStrtab = true;
        } else if (tag == DT_STRSZ) {
            strtabSize = value;
        }
    }
    if (nameOffsets.empty()) return result;
    if (!hasStrtab) return Fail("needed libraries but no string table");

    // Comparing first and subtracting after avoids overflow in vaddr + filesz.
    const auto holder = std::find_if(loads.begin(), loads.end(), [&](const Segment& load) {
        return strtabAddress >= load.vaddr && strtabAddress - load.vaddr < load.filesz;
    });
    if (holder == loads.end()) return Fail("the string table is in no loadable segment");
    if (!bytes.Contains(holder->offset, holder->filesz))
        return Fail("the string table's segment lies past the end of the file");
    // For a segment at offset 0x1000 and address 0x2000, a table at address 0x2150 lies at 0x1150
    // in the file.
    const uint64_t strtab = holder->offset + (strtabAddress - holder->vaddr);
    if (!bytes.Contains(strtab, strtabSize))
        return Fail("the string table lies past the end of the file");

    for (const uint64_t nameOffset : nameOffsets) {
        std::string name;
        // Testing against the size first keeps the sum below from wrapping. Without a DT_STRSZ
        // entry the size is 0 and every name fails here. The end passed on is the table's, so a
        // name must also finish inside it.
        if (nameOffset >= strtabSize ||
            !bytes.ReadString(strtab + nameOffset, strtab + strtabSize, name)) {
            return Fail("a needed library's name lies outside the string table");
        }
        result.needed.push_back(name);
    }
    return result;
}

ElfDependencies ReadElfDependencies(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read " + path);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    return ReadElfDependencies(std::span<const uint8_t>(bytes));
}

}  // namespace kw::test
