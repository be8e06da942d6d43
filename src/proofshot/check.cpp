/*
 * Builds proofshot's check records and writes them, with the identity of whoever ran them, into
 * manifest.json. The helpers fill a `Check` with its name, status, details and lossily converted
 * artifact path. `manifest_json` turns each check into an object through
 * `validation::check_object`, adds the platform, folder and identity, and derives the overall
 * verdict from `any_failed`. `write_manifest` writes that text atomically and only prints a
 * failure.
 */
#include "proofshot/check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/files.h"
#include "base/utf8.h"
#include "validation/check_json.h"

namespace proofshot {

using base::json::Array;
using base::json::Object;
using base::json::Value;

std::string_view status_name(CheckStatus status) {
    switch (status) {
        case CheckStatus::Passed: return "passed";
        case CheckStatus::Failed: return "failed";
        case CheckStatus::Skipped: return "skipped";
    }
    // Reached only for an out-of-range value, which is named failed.
    return "failed";
}

Check passed(std::string_view name, Value details, const std::filesystem::path& artifact) {
    return {std::string(name), CheckStatus::Passed, std::move(details), base::utf8::lossy_path(artifact)};
}

Check failed(std::string_view name, Value details, const std::filesystem::path& artifact) {
    return {std::string(name), CheckStatus::Failed, std::move(details), base::utf8::lossy_path(artifact)};
}

Check without_artifact(std::string_view name, CheckStatus status, Value details) {
    return {std::string(name), status, std::move(details), std::nullopt};
}

Check skipped(Value details) {
    return without_artifact("native_capture", CheckStatus::Skipped, std::move(details));
}

// Skipped checks do not fail the run, and an empty list counts as passed because `any_of` over
// nothing is false.
bool any_failed(const std::vector<Check>& checks) {
    return std::any_of(checks.begin(), checks.end(),
                       [](const Check& c) { return c.status == CheckStatus::Failed; });
}

ExecutionIdentity current_identity() {
    ExecutionIdentity identity;
    // A missing $USER, or one that is not valid UTF-8, leaves os_user unset.
    if (const char* user = std::getenv("USER"); user && base::utf8::is_valid(user)) identity.os_user = user;
    std::error_code ec;
    // The error-code overload keeps a missing or unreadable working directory from throwing; cwd
    // then stays unset.
    auto cwd = std::filesystem::current_path(ec);
    if (!ec) identity.cwd = base::utf8::lossy_path(cwd);
    return identity;
}

Value manifest_json(const std::filesystem::path& artifact_dir, std::string_view platform,
                    const ExecutionIdentity& identity, const std::vector<Check>& checks) {
    Array check_values;
    check_values.reserve(checks.size());
    for (const Check& c : checks)
        check_values.push_back(validation::check_object(c.name, status_name(c.status), c.details, c.artifact));
    return Object{
        {"platform", Value(platform)},
        {"artifact_dir", Value(base::utf8::lossy_path(artifact_dir))},
        {"execution_identity",
         Object{
             {"os_user", Value(identity.os_user)},
             {"cwd", Value(identity.cwd)},
             {"backend_user_id", Value(nullptr)},
             {"auth_mode", Value("none_local_native_artifacts_only")},
         }},
        {"passed", Value(!any_failed(checks))},
        {"checks", std::move(check_values)},
    };
}

void write_manifest(const std::filesystem::path& artifact_dir, std::string_view platform,
                    std::vector<Check> checks, std::ostream& err) {
    // The identity is read at write time, not when the checks ran.
    const std::string text =
        validation::manifest_text(manifest_json(artifact_dir, platform, current_identity(), checks));
    // The failure goes only to `err`; the function returns nothing, so the caller cannot tell that
    // the manifest is missing.
    if (auto written = base::write_file_atomic(artifact_dir / "manifest.json", text); !written)
        err << "write manifest: " << written.error() << "\n";
}

}  // namespace proofshot
