#include "support/user_desktop.h"

#include <chrono>
#include <thread>

#include "base/files.h"

namespace testing_desktop {

using namespace std::chrono_literals;

namespace {

// A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root once it manages
// the screen. A manager that was killed leaves the property behind, naming a window that went
// with it: only a window that is still there counts.
bool managed() {
    auto out = base::run({.program = "xprop", .args = {"-root", "_NET_SUPPORTING_WM_CHECK"}, .timeout = 5s});
    if (!out || !out->success()) return false;
    const auto mark = out->stdout_bytes.find("window id # ");
    if (mark == std::string::npos) return false;
    std::string id = out->stdout_bytes.substr(mark + 12);
    id = id.substr(0, id.find_first_of(" \n,"));
    auto window = base::run({.program = "xprop", .args = {"-id", id, "_NET_SUPPORTING_WM_CHECK"}, .timeout = 5s});
    return window && window->success();
}

// The command that starts `manager` with its default settings as a user gets them; i3, whose
// packaged settings start a status bar and a first-run wizard, gets the least it needs.
base::Command command_for(WindowManager manager, const testing_media::TempDir& config) {
    switch (manager) {
    case WindowManager::Openbox: return {.program = "openbox", .args = {"--sm-disable"}};
    case WindowManager::IceWM: return {.program = "icewm"};
    case WindowManager::Fluxbox: return {.program = "fluxbox"};
    case WindowManager::Xfwm4: return {.program = "xfwm4"};
    case WindowManager::I3: return {.program = "i3", .args = {"-c", (config.path() / "i3.config").string()}};
    }
    return {};
}

}  // namespace

const char* name_of(WindowManager manager) {
    switch (manager) {
    case WindowManager::Openbox: return "openbox";
    case WindowManager::IceWM: return "icewm";
    case WindowManager::Fluxbox: return "fluxbox";
    case WindowManager::Xfwm4: return "xfwm4";
    case WindowManager::I3: return "i3";
    }
    return "?";
}

base::Result<std::unique_ptr<UserDesktop>> UserDesktop::start(WindowManager manager) {
    if (managed()) return base::fail("a window manager already runs on this display");
    // A plaid wallpaper: a desktop that is neither black nor one flat colour, so a picture that
    // shows the desktop in place of a window tells the two apart.
    auto painted = base::run(
        {.program = "xsetroot", .args = {"-mod", "16", "16", "-fg", "#2f6f8f", "-bg", "#e8dcc0"}, .timeout = 10s});
    if (!painted || !painted->success()) return base::fail("xsetroot could not paint the root");
    auto config = std::make_unique<testing_media::TempDir>();
    if (auto written = base::write_file_atomic(config->path() / "i3.config", "font pango:monospace 8\n"); !written)
        return base::fail("write the i3 settings: ", written.error());
    const std::string name = name_of(manager);
    auto started = base::Child::spawn(command_for(manager, *config),
                                      {.out = base::StdioMode::Null, .err = base::StdioMode::Null});
    if (!started) return base::fail("start ", name, ": ", started.error());
    for (int i = 0; i < 400; ++i) {
        if (managed())
            return std::unique_ptr<UserDesktop>(new UserDesktop(std::move(*started), std::move(config)));
        if (auto exited = started->try_wait(); !exited || *exited) return base::fail(name, " exited at start");
        std::this_thread::sleep_for(50ms);
    }
    return base::fail(name, " did not manage the screen within 20 s");
}

}  // namespace testing_desktop
