// The peer of mivor in bench/mivor_startup.sh: a program written straight on GTK and WebKitGTK,
// as small as such a program gets, showing the same front-end build the program embeds (served
// from its folder on disk through a custom scheme) in a 900x600 window titled "Mivor". Closing
// the window hides it, as the program's main window does.
//
//   bench_bare_front_end_page WEB_DIST_FOLDER
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

std::string folder;

const char* content_type(const std::string& path) {
    auto ends = [&](const char* suffix) { return path.ends_with(suffix); };
    if (ends(".html")) return "text/html";
    if (ends(".js")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/" || path.find("..") != std::string::npos) path = "/index.html";
    gchar* bytes = nullptr;
    gsize size = 0;
    if (!g_file_get_contents((folder + path).c_str(), &bytes, &size, nullptr) &&
        !g_file_get_contents((folder + "/index.html").c_str(), &bytes, &size, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, gssize(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, gint64(size), content_type(path));
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    folder = argv[1];
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare-app", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare-app");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Mivor");
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare-app://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
