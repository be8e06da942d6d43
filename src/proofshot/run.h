// proofshot from its command line to its exit status: the artifacts folder,
// the checks in their fixed order, the manifest and the verdict line.
#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "proofshot/check.h"
#include "proofshot/engine.h"
#include "validation/media_inputs.h"

namespace proofshot {

// The platform this build captures on; the manifest's "platform".
inline constexpr const char* kThisPlatform = "linux";

// Everything a run reaches outside itself; tests replace the parts.
struct RunEnvironment {
    Engine& engine;
    base::Sleeper& sleeper;
    validation::MediaInputs inputs;
    std::ostream& out;
    std::ostream& err;
    std::string platform = kThisPlatform;  // the system the run is on
    const base::Clock* clock = &base::system_clock();
};

// Every check, in run order, with its artifacts in `artifact_dir`.
std::vector<Check> run_checks(RunEnvironment& env, const std::filesystem::path& artifact_dir);

// The whole program; answers the exit status: 0 when no check failed, 1 when
// one did (or the folder cannot be made, or the platform is not supported),
// 2 for a bad command line.
int main(std::span<const std::string> args, RunEnvironment& env);

}  // namespace proofshot
