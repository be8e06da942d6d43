// The "dialog" add-on: message boxes and the open-file dialog for pages, over the dialogs role.
// No thread waits for the user: the call is answered when the dialog closes.
#pragma once

#include <string>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"
#include "platform/dialogs/file_dialog.h"
#include "platform/dialogs/message_dialog.h"
#include "platform/shell/shell.h"

namespace platform::shell {

inline constexpr std::string_view kDialogAddOn = "dialog";

// A "message" call: {message, title?, buttons?, okButtonLabel?, cancelButtonLabel?}. `buttons` is
// "Ok" (the default), "OkCancel", "YesNo" or "YesNoCancel"; the two labels rename the confirming
// and the cancelling button. The first button is the default one.
base::Result<dialogs::MessageRequest> read_message_request(const base::json::Value& args);

// An "open" call: {title?, filters?: [{name, extensions: [..]}]}: one existing file. Choosing
// several files or a folder is refused ("multiple"/"directory" true): the desktop's single-file
// dialog is all this back-end offers.
base::Result<dialogs::OpenFileRequest> read_open_request(const base::json::Value& args);

// "message" answers the chosen button's label, or null when the dialog was closed otherwise;
// "open" answers the chosen path, or null when cancelled.
AddOn dialog_add_on();

}  // namespace platform::shell
