// Raw DEFLATE (RFC 1951), for data a page carries inside itself (in base64, sha256.h) and
// unpacks with the browser's DecompressionStream("deflate-raw"). The encoder is the
// project's own, so that every build (64-bit, 32-bit, WebAssembly) writes the same bytes.

#ifndef KETTLEWICK_WRITERS_DEFLATE_H_
#define KETTLEWICK_WRITERS_DEFLATE_H_

#include <string>
#include <string_view>

namespace kwstats {

// A raw DEFLATE stream (no zlib or gzip wrapper) whose inflation is `data`: LZ77 matches
// and Huffman codes made for the data, one or more blocks, the last one final. The same
// input gives the same bytes on every machine and build.
std::string DeflateRaw(std::string_view data);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_DEFLATE_H_
