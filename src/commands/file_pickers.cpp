/*
 * Builds the dialog descriptions the pickers open and turns a dialog's outcome into the command's
 * JSON answer. Only the import dialog is not attached to the main window.
 */
#include "commands/file_pickers.h"

#include "base/utf8.h"

namespace commands {

PickerDialog import_file_dialog() {
    return {{"Import to Mivor",
             "Mivor imports",
             {"png", "jpg", "jpeg", "webp", "gif", "heic", "heif", "avif", "mp4", "m4v", "mov", "webm", "mp3", "m4a",
              "wav", "aac", "ogg", "flac", "pdf", "md", "markdown"}},
            false};
}

base::Result<PickerDialog> replacement_file_dialog(const std::optional<std::string>& title,
                                                   const std::vector<std::string>& extensions) {
    // Refused up front, so an empty filter list never reaches a dialog.
    if (extensions.empty()) return base::fail("pick_replacement_file: extensions must not be empty");
    return PickerDialog{{title.value_or("Choose a replacement file"), "Mivor", extensions}, true};
}

PickerDialog image_file_dialog(const std::optional<std::string>& title) {
    return {{title.value_or("Choose an image"), "Images", {"png", "jpg", "jpeg", "webp", "gif", "heic"}}, true};
}

base::Result<base::json::Value> picked_answer(const platform::dialogs::OpenFileChoice& chosen) {
    if (!chosen) return base::fail("selected file path unavailable: ", chosen.error());
    // The outer error is a failure. An empty inner value is a cancel, answered as JSON null.
    if (!*chosen) return base::json::Value(nullptr);
    return base::json::Value(base::utf8::lossy_path(**chosen));
}

}  // namespace commands
