// What the recorder tool's command line asks to record, as a VideoScope.
#pragma once

#include "base/result.h"
#include "screencapture_tool/command_line.h"
#include "video/scope.h"

namespace screencapture_tool {

// -R a region, -l a window, -D n the n-th display of the display list, nothing the first
// display. Fails with "there is no display number 3" or the display list's error.
base::Result<video::VideoScope> scope_of(const Request& request);

}  // namespace screencapture_tool
