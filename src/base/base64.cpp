/*
 * Converts bytes to standard padded base64 and back, three bytes to four characters at a time.
 * decode accepts only one spelling per byte string: it rejects a length that is not a multiple of
 * four, any character outside the alphabet, "=" anywhere but the tail, and padding whose unused
 * bits are not zero.
 */
#include "base/base64.h"

namespace base::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string encode(std::span<const uint8_t> bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes need 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        // Missing bytes of the last group count as zero: the single byte 0x4D gives n = 0x4D0000
        // and encodes as "TQ==".
        const uint32_t n = uint32_t(bytes[i]) << 16 | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (left > 2 ? uint32_t(bytes[i + 2]) : 0);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += left > 1 ? kAlphabet[n >> 6 & 63] : '=';
        out += left > 2 ? kAlphabet[n & 63] : '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    // Padding is counted only at the end; a "=" at any other position reaches value_of and fails
    // with -1.
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        uint32_t n = 0;
        for (size_t j = 0; j < 4; ++j) {
            // Pad positions add zero bits, so the group still fills 24 bits and the shifts below
            // stay the same.
            const bool pad = last && j >= 4 - padding;
            const int v = pad ? 0 : value_of(text[i + j]);
            if (v < 0) return std::nullopt;
            n = n << 6 | uint32_t(v);
        }
        out.push_back(uint8_t(n >> 16));
        if (!(last && padding == 2)) out.push_back(uint8_t(n >> 8));
        if (!(last && padding >= 1)) out.push_back(uint8_t(n));
        // Bits the padding leaves unused must be zero, so one text stands for one byte string.
        if (last && padding == 2 && (n & 0xffff) != 0) return std::nullopt;
        if (last && padding == 1 && (n & 0xff) != 0) return std::nullopt;
    }
    return out;
}

}  // namespace base::base64
