/*
 * Builds the capture validation's check records and turns a list of them into the JSON manifest,
 * written atomically into the artifacts folder. passed and failed share one constructor that turns
 * the artifact path into lossy UTF-8 text. manifest_json folds every check's status into one
 * overall verdict, and write_manifest serialises that value and replaces any earlier file.
 */
#include "capture_validation/check.h"

#include <system_error>

#include "base/files.h"
#include "base/utf8.h"
#include "validation/check_json.h"

namespace capture_validation {

namespace json = base::json;

std::string_view status_name(CheckStatus status) { return status == CheckStatus::Passed ? "passed" : "failed"; }

namespace {

Check make(std::string_view name, CheckStatus status, json::Value details,
           const std::optional<std::filesystem::path>& artifact) {
    std::optional<std::string> text;
    // The path becomes text only when one is given; ill-formed bytes are replaced, so any path
    // still yields a string.
    if (artifact) text = base::utf8::lossy_path(*artifact);
    return Check{std::string(name), status, std::move(details), std::move(text)};
}

json::Value integer(json::u128 n) { return json::Value(json::Integer{false, n}); }

}  // namespace

Check passed(std::string_view name, json::Value details, const std::optional<std::filesystem::path>& artifact) {
    return make(name, CheckStatus::Passed, std::move(details), artifact);
}

Check failed(std::string_view name, json::Value details, const std::optional<std::filesystem::path>& artifact) {
    return make(name, CheckStatus::Failed, std::move(details), artifact);
}

json::Value manifest_json(const std::filesystem::path& artifact_dir, json::u128 started_at_ms,
                          const std::vector<Check>& checks) {
    json::Array values;
    // The run passes only if every check passed; an empty list leaves this true, so a manifest
    // with no checks reports success.
    bool passed = true;
    for (const Check& c : checks) {
        passed &= c.status == CheckStatus::Passed;
        values.push_back(validation::check_object(c.name, status_name(c.status), c.details, c.artifact));
    }
    return json::Object{
        {"kind", json::Value("mivor_app_capture_validation")},
        {"scenario", json::Value("camera_overlay_region_recording_with_mic")},
        {"started_at_ms", integer(started_at_ms)},
        {"artifact_dir", json::Value(base::utf8::lossy_path(artifact_dir))},
        {"passed", json::Value(passed)},
        {"checks", std::move(values)},
    };
}

base::Status write_manifest(const std::filesystem::path& artifact_dir, json::u128 started_at_ms,
                            std::vector<Check> checks) {
    const std::string text = validation::manifest_text(manifest_json(artifact_dir, started_at_ms, checks));
    // An empty folder text is the working directory itself.
    const std::filesystem::path folder = artifact_dir.empty() ? std::filesystem::path(".") : artifact_dir;
    std::error_code ec;
    // The error is not checked here; if the folder cannot be made, the write below fails and that
    // failure is what is returned.
    std::filesystem::create_directories(folder, ec);
    if (auto written = base::write_file_atomic(folder / kManifestName, text); !written)
        return base::fail("write manifest: ", written.error());
    return {};
}

}  // namespace capture_validation
