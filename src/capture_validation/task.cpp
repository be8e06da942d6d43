/*
 * Runs a validation scenario, turns an abort into a last "validation_error" check, writes the
 * manifest and maps the outcome to an exit status.
 */
#include "capture_validation/task.h"
#include "base/log_text.h"

namespace capture_validation {

int run_validation(const Scenario& scenario, const std::filesystem::path& artifact_dir,
                   base::json::u128 started_at_ms, std::ostream& err) {
    std::vector<Check> checks;
    // Checks the scenario appended before it failed are kept, and the abort check goes after them.
    const base::Status outcome = scenario(artifact_dir, checks);
    if (!outcome) {
        Check abort{"validation_error", CheckStatus::Failed,
                    base::json::Object{{"error", base::json::Value(outcome.error())}}, std::nullopt};
        checks.push_back(std::move(abort));
    }
    if (auto written = write_manifest(artifact_dir, started_at_ms, std::move(checks)); !written) {
        base::log_line_to(err, "capture validation: ", written.error());
        return 1;
    }
    return outcome ? 0 : 1;
}

}  // namespace capture_validation
