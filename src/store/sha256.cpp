/*
 * Holds one OpenSSL digest context for the life of the object: the constructor starts it, Add
 * feeds it piece by piece, and Hex finalises it without starting it again.
 */
#include "store/sha256.h"

#include <openssl/evp.h>

namespace kwstore {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::Add(const void* data, size_t size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size);
}

std::string Sha256::Hex() {
    static constexpr char kHex[] = "0123456789abcdef";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &size);
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // High four bits first: byte 0xa7 gives 'a', then '7'.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

}  // namespace kwstore
