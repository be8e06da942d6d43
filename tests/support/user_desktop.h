// The desktop a user has around the program: a reparenting window manager (openbox by default,
// or icewm) that frames, places and focuses windows, and a patterned wallpaper on the root, on the
// session's display.
// The end-to-end tests of the real program start it in their own headless session.
#pragma once

#include <memory>

#include "base/process.h"
#include "base/result.h"

namespace testing_desktop {

enum class WindowManager { Openbox, IceWM };

class UserDesktop {
public:
    // Paints the wallpaper, starts the window manager and waits until it manages the screen.
    static base::Result<std::unique_ptr<UserDesktop>> start(WindowManager manager = WindowManager::Openbox);

private:
    explicit UserDesktop(base::Child window_manager) : window_manager_(std::move(window_manager)) {}
    base::Child window_manager_;  // killed and reaped with the object
};

}  // namespace testing_desktop
