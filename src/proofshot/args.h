// proofshot's command line: `proofshot [--artifacts-dir PATH]...`.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/clock.h"
#include "base/result.h"

namespace proofshot {

// The artifacts folder the arguments name (the last --artifacts-dir wins), or
// none when they name none. The error is the line to print before exiting with
// status 2: "--artifacts-dir requires a path" or "unknown argument: " and the
// first argument that is not the option or its value.
base::Result<std::optional<std::filesystem::path>> parse_args(std::span<const std::string> args);

// apps/desktop/e2e/capture-artifacts/native-<Unix milliseconds>, relative to
// the working directory.
std::filesystem::path default_artifact_dir(const base::Clock& clock);

}  // namespace proofshot
