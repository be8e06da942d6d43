// The global-shortcut role: system-wide key combinations that reach the program whichever window
// has the focus. Back-end: x11_global_shortcuts.cpp (key grabs on the root window).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform::hotkeys {

enum Modifier : uint32_t { kAlt = 1, kControl = 2, kShift = 4, kSuper = 8 };

// A key combination: modifiers and a physical key by its key-code name ("KeyA", "Digit1", "F5").
struct Chord {
    uint32_t modifiers = 0;
    std::string code;
    friend bool operator==(const Chord&, const Chord&) = default;
};

enum class KeyState { Pressed, Released };

// Called on the thread the back-end posts to (the main thread), once per press (a key held down
// presses once) and once per release.
using Handler = std::function<void(KeyState)>;

class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    // Releases every combination this program holds.
    virtual base::Status unregister_all() = 0;
    // Fails when another program holds the combination, when this program already holds it, or
    // when the key is not on the keyboard.
    virtual base::Status register_chord(const Chord& chord, Handler handler) = 0;
};

// Hands a task to the thread handlers run on.
using Post = std::function<void(std::function<void()>)>;

// X11: a connection and a thread of its own that grab the keys on the root window (with every
// Caps Lock and Num Lock state) and read their events. Keys are found by their position on the
// keyboard, whatever the layout. Fails when the display cannot be opened.
base::Result<std::shared_ptr<GlobalShortcuts>> make_x11_global_shortcuts(Post post, std::string_view display = {});

}  // namespace platform::hotkeys
