/*
 * Parses minisign key and signature text into fixed-size byte fields and checks them with Ed25519.
 * The parse functions only decode and check shapes. verify_trusted_comment and verify_file both
 * compare key ids before any signature work and both end with the trusted comment's own signature
 * check; verify_file also streams the package through BLAKE2b-512 and verifies that hash.
 * parse_signed_release reads the signed comment into the version and file a release is bound to.
 */
#include "updater/minisign.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "base/base64.h"
#include "base/fd.h"
#include "base/result.h"
#include "platform/signing/signature.h"

namespace updater {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Drops one trailing "\r" from each line so CRLF text parses; a final newline adds no line, but an
// empty line in the middle stays as an empty entry, so line positions are kept. "a\r\nb\n" gives
// {"a","b"}.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// Emits uppercase hex from the last byte to the first: bytes {0x12, 0xAB} print as "AB12".
std::string hex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // minisign shows key ids as the little-endian number they are.
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
        out += kDigits[*it >> 4];
        out += kDigits[*it & 15];
    }
    return out;
}

// Runs before any signature check, so a signature from another key fails with an error naming both
// ids.
base::Status check_key_id(const Signature& signature, const PublicKey& key) {
    if (signature.key_id != key.key_id)
        return base::fail("update signature: made with key ", hex(signature.key_id), ", not the program's key ",
                          hex(key.key_id));
    return {};
}

// The trusted comment is signed together with the package's signature.
base::Status check_comment(const Signature& signature, const PublicKey& key) {
    // The message checked against global_signature is the 64 signature bytes followed by the
    // comment's bytes, so the comment is bound to this particular signature.
    std::vector<uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!platform::signing::ed25519_verify(key.key, signed_comment, signature.global_signature))
        return base::fail("update signature: the trusted comment does not match its signature");
    return {};
}

}  // namespace

base::Result<PublicKey> parse_public_key(std::string_view key_text) {
    const auto file = base::base64::decode(key_text);
    if (!file) return base::fail("update key: not a Base64 text");
    const std::string text(file->begin(), file->end());
    const auto parts = lines(text);
    if (parts.size() < 2 || !parts[0].starts_with("untrusted comment: "))
        return base::fail("update key: not a minisign public key file");
    // The decoded key line must be 42 bytes: the "Ed" tag, then an 8-byte key id at offset 2 and a
    // 32-byte key at offset 10.
    const auto raw = base::base64::decode(parts[1]);
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
        return base::fail("update key: not an Ed25519 minisign key");
    PublicKey key;
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    return key;
}

base::Result<Signature> parse_signature(std::string_view signature_text) {
    const auto parts = lines(signature_text);
    if (parts.size() < 4 || !parts[0].starts_with("untrusted comment: ") || !parts[2].starts_with(kTrustedPrefix))
        return base::fail("update signature: not a minisign signature");
    // 74 bytes: a 2-byte algorithm tag, the key id at offset 2 and the 64-byte signature at offset
    // 10. The tag "Ed" gets its own refusal before the general test for "ED".
    const auto raw = base::base64::decode(parts[1]);
    if (!raw || raw->size() != 74) return base::fail("update signature: not a minisign signature");
    if ((*raw)[0] == 'E' && (*raw)[1] == 'd')
        return base::fail("update signature: legacy (not prehashed) signatures are not accepted");
    if ((*raw)[0] != 'E' || (*raw)[1] != 'D') return base::fail("update signature: unknown signature algorithm");
    const auto global = base::base64::decode(parts[3]);
    if (!global || global->size() != 64) return base::fail("update signature: bad trusted comment signature");
    Signature s;
    std::copy_n(raw->begin() + 2, 8, s.key_id.begin());
    std::copy_n(raw->begin() + 10, 64, s.signature.begin());
    s.trusted_comment = std::string(parts[2].substr(kTrustedPrefix.size()));
    std::copy_n(global->begin(), 64, s.global_signature.begin());
    return s;
}

base::Result<SignedRelease> parse_signed_release(std::string_view trusted_comment) {
    std::optional<std::string> version, file;
    while (!trusted_comment.empty()) {
        // Each tab-separated field splits at its first colon. A field without a colon has an empty
        // value, and names other than version and file are skipped. From
        // "timestamp:1\tversion:0.0.700\tfile:p.tar.gz" this takes version "0.0.700" and file
        // "p.tar.gz".
        const size_t tab = trusted_comment.find('\t');
        const std::string_view field = trusted_comment.substr(0, tab);
        const size_t colon = field.find(':');
        const std::string_view name = field.substr(0, colon);
        const std::string_view value = colon == std::string_view::npos ? "" : field.substr(colon + 1);
        std::optional<std::string>* slot = name == "version" ? &version : name == "file" ? &file : nullptr;
        // A field given twice is refused: which one the signer meant is unknowable.
        if (slot && *slot) return base::fail("update signature: the trusted comment names its ", name, " twice");
        if (slot) *slot = std::string(value);
        if (tab == std::string_view::npos) break;
        trusted_comment.remove_prefix(tab + 1);
    }
    // A present but empty value fails the same way as a missing one.
    if (!version || version->empty()) return base::fail("update signature: the trusted comment names no release version");
    if (!file || file->empty()) return base::fail("update signature: the trusted comment names no package file");
    return SignedRelease{std::move(*version), std::move(*file)};
}

base::Result<SignedRelease> verify_trusted_comment(const Signature& signature, const PublicKey& key) {
    // The fields are read only after the key id and the comment's signature pass, so unsigned
    // comment text is never turned into a release.
    if (auto known = check_key_id(signature, key); !known) return std::unexpected(known.error());
    if (auto signed_ = check_comment(signature, key); !signed_) return std::unexpected(signed_.error());
    return parse_signed_release(signature.trusted_comment);
}

base::Status verify_file(const std::filesystem::path& package, const Signature& signature, const PublicKey& key) {
    if (auto known = check_key_id(signature, key); !known) return known;
    // O_NOFOLLOW makes the open fail when the package path is a symlink.
    base::Fd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return base::fail("update signature: open package: ", base::os_error(errno));
    platform::signing::Blake2b512 digest;
    // Reads the file in 1 MiB chunks into the running hash, so memory stays fixed whatever the
    // package's size; reads interrupted by a signal are retried.
    std::vector<uint8_t> buffer(1 << 20);
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::fail("update signature: read package: ", base::os_error(errno));
        if (n == 0) break;
        digest.update(std::span(buffer.data(), size_t(n)));
    }
    const auto hash = digest.finish();
    // The package signature is checked over the 64-byte hash, not over the file's bytes.
    if (!platform::signing::ed25519_verify(key.key, hash, signature.signature))
        return base::fail("update signature: the package does not match its signature");
    // The comment's signature is checked only after the package matches; its release fields are
    // not read here.
    return check_comment(signature, key);
}

}  // namespace updater
