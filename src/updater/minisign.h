// Update signatures in the minisign format: the public key the program carries, the signature
// file a release ships, and the check of a package against both. Only prehashed signatures
// (BLAKE2b-512 of the package, algorithm "ED") are accepted, so a package of any size is hashed as
// it streams from disk; the trusted comment's own signature is checked too.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace updater {

struct PublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

struct Signature {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_signature{};
};

// The key from the program's key text: the Base64 of a whole public key file (its comment line,
// then the key line).
base::Result<PublicKey> parse_public_key(std::string_view key_text);

// A signature file's text: comment, signature, "trusted comment: …", the comment's signature.
base::Result<Signature> parse_signature(std::string_view signature_text);

// What the signer vouches for besides the bytes: a release's trusted comment is tab-separated
// "key:value" fields ("timestamp:1765000000\tfile:mivor-0.0.700.tar.gz\tversion:0.0.700"), and
// "version" and "file" tie the signed package to one release, so a genuinely signed old package
// cannot be offered as a newer one.
struct SignedRelease {
    std::string version;
    std::string file;
};

// The fields of a trusted comment; an error names the missing field.
base::Result<SignedRelease> parse_signed_release(std::string_view trusted_comment);

// Checks the trusted comment's own signature (no package needed) and reads its release fields.
base::Result<SignedRelease> verify_trusted_comment(const Signature& signature, const PublicKey& key);

// Hashes the file as it reads it and checks both signatures against the key. Nothing is
// changed on disk either way.
base::Status verify_file(const std::filesystem::path& package, const Signature& signature, const PublicKey& key);

}  // namespace updater
