// SHA-256 of a byte stream fed in pieces, for servers that check what arrived without keeping it.
// Header-only so benches can use it too.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace testing_http {

// Takes bytes in pieces of any size, holding the unfinished 64-byte block between calls; hex()
// pads and finishes.
class Sha256 {
public:
    // From empty, 100 bytes compress one 64-byte block and leave 36 in block_ with fill_ at 36.
    void update(std::string_view data) {
        length_ += data.size();
        while (!data.empty()) {
            const std::size_t n = std::min(data.size(), 64 - fill_);
            std::memcpy(block_.data() + fill_, data.data(), n);
            fill_ += n;
            data.remove_prefix(n);
            if (fill_ == 64) {
                compress(block_.data());
                fill_ = 0;
            }
        }
    }

    // The digest in lower-case hex; the object is spent afterwards.
    std::string hex() {
        // Taken before padding, because the padding goes through update() and adds to length_.
        const uint64_t bits = length_ * 8;
        const unsigned char pad = 0x80;
        // The 0x80 marker byte comes first in the padding.
        update(std::string_view(reinterpret_cast<const char*>(&pad), 1));
        // When the marker leaves fill_ past 56 (say 60), 4 zeros finish that block and 56 more
        // follow in a new one.
        const char zero[64] = {};
        while (fill_ != 56) update(std::string_view(zero, fill_ < 56 ? 56 - fill_ : 64 - fill_));
        unsigned char tail[8];
        // The bit count goes big-endian into the last 8 bytes, filling the block to 64 so update()
        // compresses it.
        for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        update(std::string_view(reinterpret_cast<const char*>(tail), 8));
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        // Each of the 8 state words gives 8 hex digits, high nibble first: 64 characters.
        for (uint32_t word : state_)
            for (int shift = 28; shift >= 0; shift -= 4) out.push_back(digits[(word >> shift) & 0xf]);
        return out;
    }

    static std::string of(std::string_view data) {
        Sha256 sha;
        sha.update(data);
        return sha.hex();
    }

private:
    // Callers pass shifts from 2 to 25; a shift of 0 would shift by 32.
    static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void compress(const unsigned char* p) {
        static constexpr uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        // Each group of four bytes is read big-endian into one word.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
        // Widens the 16 block words to 64, one per round.
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
        uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding the rounds' result to the state chains each block to all earlier ones.
        state_[0] += a; state_[1] += b; state_[2] += c; state_[3] += d;
        state_[4] += e; state_[5] += f; state_[6] += g; state_[7] += h;
    }

    std::array<uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<unsigned char, 64> block_{};
    // Bytes waiting in block_, from 0 to 63 between calls.
    std::size_t fill_ = 0;
    // Bytes fed so far, counting the padding once hex() has begun.
    uint64_t length_ = 0;
};

}  // namespace testing_http
