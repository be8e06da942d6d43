// The capture validation's check records and its manifest, app-validation-manifest.json.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"

namespace capture_validation {

enum class CheckStatus { Passed, Failed };

// "passed" or "failed".
std::string_view status_name(CheckStatus status);

// One step's result: its name, verdict, the facts it measured (a JSON object, or the camera
// overlay's stream-ready payload as it arrived) and the file it produced or examined, as text.
struct Check {
    std::string name;
    CheckStatus status = CheckStatus::Passed;
    base::json::Value details;
    std::optional<std::string> artifact;
};

// A check with that status; the artifact path becomes text with ill-formed bytes replaced.
Check passed(std::string_view name, base::json::Value details, const std::optional<std::filesystem::path>& artifact);
Check failed(std::string_view name, base::json::Value details, const std::optional<std::filesystem::path>& artifact);

inline constexpr const char* kManifestName = "app-validation-manifest.json";

// The manifest as a JSON value: kind, scenario, started_at_ms, artifact_dir, passed, checks.
base::json::Value manifest_json(const std::filesystem::path& artifact_dir, base::json::u128 started_at_ms,
                                const std::vector<Check>& checks);

// Creates the folder and writes the manifest into it, replacing an earlier one. A manifest that
// cannot be written is the run's only record gone, so the failure is answered ("write manifest:
// …"), and the caller ends the run with it rather than reporting success with no evidence.
base::Status write_manifest(const std::filesystem::path& artifact_dir, base::json::u128 started_at_ms,
                            std::vector<Check> checks);

}  // namespace capture_validation
