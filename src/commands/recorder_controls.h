// The recorder controls: a floating panel built hidden at start-up from which the user drives a
// recording. Showing it configures the page for the mode, centres it near the bottom of the
// primary display, keeps it out of captures and on every workspace, and moves the main window out
// of the way (or brings it up for a video recording); hiding it closes any region selection and
// brings back a main window hidden for the recorder.
//
// The command bodies may be called from any thread: the window work is one step handed to the
// main thread, waited for. The steps speak to the main window and the display through
// RecorderControlsServices, so their choreography can be checked against failing parts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/shell/shell.h"

namespace commands {

inline constexpr std::string_view kRecorderControlsLabel = "recorder-controls";
inline constexpr std::string_view kRecorderControlsMissing = "recorder-controls window not found";
inline constexpr std::string_view kControlsConfigureEvent = "mivor:recorder-controls:configure";  // {"mode"}
inline constexpr std::string_view kControlsShownEvent = "mivor:recorder-controls:shown";          // null
inline constexpr std::string_view kControlsHiddenEvent = "mivor:recorder-controls:hidden";        // null
inline constexpr std::string_view kDefaultControlsMode = "video";
// Logical points: the panel's size, and the gap between its bottom edge and the display's.
inline constexpr double kControlsWidth = 432;
inline constexpr double kControlsHeight = 198;
inline constexpr double kControlsBottomGap = 268 + 4;

// The window as start-up builds it: hidden, transparent, undecorated, not resizable; the page may
// grow it up to 1200 points high.
platform::shell::WindowOptions recorder_controls_window_options();

// Centred horizontally on the display, its bottom kControlsBottomGap above the display's bottom,
// its top never above the display's top. Logical, unrounded.
platform::shell::LogicalPosition recorder_controls_position(const platform::shell::Monitor& display);

struct MainWindowSteps {
    // The main window, built again when it is gone; none when it cannot be built.
    std::function<std::optional<platform::shell::WindowId>()> ensure;
    std::function<base::Result<bool>()> hide_for_recorder;
    std::function<base::Result<bool>(bool focus)> show;
    std::function<base::Result<bool>()> user_visible;
    // Hidden for the recorder, or parked off screen.
    std::function<bool()> is_recorder_hidden;
};

struct RecorderControlsServices {
    MainWindowSteps main;
    // The primary display; none (or a failure) leaves the panel where it was.
    std::function<base::Result<std::optional<platform::shell::Monitor>>()> primary_monitor;
    // The panel's show request.
    std::function<base::Status(platform::shell::WindowId)> show_panel;
};

// The program's own: main_visibility over the main window, the shell's monitors and requests.
RecorderControlsServices recorder_controls_services(const platform::shell::App& app);

// Main-thread steps.
base::Status show_recorder_controls_step(const platform::shell::App& app, const RecorderControlsServices& services,
                                         bool hide_main, const std::optional<std::string>& mode);
base::Status hide_recorder_controls_step(const platform::shell::App& app, const RecorderControlsServices& services);
// "mivor:main-window-visibility" with {"visible": user_visible}; when that fails, one line on
// standard error and no event.
void emit_main_window_visibility(const platform::shell::App& app, const MainWindowSteps& main);

// Any thread. `restore_main` is accepted only: a main window hidden for the recorder always
// comes back.
base::Status show_recorder_controls(const platform::shell::App& app, bool hide_main,
                                    const std::optional<std::string>& mode);
base::Status hide_recorder_controls(const platform::shell::App& app, bool restore_main);

// The controls go the moment their own Stop reaches this side, before the main page (whose flow
// runs the stop and the save, seconds on a busy machine) has heard of it: a user who sees them
// stay thinks the click was lost. Only when the main page listens for that stop: else the controls
// stay, showing that they stop, and the page's flow hides them as it always does. Registered once;
// main thread.
void hide_controls_on_their_stop(const platform::shell::App& app);

}  // namespace commands
