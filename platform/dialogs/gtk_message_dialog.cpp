/*
 * Shows a GTK message dialog with the caller's buttons and returns at once. Each button's response
 * id is its index, and the handler uses Pending's copy of the labels to turn that id back into
 * text. The handler then destroys the dialog and calls the callback.
 */
#include <gtk/gtk.h>

#include <memory>

#include "platform/dialogs/message_dialog.h"

namespace platform::dialogs {

namespace {

struct Pending {
    std::vector<std::string> buttons;
    MessageDone done;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    std::optional<std::string> chosen;
    // Buttons answer their index; closing the window answers a negative code.
    if (response >= 0 && size_t(response) < pending->buttons.size()) chosen = pending->buttons[size_t(response)];
    // The dialog is destroyed before done runs, so the callback never sees it still open.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    pending->done(std::move(chosen));
}

}  // namespace

void ask(const MessageRequest& request, MessageDone done) {
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(request.parent_window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    for (size_t i = 0; i < request.buttons.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(), gint(i));
    // A default outside the button range is ignored, so Enter never names a response that no
    // button has.
    if (request.default_button >= 0 && size_t(request.default_button) < request.buttons.size())
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), request.default_button);
    auto* pending = new Pending{request.buttons, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show_all(dialog);
}

}  // namespace platform::dialogs
