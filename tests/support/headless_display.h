// The display of scripts/headless-session as tests reshape it.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace testing_x11 {

// "" inside scripts/headless-session; else why a test that reshapes the display must not run.
std::string outside_headless_session();

// Runs xrandr with the arguments (10 s at most); fails with its status and error output.
base::Status xrandr(const std::vector<std::string>& args);

// Two monitors side by side on the session's 3840x1080 screen: "mivor-left" (the RandR
// primary when left_primary) at 0,0 and "mivor-right" at 1920,0, each 1920x1080.
base::Status split_screen(bool left_primary);

// Back to the one monitor the session starts with.
void reset_monitors();

}  // namespace testing_x11
