// The desktop's privacy settings, started for real from a folder of stand-in settings programs:
// which one starts for which desktop, on which page, and the system's text when none can start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/files.h"
#include "platform/permissions/access.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A settings program that writes its name and arguments to `log`.
void install(const fs::path& bin, const std::string& name, const fs::path& log) {
    const fs::path path = bin / name;
    std::ofstream(path) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" > " << log.string() << ".part && mv "
                        << log.string() << ".part " << log.string() << "\n";
    ::chmod(path.c_str(), 0755);
}

std::string started(const fs::path& log) {
    for (int i = 0; i < 200 && !fs::exists(log); ++i) std::this_thread::sleep_for(25ms);
    auto text = base::read_file(log).value_or("<nothing started>");
    fs::remove(log);
    return text;
}

TEST(DesktopSettings, TheDesktopsOwnProgramStartsOnThePanesPage) {
    testing_media::TempDir dir;
    const fs::path bin = dir / "bin", log = dir / "started";
    fs::create_directories(bin);
    for (const char* name : {"gnome-control-center", "systemsettings", "cinnamon-settings", "xfce4-settings-manager"})
        install(bin, name, log);
    const struct {
        const char* desktop;
        const char* pane;
        const char* expected;
    } cases[] = {
        {"ubuntu:GNOME", "screen_recording", "gnome-control-center privacy\n"},
        {"GNOME", "camera", "gnome-control-center camera\n"},
        {"KDE", "microphone", "systemsettings kcm_pulseaudio\n"},
        {"KDE", "camera", "systemsettings \n"},
        {"X-Cinnamon", "microphone", "cinnamon-settings sound\n"},
        {"XFCE", "camera", "xfce4-settings-manager \n"},
        // Another desktop, or none named: the first one installed.
        {"Sway", "microphone", "gnome-control-center microphone\n"},
        {"", "screen_recording", "gnome-control-center privacy\n"},
    };
    for (const auto& c : cases) {
        auto opened = platform::permissions::open_desktop_settings_from(bin, c.desktop, c.pane);
        ASSERT_TRUE(opened.has_value()) << c.desktop << ": " << opened.error();
        EXPECT_EQ(started(log), c.expected) << c.desktop << " " << c.pane;
    }
}

TEST(DesktopSettings, NothingThatStartsAnswersTheSystemsText) {
    testing_media::TempDir dir;
    EXPECT_EQ(platform::permissions::open_desktop_settings_from(dir.path(), "GNOME", "camera").error(),
              "No such file or directory (os error 2)");
    // Installed, but not a program the system can run.
    std::ofstream(dir / "systemsettings") << "\x7f" "ELF garbage";
    ::chmod((dir / "systemsettings").c_str(), 0755);
    EXPECT_EQ(platform::permissions::open_desktop_settings_from(dir.path(), "KDE", "camera").error(),
              "Exec format error (os error 8)");
}

}  // namespace
