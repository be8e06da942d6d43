// When the capture validation runs and where it writes: pure rules over the environment's
// values and the clock, so the task that applies them is the only part that reads either.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json/value.h"

namespace capture_validation {

inline constexpr const char* kModeVariable = "MIVOR_CAPTURE_VALIDATION_MODE";
inline constexpr const char* kArtifactDirVariable = "MIVOR_CAPTURE_VALIDATION_ARTIFACT_DIR";

// The raw bytes of an environment variable, or none when it is unset.
std::optional<std::string> env_bytes(const char* name);

// True only for the value "camera" exactly (six bytes, case-sensitive, nothing trimmed).
bool validation_requested(const std::optional<std::string>& mode);

// The artifacts folder: the setting's value unchanged when it is set and valid UTF-8 (empty
// included: the working directory), else "apps/desktop/e2e/capture-artifacts/app-camera-<ms>".
std::filesystem::path artifacts_folder(const std::optional<std::string>& setting, base::json::u128 now_ms);

// Whole milliseconds since the Unix epoch; 0 for a clock set before it.
base::json::u128 unix_millis(std::chrono::system_clock::time_point now);

}  // namespace capture_validation
