#include <gtk/gtk.h>

#include <memory>

#include "platform/dialogs/file_dialog.h"

namespace platform::dialogs {

namespace {

struct Pending {
    GtkFileChooserNative* chooser = nullptr;
    OpenFileDone done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    // The chooser is ours until the response; it is released after the answer is handed on.
    auto done = std::move(pending->done);
    g_object_unref(pending->chooser);
    done(std::move(chosen));
}

}  // namespace

void open_file(const OpenFileRequest& request, OpenFileDone done) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(request.title.c_str(), GTK_WINDOW(request.parent_window), GTK_FILE_CHOOSER_ACTION_OPEN,
                                    nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter_name.c_str());
    for (const auto& extension : request.extensions) gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // the chooser takes the filter
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), request.parent_window != nullptr);
    auto* pending = new Pending{chooser, std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace platform::dialogs
