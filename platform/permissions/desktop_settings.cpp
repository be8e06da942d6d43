// The desktop's privacy settings: GNOME's settings program, started by absolute path (never through
// PATH) and left running on its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/permissions/access.h"

namespace platform::permissions {
namespace {

constexpr const char* kSettingsProgram = "/usr/bin/gnome-control-center";

std::string panel_of(std::string_view pane) {
    if (pane == "screen_recording") return "privacy";
    return std::string(pane);  // "camera", "microphone": GNOME's panels of the same names
}

}  // namespace

base::Status open_desktop_settings(std::string_view pane) {
    if (::access(kSettingsProgram, X_OK) != 0) return {};
    const std::string panel = panel_of(pane);
    // Started through a short-lived intermediate child, so the settings program is never our child
    // and never waits as a zombie for us to reap it.
    const pid_t middle = ::fork();
    if (middle < 0) return base::fail(base::last_os_error());
    if (middle == 0) {
        // Only async-signal-safe calls between fork and exec: other threads may hold any lock.
        ::setsid();
        char* argv[] = {const_cast<char*>(kSettingsProgram), const_cast<char*>(panel.c_str()), nullptr};
        const pid_t settings = ::fork();
        if (settings == 0) {
            ::execv(kSettingsProgram, argv);
            ::_exit(127);
        }
        ::_exit(settings < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return base::fail("start ", kSettingsProgram, " failed");
    return {};
}

}  // namespace platform::permissions
