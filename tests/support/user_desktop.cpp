#include "support/user_desktop.h"

#include <chrono>
#include <thread>

namespace testing_desktop {

using namespace std::chrono_literals;

namespace {

// A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root once it manages
// the screen.
bool managed() {
    auto out = base::run({.program = "xprop", .args = {"-root", "_NET_SUPPORTING_WM_CHECK"}, .timeout = 5s});
    return out && out->success() && out->stdout_bytes.find("window id #") != std::string::npos;
}

}  // namespace

base::Result<std::unique_ptr<UserDesktop>> UserDesktop::start(WindowManager manager) {
    if (managed()) return base::fail("a window manager already runs on this display");
    // A plaid wallpaper: a desktop that is neither black nor one flat colour, so a picture that
    // shows the desktop in place of a window tells the two apart.
    auto painted = base::run(
        {.program = "xsetroot", .args = {"-mod", "16", "16", "-fg", "#2f6f8f", "-bg", "#e8dcc0"}, .timeout = 10s});
    if (!painted || !painted->success()) return base::fail("xsetroot could not paint the root");
    // The default configuration as a user gets it; the session's private home keeps its state.
    const bool openbox = manager == WindowManager::Openbox;
    const std::string name = openbox ? "openbox" : "icewm";
    auto started = base::Child::spawn({.program = name, .args = openbox ? std::vector<std::string>{"--sm-disable"}
                                                                        : std::vector<std::string>{}},
                                      {.out = base::StdioMode::Null, .err = base::StdioMode::Null});
    if (!started) return base::fail("start ", name, ": ", started.error());
    for (int i = 0; i < 400; ++i) {
        if (managed()) return std::unique_ptr<UserDesktop>(new UserDesktop(std::move(*started)));
        if (auto exited = started->try_wait(); !exited || *exited) return base::fail(name, " exited at start");
        std::this_thread::sleep_for(50ms);
    }
    return base::fail(name, " did not manage the screen within 20 s");
}

}  // namespace testing_desktop
