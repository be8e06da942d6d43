// The message-dialog role: a question with the program's own buttons. Back-end:
// gtk_message_dialog.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::dialogs {

struct MessageRequest {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;  // left to right
    int default_button = -1;           // the index Enter chooses; none when negative
    void* parent_window = nullptr;     // a GtkWindow* from the shell, or none
};

// The label of the button chosen, or none when the dialog was closed otherwise.
using MessageDone = std::function<void(std::optional<std::string>)>;

// Main thread only. Shows the dialog and returns at once; `done` runs once on the main thread.
void ask(const MessageRequest& request, MessageDone done);

}  // namespace platform::dialogs
