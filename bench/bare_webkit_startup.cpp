// The peer of bench_shell_startup: a program written straight on GTK and WebKitGTK, as small as
// such a program gets, that serves the same page from a custom scheme and hears the page's script
// through a script message handler. Prints milliseconds from entering main to that message.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/startup_page.h"

namespace {

const auto start = std::chrono::steady_clock::now();
const std::string html = bench_startup::page("window.webkit.messageHandlers.ready.postMessage(1)");

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(html.data(), gssize(html.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, gint64(html.size()), "text/html");
    g_object_unref(stream);
}

void ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f\n", ms);
    gtk_main_quit();
}

}  // namespace

int main() {
    gtk_init(nullptr, nullptr);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bare-app", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare-app");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::ready", G_CALLBACK(ready), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "ready");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare-app://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
