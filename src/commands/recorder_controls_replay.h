// What the recorder controls' page was told of the recording that runs, kept on the native side so
// that a page that loads (or loads again) after the controls were configured and shown is told it
// too: the page learns of a recording only from events, and one that missed them would show no
// recording and its Stop would do nothing. Start-up loads the page only once the main page is
// ready, while a recording asked for at start is handed over then; a page whose web process ended
// loads again in the middle of a recording.
//
// Kept: the last mode configured, whether the controls are shown, and the latest pause state and
// notice the main page sent the controls during this showing. Each is sent again to the controls'
// page alone when it begins to listen for it; the pause state and the notice only once it has
// heard of the showing, as before that the page would drop them.
// Main thread only.
#pragma once

#include <string>

#include "base/json/value.h"
#include "platform/shell/shell.h"

namespace commands {

// Sent by the main page to the controls, kept for a page that loads later.
inline constexpr std::string_view kRecorderPauseStateEvent = "mivor:recorder:pause-state";
inline constexpr std::string_view kRecorderNoticeEvent = "mivor:recorder:notice";

// Keeps what the controls are told from now on and tells the page of `controls` (the recorder
// controls' window) again each time it begins to listen.
void replay_to_late_controls_page(const platform::shell::App& app, platform::shell::WindowId controls);

// The show and hide steps' events, as they are emitted; nothing without the replay above.
void remember_controls_configured(const platform::shell::App& app, const std::string& mode);
void remember_controls_shown(const platform::shell::App& app, bool shown);

}  // namespace commands
