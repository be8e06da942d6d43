// Semantic versions (major.minor.patch, optional pre-release and build
// metadata), as the package identity carries the program's version.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace app_context {

struct SemanticVersion {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::string pre_release;  // dot-separated identifiers, empty when none
    std::string build;        // build metadata, empty when none
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses "1.2.3", "1.2.3-rc.1", "1.2.3+build.5": numbers without leading
// zeros that fit 64 bits, identifiers of ASCII letters, digits and "-", no
// empty identifier, numeric pre-release identifiers without leading zeros.
// Nothing else may surround the text. Error: "invalid version `TEXT`: " + why.
[[nodiscard]] base::Result<SemanticVersion> parse_version(std::string_view text);

// The canonical text: "0.0.673", "1.0.0-rc.1+build.5".
std::string to_string(const SemanticVersion& version);

// Semantic-version precedence: numbers numerically, a pre-release below its release, pre-release
// identifiers one by one (numeric below alphanumeric, numbers numerically, text by ASCII, fewer
// below more); build metadata takes no part.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace app_context
