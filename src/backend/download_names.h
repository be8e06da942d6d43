// The names a download or an account export may take: download links of the product's web
// service only, file names cleaned of what a folder or a shell would read, and a free name
// beside taken ones ("clip (1).mov").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace backend {

// Accepts "https://<web_host>/v/<id>/download" and "…/v/<id>/versions/<version>/download"
// (a query after them is ignored); anything else is "invalid download URL". `scheme` is https
// in the program; tests that serve the web host from a plain-http loopback server pass "http".
base::Status validate_mivo_download_url(std::string_view url, std::string_view web_host,
                                        std::string_view scheme = "https");

// Control characters dropped, \ / : * ? " < > | made "_", white space then dots stripped from
// both ends; "invalid filename" when nothing is left.
base::Result<std::string> sanitize_download_filename(std::string_view proposed);

// Every character but ASCII letters, digits, "_", "." and "-" made "_"; "invalid filename" for
// an empty name and a name that begins with "." (a hidden file, "." and "..").
base::Result<std::string> export_file_name(std::string_view proposed);

// The folder joined with the name when nothing exists there, else the first free of
// "stem (1).ext" … "stem (999).ext"; none when all are taken.
std::optional<std::filesystem::path> free_download_path(const std::filesystem::path& dir, std::string_view name);

}  // namespace backend
