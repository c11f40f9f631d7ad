// Raw DEFLATE (RFC 1951) and base64 (RFC 4648), for data a page carries inside itself and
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

// Base64 with padding, the standard alphabet, no line breaks.
std::string Base64(std::string_view data);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_DEFLATE_H_
