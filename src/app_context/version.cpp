/*
 * Parses, prints and orders semantic versions. parse_parts splits off build metadata after the
 * first "+", then a pre-release after the first "-" of what remains. It then requires a core of
 * exactly three numbers, and parse_version prefixes any error with the text. to_string rebuilds
 * the text from the fields. compare_precedence orders by major, minor and patch, then by
 * pre-release identifiers, and never looks at build metadata.
 */
#include "app_context/version.h"

#include <charconv>
#include <tuple>
#include <vector>

namespace app_context {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
    for (char c : text)
        if (!is_digit(c)) return false;
    return true;
}

base::Result<uint64_t> parse_number(std::string_view text, std::string_view what) {
    if (text.empty() || !all_digits(text)) return base::fail(what, " is not a number");
    // "0" is accepted but "01" is refused.
    if (text.size() > 1 && text[0] == '0') return base::fail(what, " has a leading zero");
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports out of range for values past 2^64-1, such as "18446744073709551616".
    if (error != std::errc() || end != text.data() + text.size())
        return base::fail(what, " does not fit 64 bits");
    return value;
}

// Checks dot-separated identifiers; pre-release numbers may not have leading zeros.
base::Status check_identifiers(std::string_view text, std::string_view what, bool numeric_rule) {
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const auto part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty()) return base::fail(what, " has an empty identifier");
        for (char c : part)
            if (!is_identifier_char(c)) return base::fail(what, " has a character outside [0-9A-Za-z-]");
        // The rule applies only to pre-release identifiers. Build "001" passes, pre-release
        // "rc.01" fails, and "0a" passes because it is not all digits.
        if (numeric_rule && part.size() > 1 && part[0] == '0' && all_digits(part))
            return base::fail(what, " has a number with a leading zero");
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

base::Result<SemanticVersion> parse_parts(std::string_view text) {
    SemanticVersion version;
    auto core = text;
    // "+" is split first so a dash inside build metadata is not taken as a pre-release.
    // "1.0.0+b-7" has build "b-7" and no pre-release.
    if (const size_t plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        if (auto ok = check_identifiers(version.build, "build metadata", false); !ok)
            return std::unexpected(ok.error());
        core = core.substr(0, plus);
    }
    // The first dash starts the pre-release, so "1.0.0-rc-1" has the pre-release "rc-1".
    if (const size_t dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        if (auto ok = check_identifiers(version.pre_release, "pre-release", true); !ok)
            return std::unexpected(ok.error());
        core = core.substr(0, dash);
    }
    const size_t first = core.find('.');
    const size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
    if (second == std::string_view::npos || core.find('.', second + 1) != std::string_view::npos)
        return base::fail("expected major.minor.patch");
    const auto major = parse_number(core.substr(0, first), "major version");
    if (!major) return std::unexpected(major.error());
    // The length second - first - 1 is the text strictly between the two dots, for example "2" in
    // "1.2.3".
    const auto minor = parse_number(core.substr(first + 1, second - first - 1), "minor version");
    if (!minor) return std::unexpected(minor.error());
    const auto patch = parse_number(core.substr(second + 1), "patch version");
    if (!patch) return std::unexpected(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

}  // namespace

base::Result<SemanticVersion> parse_version(std::string_view text) {
    auto parsed = parse_parts(text);
    if (!parsed) return base::fail("invalid version `", text, "`: ", parsed.error());
    return parsed;
}

std::string to_string(const SemanticVersion& version) {
    auto text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                std::to_string(version.patch);
    // An empty pre-release or build is left out. A parsed version never has an empty one, since
    // "1.0.0-" fails for an empty identifier.
    if (!version.pre_release.empty()) text += "-" + version.pre_release;
    if (!version.build.empty()) text += "+" + version.build;
    return text;
}

namespace {

std::vector<std::string_view> identifiers(std::string_view text) {
    std::vector<std::string_view> parts;
    // Empty text yields no identifiers rather than one empty identifier.
    while (!text.empty()) {
        const size_t dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

bool numeric(std::string_view id) {
    return !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool na = numeric(a), nb = numeric(b);
    if (na && nb) {
        // Without leading zeros a longer number is larger; equal lengths compare as text.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // Numeric identifiers rank below alphanumeric ones, so "1" < "alpha".
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    // The comparison is by byte, so uppercase sorts first: "Beta" < "alpha".
    return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    // A version without a pre-release ranks higher: comparing true with false gives 1.0.0 >
    // 1.0.0-rc. Two empty pre-releases compare equal.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();
    const auto ia = identifiers(a.pre_release), ib = identifiers(b.pre_release);
    for (size_t i = 0; i < ia.size() && i < ib.size(); ++i)
        if (auto c = compare_identifier(ia[i], ib[i]); c != 0) return c;
    // When every shared identifier is equal, the longer list wins, so "alpha" < "alpha.1".
    return ia.size() <=> ib.size();
}

}  // namespace app_context
