// SHA-256 of bytes that arrive in pieces, as the archive names a match: 64 lowercase hex
// digits. Public so that a demo streamed elsewhere (an upload) is named as the archive
// will name it, without holding it whole.

#ifndef KETTLEWICK_STORE_SHA256_H_
#define KETTLEWICK_STORE_SHA256_H_

#include <cstddef>
#include <string>

namespace kwstore {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Add(const void* data, size_t size);
    // The digest of everything added; call once.
    std::string Hex();

  private:
    void* context_;  // an EVP_MD_CTX, kept out of this header
};

}  // namespace kwstore

#endif  // KETTLEWICK_STORE_SHA256_H_
