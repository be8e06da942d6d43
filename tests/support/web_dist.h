// The built front end as the shell's app-content table: every file of the build folder under
// "/" + its path, with its content type. Header-only: the build folder is named by the test binary.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/shell/shell.h"

namespace testing_shell {

inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string content_type_of(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    if (ext == ".html") return "text/html";
    if (ext == ".js") return "text/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    return "application/octet-stream";
}

inline std::map<std::string, platform::shell::Asset> dist_pages(const std::filesystem::path& dist) {
    std::map<std::string, platform::shell::Asset> pages;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dist))
        if (entry.is_regular_file())
            pages["/" + std::filesystem::relative(entry.path(), dist).generic_string()] = {read_all(entry.path()),
                                                                                          content_type_of(entry.path())};
    return pages;
}

}  // namespace testing_shell
