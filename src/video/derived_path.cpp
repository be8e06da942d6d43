#include "video/derived_path.h"

namespace video {

std::filesystem::path sibling_path(const std::filesystem::path& input, std::string_view suffix) {
    std::filesystem::path out = input;
    out.replace_extension(std::filesystem::path(std::string(suffix)));
    return out;
}

}  // namespace video
