// proofshot's check records and its manifest, manifest.json.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"

namespace proofshot {

enum class CheckStatus { Passed, Failed, Skipped };

// "passed", "failed", "skipped".
std::string_view status_name(CheckStatus status);

// One check's result. `details` is a JSON object in every check proofshot
// makes; `artifact` is the path of the file the check wrote or copied (a failed
// check can name one that was never written).
struct Check {
    std::string name;
    CheckStatus status = CheckStatus::Passed;
    base::json::Value details;
    std::optional<std::string> artifact;
};

// A check with that status whose artifact is the path as (lossy) text.
Check passed(std::string_view name, base::json::Value details, const std::filesystem::path& artifact);
Check failed(std::string_view name, base::json::Value details, const std::filesystem::path& artifact);
// A check without an artifact.
Check without_artifact(std::string_view name, CheckStatus status, base::json::Value details);
// The platform guard's record: "native_capture", skipped, no artifact.
Check skipped(base::json::Value details);

// True when a check has the status failed; skipped ones do not count.
bool any_failed(const std::vector<Check>& checks);

// Who ran the checks.
struct ExecutionIdentity {
    std::optional<std::string> os_user;  // $USER when set and valid UTF-8
    std::optional<std::string> cwd;      // the working directory, lossy text
};
ExecutionIdentity current_identity();

// The manifest document: "platform", "artifact_dir", "execution_identity",
// "passed", "checks", in this order.
base::json::Value manifest_json(const std::filesystem::path& artifact_dir, std::string_view platform,
                                const ExecutionIdentity& identity, const std::vector<Check>& checks);

// Writes manifest.json into the artifacts folder, replacing an earlier one. A
// failure is printed to `err` ("write manifest: " and the system's text) and
// not reported otherwise: the run's verdict depends on the checks alone.
void write_manifest(const std::filesystem::path& artifact_dir, std::string_view platform,
                    std::vector<Check> checks, std::ostream& err);

}  // namespace proofshot
