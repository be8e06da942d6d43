// The real desktop program on a user's desktop (a reparenting window manager, a wallpaper, an
// XEmbed tray), driven as a user drives it: Control+Shift+D pressed on its main window
// opens the debugger window, and a link handed over by a second launch reaches the main page, which
// answers an unknown one with a notice at the top of the window and opens the settings for
// mivor://settings.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "support/headless_display.h"
#include "support/mivor_program.h"
#include "support/temp_dir.h"
#include "support/user_desktop.h"
#include "support/x11_keyboard.h"
#include "support/x11_window_facts.h"
#include "support/xembed_tray.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_program::kMivor;
using testing_program::private_home;
using testing_program::wait_until;

// A strip of the screen as a PNG.
void shoot(const testing_x11::WindowFacts& window, int height, const fs::path& png) {
    const std::string crop = std::to_string(window.width) + "x" + std::to_string(height) + "+" +
                             std::to_string(window.x) + "+" + std::to_string(window.y);
    (void)base::run({.program = "import", .args = {"-window", "root", "-crop", crop, "+repage", png.string()}, .timeout = 30s});
}

// How many pixels of two pictures differ (ImageMagick's absolute error count).
long pixels_apart(const fs::path& a, const fs::path& b) {
    auto out = base::run({.program = "compare", .args = {"-metric", "AE", a.string(), b.string(), "null:"}, .timeout = 30s});
    if (!out) return -1;
    std::istringstream in(out->stderr_bytes);
    double count = -1;
    in >> count;
    return static_cast<long>(count);
}

struct Program {
    testing_media::TempDir home;
    std::optional<base::Child> child;
    std::string log() { return base::read_file(home.path() / "state/mivor/stderr.log").value_or("<no log>"); }
    void link(const std::string& url) {
        auto second = base::run({.program = kMivor, .args = {url}, .env_set = private_home(home.path()), .timeout = 30s});
        ASSERT_TRUE(second.has_value()) << second.error();
        EXPECT_EQ(second->exit_code(), 0) << second->status_text();
    }
    ~Program() {
        if (child && child->try_wait().value_or(std::nullopt) == std::nullopt) (void)child->kill_and_reap();
    }
};

TEST(ProgramLinksAndKeys, DebuggerKeyAndLinksFromASecondLaunchReachThePage) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    auto desktop = testing_desktop::UserDesktop::start();
    ASSERT_TRUE(desktop.has_value()) << desktop.error();
    auto tray = testing_support::XembedTray::start();
    ASSERT_TRUE(tray.has_value()) << tray.error();
    Program mivor;
    auto spawned = base::Child::spawn({.program = kMivor, .env_set = private_home(mivor.home.path())},
                                      {.out = base::StdioMode::Null, .err = base::StdioMode::Null});
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    mivor.child.emplace(std::move(*spawned));
    ASSERT_TRUE(wait_until([] { return testing_x11::read_window("Mivor").found; }, 60s)) << mivor.log();
    // The page has drawn its header (the main view's start takes a moment on a loaded machine).
    std::this_thread::sleep_for(4s);

    testing_x11::Keyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        ASSERT_TRUE(keyboard.focus_window("Mivor"));
        std::this_thread::sleep_for(300ms);
        keyboard.chord({"Control", "Shift"}, "d");
        opened = wait_until([] { return testing_x11::read_window("Mivor Debugger").mapped; }, 10s);
    }
    ASSERT_TRUE(opened) << "no debugger window; log:\n" << mivor.log();
    const auto debugger = testing_x11::read_window("Mivor Debugger");
    EXPECT_EQ(debugger.width, 1080);
    EXPECT_EQ(debugger.height, 760);

    // An unknown link: a notice comes up over the top of the main window.
    const auto main = testing_x11::read_window("Mivor");
    const fs::path shots = fs::path(MIVOR_BUILD_DIR) / "web-screens";
    fs::create_directories(shots);
    const fs::path before = shots / "link-before.png", notice = shots / "link-notice.png", settings = shots / "link-settings.png";
    shoot(main, 120, before);
    mivor.link("mivor://no-such-place");
    EXPECT_TRUE(wait_until([&] {
        shoot(main, 120, notice);
        return pixels_apart(before, notice) > 2000;
    }, 20s)) << "no notice over the main window; log:\n" << mivor.log();

    // mivor://settings: the settings view covers the main view.
    shoot(testing_x11::read_window("Mivor"), main.height, before);
    mivor.link("mivor://settings");
    EXPECT_TRUE(wait_until([&] {
        shoot(testing_x11::read_window("Mivor"), main.height, settings);
        return pixels_apart(before, settings) > 40000;
    }, 20s)) << "the settings did not open; log:\n" << mivor.log();

    ASSERT_TRUE(mivor.child->signal(SIGTERM).has_value());
    auto ended = mivor.child->wait_for(20s);
    ASSERT_TRUE(ended.has_value() && ended->has_value()) << "mivor still runs after SIGTERM";
}

}  // namespace
