/*
 * Computes a SHA-256 digest with one OpenSSL EVP_Digest call, and fails unless the call succeeds
 * and writes exactly the 32 digest bytes.
 */
#include <openssl/evp.h>

#include "platform/crypto/sha256.h"

namespace platform::crypto {

base::Result<Sha256Digest> sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size())
        return base::fail("sha256: digest failed");
    return digest;
}

}  // namespace platform::crypto
