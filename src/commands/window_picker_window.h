// The window picker's window: one focusable panel at a time, centred on the display under the
// pointer, kept once put away (commands/kept_windows.h) and shown again for the next request, and
// the capture-target cache kept fresh around it (warmed while the picker opens, emptied whenever
// pickers are put away, so a listing after a pick never reads a stale list).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/shell/shell.h"

namespace commands {

// Puts every window labelled "window-picker-…" away and empties the capture-target cache. Main
// thread only; never fails.
void close_window_picker(const platform::shell::App& app);

// The main-thread step: a picker kept from an earlier request is told this one
// (kWindowPickerOpenedEvent; it lists the windows afresh, the input held until it has), else a new
// one is built under "window-picker-<request id>"; then it is centred and shown. The id must have
// passed check_request_id. Errors: "build window picker: ", the centring's texts (naming "window
// picker"), "show window picker: ".
base::Status show_window_picker_sync(const platform::shell::App& app, std::string_view request_id,
                                     const std::optional<std::string>& purpose);

// `show_window_picker` from a blocking-pool thread: refuses a bad request id, queues the window
// step on the main thread, runs `warm` (the capture-target prewarm) on this thread while the step
// runs, then answers the step's result (or the hand-off's error).
base::Status show_window_picker(const platform::shell::App& app, std::string request_id,
                                std::optional<std::string> purpose, const std::function<void()>& warm);

}  // namespace commands
