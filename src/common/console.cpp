/*
 * Formats printf-style text through AppendFormatted, which Out_Printf points at a console's text
 * once the level passes, and error at the message of the FatalError it throws.
 */
#include "common/console.h"

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace kw {

namespace {

void AppendFormatted(std::string& out, const char* format, va_list args) {
    std::array<char, 1024> buffer;
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    // The length excludes the terminator: 1023 characters fit the buffer, 1024 take the second
    // pass, and a negative result appends nothing.
    if (length >= 0 && static_cast<size_t>(length) < buffer.size()) {
        out.append(buffer.data(), static_cast<size_t>(length));
    } else if (length > 0) {
        // Only a very long demo path gets here.
        const size_t start = out.size();
        // The extra byte holds the terminator vsnprintf writes; the last resize drops it.
        out.resize(start + static_cast<size_t>(length) + 1);
        std::vsnprintf(out.data() + start, static_cast<size_t>(length) + 1, format, again);
        out.resize(start + static_cast<size_t>(length));
    }
    va_end(again);
}

bool LevelIsPrinted(OutputLevel level, int32_t verbosity) {
    switch (level) {
        case OUT_ALWAYS:
            return true;
        case OUT_VERBOSE:
            return verbosity != 0;
        // A verbosity of 3 prints OUT_VERBOSE lines but not these.
        case OUT_DEBUG:
            return verbosity == 2;
        default:
            return false;
    }
}

}  // namespace

void Out_Printf(Console& console, OutputLevel level, const char* format, ...) {
    if (!LevelIsPrinted(level, console.verbosity)) return;
    va_list args;
    va_start(args, format);
    AppendFormatted(console.text, format, args);
    va_end(args);
}

void error(const char* format, ...) {
    FatalError failure;
    va_list args;
    va_start(args, format);
    AppendFormatted(failure.message, format, args);
    va_end(args);
    throw failure;
}

}  // namespace kw
