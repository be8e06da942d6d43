// The desktop's privacy settings: the settings program of the running desktop first, then any other
// one installed, started by absolute path (never through PATH) and left running on its own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fd.h"
#include "platform/permissions/access.h"

namespace platform::permissions {
namespace {

struct SettingsProgram {
    std::string_view desktop;  // as XDG_CURRENT_DESKTOP names it
    std::string_view program;
    // The page to open for the pane, "" for the program's start page.
    std::string_view (*page)(std::string_view pane);
};

// GNOME's panels carry the panes' names; screen recording lives in its privacy panel.
std::string_view gnome_page(std::string_view pane) { return pane == "screen_recording" ? "privacy" : pane; }
std::string_view cinnamon_page(std::string_view pane) { return pane == "microphone" ? "sound" : "privacy"; }
std::string_view kde_page(std::string_view pane) { return pane == "microphone" ? "kcm_pulseaudio" : ""; }
std::string_view start_page(std::string_view) { return ""; }

constexpr SettingsProgram kPrograms[] = {
    {"GNOME", "gnome-control-center", gnome_page},
    {"KDE", "systemsettings", kde_page},
    {"X-Cinnamon", "cinnamon-settings", cinnamon_page},
    {"XFCE", "xfce4-settings-manager", start_page},
    {"MATE", "mate-control-center", start_page},
};

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
bool names_desktop(std::string_view current, std::string_view desktop) {
    while (!current.empty()) {
        const auto colon = current.find(':');
        if (current.substr(0, colon) == desktop) return true;
        if (colon == std::string_view::npos) break;
        current.remove_prefix(colon + 1);
    }
    return false;
}

// Starts the program through a short-lived intermediate child, so it is never our child and never
// waits as a zombie for us to reap it. A failed exec reports its errno through a pipe that a
// successful exec closes.
base::Status spawn_detached(const std::string& path, const std::string& page) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return base::fail(base::last_os_error());
    base::Fd read_end(fds[0]), write_end(fds[1]);
    const pid_t middle = ::fork();
    if (middle < 0) return base::fail(base::last_os_error());
    if (middle == 0) {
        // Only async-signal-safe calls between fork and exec: other threads may hold any lock.
        ::setsid();
        char* argv[] = {const_cast<char*>(path.c_str()), page.empty() ? nullptr : const_cast<char*>(page.c_str()),
                        nullptr};
        const pid_t settings = ::fork();
        if (settings == 0) {
            ::execv(path.c_str(), argv);
            const int error = errno;
            (void)!::write(write_end.get(), &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(settings < 0 ? 1 : 0);
    }
    write_end.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return base::fail(base::os_error(EAGAIN));
    int exec_error = 0;
    ssize_t got = 0;
    while ((got = ::read(read_end.get(), &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    if (got == sizeof exec_error) return base::fail(base::os_error(exec_error));
    return {};
}

}  // namespace

base::Status open_desktop_settings_from(const std::filesystem::path& bin_dir, std::string_view current_desktop,
                                        std::string_view pane) {
    std::vector<const SettingsProgram*> order;
    for (const auto& p : kPrograms)
        if (names_desktop(current_desktop, p.desktop)) order.push_back(&p);
    for (const auto& p : kPrograms)
        if (!names_desktop(current_desktop, p.desktop)) order.push_back(&p);
    for (const auto* p : order) {
        const auto path = bin_dir / p->program;
        if (::access(path.c_str(), X_OK) != 0) continue;
        return spawn_detached(path.string(), std::string(p->page(pane)));
    }
    // As exec answers for a program that is not there.
    return base::fail(base::os_error(ENOENT));
}

base::Status open_desktop_settings(std::string_view pane) {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return open_desktop_settings_from("/usr/bin", desktop ? desktop : "", pane);
}

}  // namespace platform::permissions
