// The three open-file pickers of the front end: importing a file, replacing a shared recording's
// file, choosing an image. Each answers the chosen path as text, or null when cancelled.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"
#include "platform/dialogs/file_dialog.h"

namespace commands {

// The dialog a picker shows, and whether it belongs to the main window.
struct PickerDialog {
    platform::dialogs::OpenFileRequest request;
    bool attach_to_main = false;
};

PickerDialog import_file_dialog();
// Fails with "pick_replacement_file: extensions must not be empty" before any dialog opens.
base::Result<PickerDialog> replacement_file_dialog(const std::optional<std::string>& title,
                                                   const std::vector<std::string>& extensions);
PickerDialog image_file_dialog(const std::optional<std::string>& title);

// The answer for what the dialog gave: the path as text (ill-formed bytes as U+FFFD) or null;
// a file without a local path is "selected file path unavailable: " and the dialog's reason.
base::Result<base::json::Value> picked_answer(const platform::dialogs::OpenFileChoice& chosen);

}  // namespace commands
