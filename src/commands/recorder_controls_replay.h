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
//
// The showing carries no time, and the page hears of it seconds after the recording began on a
// busy machine (the start's answer, the page's show, the show's events all wait their turn). So
// the recorded time of this showing is kept too: running from the moment the recorder's start
// answered (stamped by the start command itself, before its answer travels) or else from the
// show, standing still from the recorder's pause (or the main page's pause state) to its resume. It is told to the
// controls' page as kControlsClockEvent after every showing, with every pause state, and after
// the showing to a page that listens late; the page counts on from the figure it was told.
// Main thread only, but for remember_recording_started.
#pragma once

#include <chrono>
#include <string>

#include "base/clock.h"
#include "base/json/value.h"
#include "platform/shell/shell.h"

namespace commands {

// Sent by the main page to the controls, kept for a page that loads later.
inline constexpr std::string_view kRecorderPauseStateEvent = "mivor:recorder:pause-state";
inline constexpr std::string_view kRecorderNoticeEvent = "mivor:recorder:notice";
// The recording's clock as the native side keeps it: {"elapsedMs", "paused"}.
inline constexpr std::string_view kControlsClockEvent = "mivor:recorder-controls:clock";

// The clock event's payload: the time recorded since the show, pauses left out, and whether the
// recording stands paused now.
base::json::Value controls_clock_payload(std::chrono::milliseconds elapsed, bool paused);

// Keeps what the controls are told from now on and tells the page of `controls` (the recorder
// controls' window) again each time it begins to listen. The recorded time is measured on
// `clock`'s monotonic time.
void replay_to_late_controls_page(const platform::shell::App& app, platform::shell::WindowId controls,
                                  const base::Clock& clock = base::system_clock());

// The show and hide steps' events, as they are emitted; nothing without the replay above.
void remember_controls_configured(const platform::shell::App& app, const std::string& mode);
void remember_controls_shown(const platform::shell::App& app, bool shown);
// Tells the controls' page the recorded time as it stands, during a showing.
void tell_controls_clock(const platform::shell::App& app);

// Any thread: a recorder came up just now; the next show counts its recording from here.
void remember_recording_started(const platform::shell::App& app);
// The recorder paused or resumed just now (its command answered so), during a showing: the
// clock stands still or goes on from here, and the page is told. The main page's pause state
// that follows changes nothing more.
void remember_recording_paused(const platform::shell::App& app, bool paused);

}  // namespace commands
