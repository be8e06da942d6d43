/*
 * Reads environment variables and turns the mode setting, the artifact folder setting and the
 * clock into the decision to run and the output folder.
 */
#include "capture_validation/launch_rules.h"

#include <cstdlib>

#include "base/utf8.h"

namespace capture_validation {

namespace {

std::string decimal(base::json::u128 n) {
    std::string digits;
    // A do-while loop, so zero still yields "0"; digits are prepended, e.g. 120 builds "0", then
    // "20", then "120".
    do {
        digits.insert(digits.begin(), char('0' + int(n % 10)));
        n /= 10;
    } while (n != 0);
    return digits;
}

}  // namespace

std::optional<std::string> env_bytes(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool validation_requested(const std::optional<std::string>& mode) { return mode && *mode == "camera"; }

std::filesystem::path artifacts_folder(const std::optional<std::string>& setting, base::json::u128 now_ms) {
    if (setting && base::utf8::is_valid(*setting)) return std::filesystem::path(*setting);
    return std::filesystem::path("apps/desktop/e2e/capture-artifacts") / ("app-camera-" + decimal(now_ms));
}

base::json::u128 unix_millis(std::chrono::system_clock::time_point now) {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // A negative count, from a clock set before 1970, becomes 0 instead of wrapping in the
    // unsigned type.
    return since < 0 ? 0 : base::json::u128(since);
}

}  // namespace capture_validation
