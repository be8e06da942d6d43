// The desktop a user has around the program: a window manager (openbox by default) that frames,
// places and focuses windows, and a patterned wallpaper on the root, on the session's display.
// fluxbox and i3 make their frames override-redirect; xfwm4 composites by itself; i3 tiles.
// The end-to-end tests of the real program start it in their own headless session.
#pragma once

#include <memory>

#include "base/process.h"
#include "base/result.h"
#include "support/temp_dir.h"

namespace testing_desktop {

enum class WindowManager { Openbox, IceWM, Fluxbox, Xfwm4, I3 };

// The program's name, as tests name their cases.
const char* name_of(WindowManager manager);

class UserDesktop {
public:
    // Paints the wallpaper, starts the window manager and waits until it manages the screen.
    static base::Result<std::unique_ptr<UserDesktop>> start(WindowManager manager = WindowManager::Openbox);

private:
    UserDesktop(base::Child window_manager, std::unique_ptr<testing_media::TempDir> config)
        : config_(std::move(config)), window_manager_(std::move(window_manager)) {}
    std::unique_ptr<testing_media::TempDir> config_;  // the window manager's own settings
    base::Child window_manager_;     // killed and reaped with the object (before its settings go)
};

}  // namespace testing_desktop
