// UTF-8 text helpers: paths and foreign bytes become valid text before they
// reach a record, a log line or the front end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace base::utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid(std::string_view bytes);

// Replaces every maximal ill-formed subsequence with one U+FFFD (the Unicode
// recommended practice), leaving valid text unchanged.
std::string lossy(std::string_view bytes);
std::string lossy_path(const std::filesystem::path& path);

// Number of Unicode scalar values in valid text.
std::size_t count_scalars(std::string_view text);

// The longest prefix of valid text holding at most max_scalars scalar values.
std::string_view truncate_scalars(std::string_view text, std::size_t max_scalars);

// At most `max_scalars` scalar values of the text, with "…" appended when some were cut, and
// ill-formed bytes replaced: how a foreign value is echoed in an error or a log line, whatever
// its size.
std::string clip(std::string_view text, std::size_t max_scalars = 64);

// Strips leading and trailing characters with the Unicode White_Space property.
std::string_view trim(std::string_view text);

}  // namespace base::utf8
