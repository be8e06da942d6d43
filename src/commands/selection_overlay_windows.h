// The region and monitor selection overlays as windows: the main-thread bodies of
// `begin_region_selection` and `begin_monitor_selection`. Each puts the old family away, works out
// its plan, then opens one borderless, transparent, always-on-top window per display in the same
// step. A window put away is hidden and kept for a while (its page told to start afresh): the next
// plan under its label shows it again instead of loading the page anew, its page told what the
// showing is; a window whose page cannot be told yet and was built for another showing is closed,
// and the new one takes over its label while the close is still queued.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "commands/selection_overlays.h"
#include "platform/shell/shell.h"

namespace commands {

// The X server's monitors (the list capture uses, virtual ones included) as physical rectangles
// with their scale factors.
ShellDisplays shell_displays(const platform::shell::App& app);

// Main thread only. Stops at the first overlay that fails; those already open stay open for the
// close command. Errors: the plan's texts, "build overlay <label>: ", "set_position <label>: ",
// "set_size <label>: ", "show <label>: " with the shell's text.
base::Status begin_region_selection_sync(const platform::shell::App& app, std::optional<uint32_t> display_id,
                                         bool confirm);
// For a region, the display picked opens the region sheet (with `confirm`) in the same step.
base::Status begin_monitor_selection_sync(const platform::shell::App& app, std::string_view purpose,
                                          bool confirm = false);
// Put the family away (hidden, kept for the next request).
void close_monitor_selection_sync(const platform::shell::App& app);
void close_region_selection_sync(const platform::shell::App& app);

}  // namespace commands
