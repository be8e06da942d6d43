// The validation task's course once it runs: the scenario, the check an abort leaves, the
// manifest, and the exit status it asks for.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"
#include "capture_validation/check.h"

namespace capture_validation {

// Runs the whole scenario, appending its checks in order; an error text when it aborted.
using Scenario = std::function<base::Status(const std::filesystem::path& artifact_dir, std::vector<Check>& checks)>;

// Runs the scenario; an abort becomes the last check, "validation_error" {"error": text}. Writes
// the manifest and answers the exit status to request: 1 after an abort, else 0 (the checks'
// verdict is the manifest's "passed", not the status). A manifest that cannot be written also
// answers 1, with the reason on `err`: a run that leaves no evidence must not look like success.
int run_validation(const Scenario& scenario, const std::filesystem::path& artifact_dir,
                   base::json::u128 started_at_ms, std::ostream& err);

}  // namespace capture_validation
