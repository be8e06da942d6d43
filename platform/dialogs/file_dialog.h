// The open-file dialog role: the desktop's own dialog for choosing one existing file. Back-end:
// gtk_file_dialog.cpp (GTK's native file chooser: the desktop portal where there is one, GTK's
// own dialog otherwise).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform::dialogs {

struct OpenFileRequest {
    std::string title;
    std::string filter_name;
    std::vector<std::string> extensions;  // without a dot; letters match either case ("png": "B.PNG")
    void* parent_window = nullptr;        // a GtkWindow* from the shell, or none
};

// The chosen file, or none when the user cancelled or closed the dialog; the error says why a
// chosen file has no path of its own here (a file of a remote location).
using OpenFileChoice = base::Result<std::optional<std::filesystem::path>>;
using OpenFileDone = std::function<void(OpenFileChoice)>;

// Main thread only. Shows the dialog and returns at once; `done` runs once on the main thread
// when the dialog closes. No nested main loop runs and no thread waits for the user.
void open_file(const OpenFileRequest& request, OpenFileDone done);

}  // namespace platform::dialogs
