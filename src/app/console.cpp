/*
 * Formats printf-style text and sends it to standard output or, while one is set, to a capturing
 * string. Leveled messages pass a verbosity check first; fatal ones skip it, then close the demo
 * and throw. The output and playback state is process-wide and has no lock, so callers must take
 * turns.
 */
#include "app/console.h"

#include <array>
#include <cstdarg>
#include <cstddef>

namespace kw {

int32_t outputVerbosity = 0;
std::FILE* demoFile = nullptr;
int32_t demoFinished = 0;
int32_t demoBlockSequence = 0;

namespace {

std::string* outputCapture = nullptr;

void WriteOut(const char* text, size_t length) {
    if (outputCapture != nullptr) {
        outputCapture->append(text, length);
    } else {
        std::fwrite(text, 1, length, stdout);
    }
}

void WriteFormatted(const char* format, va_list args) {
    std::array<char, 4096> buffer;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    // 4095 characters and the terminator just fit; at 4096 the text was cut and is formatted
    // again. A negative length, a formatting failure, prints nothing.
    if (length >= 0 && static_cast<size_t>(length) < buffer.size()) {
        WriteOut(buffer.data(), static_cast<size_t>(length));
    } else if (length > 0) {
        // Only a very long demo path gets here.
        std::string text(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        WriteOut(text.data(), static_cast<size_t>(length));
    }
    va_end(again);
}

bool LevelIsPrinted(OutputLevel level) {
    switch (level) {
        case OUT_ALWAYS:
            return true;
        case OUT_VERBOSE:
            return outputVerbosity != 0;
        case OUT_DEBUG:
            return outputVerbosity == 2;
        default:
            return false;
    }
}

}  // namespace

void Out_Printf(OutputLevel level, const char* format, ...) {
    if (!LevelIsPrinted(level)) return;
    va_list args;
    va_start(args, format);
    WriteFormatted(format, args);
    va_end(args);
}

void error(const char* format, ...) {
    WriteOut("ERROR: ", 7);
    va_list args;
    va_start(args, format);
    WriteFormatted(format, args);
    va_end(args);
    WriteOut("\n", 1);
    Demo_Close();
    throw FatalError{};
}

void Out_SetCapture(std::string* capture) {
    // Only the pointer is kept, so the string must outlive the capture.
    outputCapture = capture;
}

void Demo_Close() {
    // A repeated call does nothing until demoFinished is reset.
    if (demoFinished != 0) return;
    if (demoFile != nullptr) {
        std::fclose(demoFile);
        demoFile = nullptr;
    }
    demoFinished = 1;
}

}  // namespace kw
