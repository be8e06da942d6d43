// Files derived from a recording lie next to it, named after it.
#pragma once

#include <filesystem>
#include <string_view>

namespace video {

// The input's path with its last extension replaced by `suffix`
// (mivor-1.mov + "audio.m4a" -> mivor-1.audio.m4a); a name without an
// extension gets the suffix after a dot.
std::filesystem::path sibling_path(const std::filesystem::path& input, std::string_view suffix);

}  // namespace video
