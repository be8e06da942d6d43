/*
 * Walks UTF-8 with one validator, sequence_at, which checks the lead byte and narrows the second
 * byte's range. Validation, lossy repair and trimming step through text by its answers. Counting
 * and truncation look only at continuation bytes and assume valid input.
 */
#include "base/utf8.h"

#include <algorithm>
#include <cstdint>

namespace base::utf8 {
namespace {

// Length of the well-formed sequence starting at s[i], or 0 when it is
// ill-formed; *bad is then the length of its maximal ill-formed subpart (>= 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t* bad) {
    const auto b = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
    // Callers pass i < s.size(); every loop here keeps to that.
    const uint8_t lead = b(i);
    *bad = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0, C1 and F5 to FF reach the final else. E0 needs a second byte from A0 (no overlongs), ED
    // one up to 9F (no surrogates), and F0 from 90 and F4 up to 8F keep values within U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) need = 1;
    else if (lead == 0xE0) need = 2, lo = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) need = 2;
    else if (lead == 0xED) need = 2, hi = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF) need = 2;
    else if (lead == 0xF0) need = 3, lo = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) need = 3;
    else if (lead == 0xF4) need = 3, hi = 0x8F;
    else return 0;
    for (std::size_t k = 1; k <= need; ++k) {
        // A sequence cut short by the end of the text, such as E2 82, gives bad 2, so lossy emits
        // one U+FFFD for both bytes.
        if (i + k >= s.size()) { *bad = k; return 0; }
        const uint8_t c = b(i + k);
        const uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) { *bad = k; return 0; }
    }
    return need + 1;
}

uint32_t decode(std::string_view s, std::size_t i, std::size_t len) {
    const auto b = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
    if (len == 1) return b(i);
    // Keeps the lead's payload bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    uint32_t cp = b(i) & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
    return cp;
}

bool is_white_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool is_valid(std::string_view bytes) {
    std::size_t bad = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = sequence_at(bytes, i, &bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = sequence_at(bytes, i, &bad);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Skips the whole ill-formed subpart, at least one byte, so the loop always advances.
            i += bad;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string lossy_path(const std::filesystem::path& path) { return lossy(path.native()); }

std::size_t count_scalars(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return n;
}

std::string_view truncate_scalars(std::string_view text, std::size_t max_scalars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) continue;
        // Cuts before the first lead byte past the limit, so no scalar is split.
        if (seen == max_scalars) return text.substr(0, i);
        ++seen;
    }
    return text;
}

std::string clip(std::string_view text, std::size_t max_scalars) {
    // A scalar takes at most four bytes (an ill-formed byte becomes one): only the head matters.
    const std::size_t head_bytes = std::min(text.size(), (max_scalars + 1) * 4);
    const auto head = lossy(text.substr(0, head_bytes));
    const auto kept = truncate_scalars(head, max_scalars);
    // Nothing was cut only when the whole text fit in the head and no scalar was dropped.
    if (kept.size() == head.size() && head_bytes == text.size()) return head;
    return std::string(kept) + "\xE2\x80\xA6";  // …
}

std::string_view trim(std::string_view text) {
    std::size_t bad = 0, begin = 0, end = text.size();
    while (begin < end) {
        const std::size_t len = sequence_at(text, begin, &bad);
        // An ill-formed byte stops trimming and is kept.
        if (len == 0 || !is_white_space(decode(text, begin, len))) break;
        begin += len;
    }
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        const std::size_t len = sequence_at(text, start, &bad);
        if (len != end - start || !is_white_space(decode(text, start, len))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace base::utf8
