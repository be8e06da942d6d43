/*
 * Shows GTK's native file chooser without blocking. open_file builds and shows the chooser, then
 * hands a heap-allocated Pending, which holds the chooser and the callback, to the response
 * signal. on_response takes ownership of Pending, reads the chosen file if the user accepted,
 * drops the chooser's reference and then calls the callback, and Pending is freed after the
 * callback returns. A chosen file that has no local path becomes an error naming its URI.
 */
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/dialogs/file_dialog.h"

namespace platform::dialogs {

namespace {

struct Pending {
    GtkFileChooserNative* chooser = nullptr;
    OpenFileDone done;
};

// Returns none when the chooser has no file, a path when GIO maps the file to a local path, and an
// error otherwise; the GFile and the strings are freed on each path.
OpenFileChoice chosen_file(GtkFileChooser* chooser) {
    GFile* file = gtk_file_chooser_get_file(chooser);
    if (file == nullptr) return std::nullopt;
    OpenFileChoice chosen;
    if (gchar* path = g_file_get_path(file)) {
        chosen = std::filesystem::path(path);
        g_free(path);
    } else {
        gchar* uri = g_file_get_uri(file);
        chosen = base::fail("not a local file: ", uri ? uri : "(unnamed)");
        g_free(uri);
    }
    g_object_unref(file);
    return chosen;
}

// A glob that matches the extension in any case: GTK's patterns are case-sensitive, and files
// named by cameras and other systems often carry upper-case extensions ("B.PNG").
std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        // Characters without case, such as digits, are kept as they are; e.g. "mp4" becomes
        // "*.[mM][pP]4".
        const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
        if (lower == upper)
            pattern += c;
        else
            pattern += std::string("[") + lower + upper + "]";
    }
    return pattern;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    OpenFileChoice chosen = std::nullopt;
    if (response == GTK_RESPONSE_ACCEPT) chosen = chosen_file(GTK_FILE_CHOOSER(dialog));
    // The chooser is ours until the response; it is released after the answer is handed on.
    auto done = std::move(pending->done);
    g_object_unref(pending->chooser);
    // Pending, and with it the emptied callback, is freed when this function returns, after done
    // has run.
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
    for (const auto& extension : request.extensions)
        gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // the chooser takes the filter
    // The dialog is modal only when there is a parent window for it to be modal to.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), request.parent_window != nullptr);
    auto* pending = new Pending{chooser, std::move(done)};
    // on_response frees pending and releases the reference that gtk_file_chooser_native_new
    // returned.
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace platform::dialogs
