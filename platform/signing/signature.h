// The signature role: Ed25519 verification and the BLAKE2b-512 digest that prehashed update
// signatures sign. Back-end: openssl_signature.cpp (libcrypto).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::signing {

// True when `signature` is `public_key`'s Ed25519 signature of `message`.
bool ed25519_verify(std::span<const uint8_t, 32> public_key, std::span<const uint8_t> message,
                    std::span<const uint8_t, 64> signature);

// A BLAKE2b-512 digest fed piece by piece, so a large file is never held whole.
class Blake2b512 {
public:
    Blake2b512();
    ~Blake2b512();
    Blake2b512(const Blake2b512&) = delete;
    Blake2b512& operator=(const Blake2b512&) = delete;
    void update(std::span<const uint8_t> bytes);
    std::array<uint8_t, 64> finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace platform::signing
