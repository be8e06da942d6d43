// What the system allows the program to capture, on X11 where no consent prompt exists: the
// display can be read, a camera device opens, the audio server has a source. And the desktop's
// settings, opened on a privacy page.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace platform::permissions {

enum class DeviceAccess { Usable, Refused, Absent };

// The X display opens and one pixel of its root window reads. Thread-safe.
bool display_readable();

// Lists displays and windows within the deadline. A listing with no display at all fails with
// "NoShareableContent: no display to share"; one that takes longer than the deadline fails with
// "shareable content probe timed out" and keeps running on its own thread, and no other probe
// starts until it ends ("shareable content probe still running"). Thread-safe.
base::Status list_shareable_content(std::chrono::milliseconds deadline);

// A V4L2 device (/dev/video*) that opens for reading; Refused when every one found refuses us.
DeviceAccess camera_access();
// An input source on the audio server; Refused when the server cannot be reached.
DeviceAccess microphone_access();

// Starts the desktop's settings program on the page for the pane without waiting for it: the one
// of the desktop XDG_CURRENT_DESKTOP names first (GNOME, KDE, Cinnamon, Xfce, MATE), else the first
// of them installed in /usr/bin. Fails with the system's text when none is installed ("No such
// file or directory") or the one found does not start.
base::Status open_desktop_settings(std::string_view pane);
// The same with the folder the programs are looked for in and the desktop's name given.
base::Status open_desktop_settings_from(const std::filesystem::path& bin_dir, std::string_view current_desktop,
                                        std::string_view pane);

}  // namespace platform::permissions
