// Pausing and resuming the running screen recording, the status queries, and the share id kept
// in its breadcrumb. Every function is thread-safe. Pause, resume and the share id take
// RECORDING, so they wait while a start or a stop runs; the status queries never wait: they
// answer as the slot was last left, so during a stop the recording still runs (and is paused if
// it was) until the stop ends.
#pragma once

#include <string>

#include "base/result.h"

namespace video::macos {

// Only the recorder tool can pause: it is stopped with SIGSTOP and continued with SIGCONT.
// "Not recording"; "Pause is not supported yet for computer-audio recordings." for a
// capture-stream recording. Pausing a paused recording (or resuming a running one) does nothing.
base::Status pause();
base::Status resume();

bool is_recording();
// A recorder-tool recording that is paused. Neither query waits for RECORDING.
bool is_paused();

// Writes the id into the running recording's breadcrumb, replacing any earlier one.
// "No recording is active", "read recording state: …", "parse recording state: …",
// "write recording state: …".
base::Status set_active_share_id(const std::string& share_id);

}  // namespace video::macos
