// libFuzzer entry: plays arbitrary bytes as a demo file, in this process, through the same
// path as the program (stream playback with banner, report or "ERROR: ..." line). Every
// input must end in one of the two exit statuses; anything else (a crash, a sanitizer
// report, a stray exception, another status) is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/console.h"
#include "app/kettlewick_main.h"
#include "msg/huffman.h"

// The decoding tree is built once per process, on the first message; building it takes a
// noticeable part of a second under the sanitizers, which the first input must not pay
// against the per-input timeout.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (!kw::messageDecoderBuilt) kw::Huffman_BuildDecoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kw::Kettlewick_ResetProcessState();

    // fmemopen refuses an empty buffer; an empty demo is a stream already at its end.
    static char emptyByte = 0;
    std::FILE* stream = size == 0 ? ::fmemopen(&emptyByte, 1, "rb")
                                  : ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (stream == nullptr) std::abort();
    if (size == 0) std::fgetc(stream);

    std::string output;
    kw::Out_SetCapture(&output);
    const int status = kw::Kettlewick_PlayStream(stream);
    kw::Out_SetCapture(nullptr);

    // Playback closes the stream on every way out; make sure of it for the next input.
    if (kw::demoFile != nullptr) std::abort();
    if (status != kw::EXIT_REPORTED && status != kw::EXIT_FAILED) std::abort();
    return 0;
}
