// SHA-256 and base64, for the Content-Security-Policy of the HTML report: a page may run
// an inline script or style sheet only when the policy names the base64 SHA-256 of its
// exact text, so the program computes the hash of what it writes.

#ifndef KETTLEWICK_WRITERS_SHA256_H_
#define KETTLEWICK_WRITERS_SHA256_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kwstats {

// The SHA-256 digest of the bytes.
std::array<uint8_t, 32> Sha256(std::string_view bytes);

// Standard base64 (RFC 4648, "+/" alphabet, padded with '=').
std::string Base64(std::string_view bytes);

// The policy source that allows exactly this inline text: 'sha256-BASE64' with the quotes.
std::string CspHashSource(std::string_view inlineText);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_SHA256_H_
