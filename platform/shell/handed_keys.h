// Keys the user pressed for a window that reached another one of ours first: a sheet that takes
// over from another (the display picker's pick opens the region sheet) gets the keys typed before
// it held the keyboard, as if they had been typed on it.
//
// Threads: main thread only. A window that is gone is left alone.
#pragma once

#include <optional>
#include <string_view>

#include "platform/shell/shell.h"

namespace platform::shell {

// Hands the window's page a press and release of `key`, named as a page's KeyboardEvent.key names
// it ("Escape", "Enter", "a"): after the input it holds while its page cannot act yet, else at
// once. False for a window that is gone or a key no keyboard types (a modifier alone, "Unidentified").
bool hand_key(const App& app, WindowId window, std::string_view key);

// The keys that still reach `from`, a window just hidden, go to `to` as its own (held with its
// input likewise), until `from` is shown again or this is called again; none with nullopt.
void send_keys_on(const App& app, WindowId from, std::optional<WindowId> to);

}  // namespace platform::shell
