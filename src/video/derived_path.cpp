/*
 * Names derived files next to a recording, and picks the path they are reached by: through the
 * held-open folder descriptor when the input has one.
 */
#include "video/derived_path.h"

namespace video {

std::filesystem::path sibling_path(const std::filesystem::path& input, std::string_view suffix) {
    std::filesystem::path out = input;
    out.replace_extension(std::filesystem::path(std::string(suffix)));
    return out;
}

std::filesystem::path reached_path(const MediaInput& input, const std::filesystem::path& derived) {
    // With no holder, or a descriptor that tests false, the plain derived path is used.
    if (!input.folder || !*input.folder) return derived;
    return std::filesystem::path("/proc/self/fd") / std::to_string(input.folder->get()) / derived.filename();
}

}  // namespace video
