/*
 * Backs the signing role with libcrypto. Ed25519 verification builds a one-shot key and verify
 * context on each call. The BLAKE2b-512 digest keeps one EVP context behind its private Context:
 * the constructor initializes it, update feeds it, and finish reads it. The two deleters hand each
 * OpenSSL object back to its own free function when its unique_ptr ends, so every early return in
 * ed25519_verify releases what was made.
 */
#include <openssl/evp.h>

#include "platform/signing/signature.h"

namespace platform::signing {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool ed25519_verify(std::span<const uint8_t, 32> public_key, std::span<const uint8_t> message,
                    std::span<const uint8_t, 64> signature) {
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
    std::unique_ptr<EVP_MD_CTX, MdFree> context(EVP_MD_CTX_new());
    if (!key || !context) return false;
    // Ed25519 takes no separate digest: the digest type must be null, and the whole message goes
    // to EVP_DigestVerify in a single call rather than being streamed.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

struct Blake2b512::Context {
    std::unique_ptr<EVP_MD_CTX, MdFree> md{EVP_MD_CTX_new()};
};

Blake2b512::Blake2b512() : context_(std::make_unique<Context>()) {
    // Only an exhausted allocator makes these fail; the digest is then unusable and finish
    // answers a value no signature matches.
    if (context_->md) EVP_DigestInit_ex(context_->md.get(), EVP_blake2b512(), nullptr);
}

Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::span<const uint8_t> bytes) {
    if (context_->md) EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size());
}

std::array<uint8_t, 64> Blake2b512::finish() {
    std::array<uint8_t, 64> digest{};
    unsigned int size = 0;
    if (context_->md) EVP_DigestFinal_ex(context_->md.get(), digest.data(), &size);
    return digest;
}

}  // namespace platform::signing
