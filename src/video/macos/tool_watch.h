// The recorder tool ending by itself while the recording runs (a full disk, a window that went,
// a crash): the engine hears of it within a quarter of a second and tells the stream-failure
// handler, so the front end stops the recording and shows why, as for a failed capture stream.
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>

#include "video/macos/sck_stream.h"

namespace video::macos {

// Looks every 250 ms, under a brief try-lock of RECORDING, whether the session in the slot is
// still the tool `pid`'s and whether the tool has exited (reaping it: the session's Child keeps
// the status for the stop, and what the tool said goes to the session's `said`). Once it has,
// calls `handler` with the tool's reason, after letting go of the lock, and ends. It ends
// without a word when the slot holds another session or none. Stopping the thread (its
// destruction) never waits for RECORDING.
std::jthread watch_tool(pid_t pid, StreamFailureHandler handler);

// The last line the tool wrote on standard error, where it says why it failed.
std::string tool_last_words(const std::string& said);

// What the handler is told of a tool that exited with `raw_status` after saying `said`: "the
// recorded window was closed" when its window went away, else the exit and the tool's last words.
std::string tool_end_message(int raw_status, const std::string& said);

// What the user can do about a tool that ended before its first picture, by its `reason`: the
// audio server for the microphone, another window or display for one that is gone, else the
// screen's X display. A sentence that starts with ". ".
std::string_view early_exit_advice(std::string_view reason);

}  // namespace video::macos
