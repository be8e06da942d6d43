// Keeps the main window out of the pixels of the program's own area captures. The recorder hides
// it when a recording starts, but the user may bring it back meanwhile (a second launch, the
// tray) and its notices would then be in the movie; a screenshot taken while it shows would hold
// it too. While a display or region recording runs, or a display or region screenshot is being
// taken, the window carries the "not shared" mark; when the last of them ends the mark goes, so
// the window is in the pixels again at other times: a window capture of it then shows it (a
// window capture never shows the windows above its target, so it needs no mark).
//
// Thread-safe; the mark is set on the main thread (waited for from other threads). Not for the
// main thread's own callers. A main window that does not exist is left alone.
#pragma once

#include "platform/shell/shell.h"
#include "video/scope.h"

namespace commands {

// A recording of `scope` started: a display or region recording holds the mark until
// main_window_back_after_recording; a window recording changes nothing.
void main_window_out_of_recording(const platform::shell::App& app, const video::VideoScope& scope);
// The recording ended (or did not start): its hold goes. Without one, nothing changes.
void main_window_back_after_recording(const platform::shell::App& app);

// Holds the mark for the life of one display or region screenshot.
class MainWindowOutOfShot {
public:
    explicit MainWindowOutOfShot(const platform::shell::App& app);
    ~MainWindowOutOfShot();
    MainWindowOutOfShot(const MainWindowOutOfShot&) = delete;
    MainWindowOutOfShot& operator=(const MainWindowOutOfShot&) = delete;

private:
    platform::shell::App app_;
};

}  // namespace commands
