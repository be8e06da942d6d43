// What the update service answers when a newer release exists: a JSON manifest
// {"version", "notes"?, "pub_date"?, "url", "signature"}, "signature" being the release
// package's minisign signature file as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace updater {

struct ReleaseManifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
    friend bool operator==(const ReleaseManifest&, const ReleaseManifest&) = default;
};

// Strict: the fields' kinds, a semantic version, duplicates refused; unknown members ignored.
base::Result<ReleaseManifest> parse_release_manifest(std::string_view text);

}  // namespace updater
