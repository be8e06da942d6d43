/*
 * Opens URLs and the program's own media files with the desktop's default applications through
 * GIO. Files are revealed by asking the file manager over the session bus, with a fallback that
 * opens their folder. URLs and paths pass check_openable_url or check_revealable_paths before
 * anything is launched. Revealing is asynchronous: a heap Revealing record carries the first path
 * and the completion through the D-Bus call to shown_in_file_manager, which owns and frees it. The
 * add-on answers open_url before returning and reveal_item_in_dir from that completion.
 */
#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "base/log_text.h"
#include "platform/shell/add_on_kit.h"
#include "platform/shell/opener.h"

namespace platform::shell {
namespace {

// Takes ownership of the error and frees it. A null error gives "unknown error".
std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// g_filename_to_uri refuses a relative path. That yields an empty string here, and the launch that
// uses it then fails.
std::string file_uri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

// The file manager could not be asked: the first path's folder opens with its default handler.
base::Status open_folder_of(const std::string& path) {
    // A directory opens itself, and anything else opens its parent: "/home/u/a.mov" opens
    // "/home/u".
    const std::string folder = std::filesystem::is_directory(path) ? path : std::filesystem::path(path).parent_path().string();
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(file_uri(folder).c_str(), nullptr, &error))
        return base::fail("no file manager shows ", folder, ": ", take_error(error));
    return {};
}

struct Revealing {
    std::string first;
    Revealed done;
};

// Any failure of ShowItems, such as no owner for the file manager's name or the 5-second timeout,
// falls back to opening the first path's folder. The other paths are not shown then.
void shown_in_file_manager(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Revealing> revealing(static_cast<Revealing*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
        return revealing->done({});
    }
    g_error_free(error);
    revealing->done(open_folder_of(revealing->first));
}

// A "paths" array wins over "path" when both are present, and non-string entries are dropped.
std::vector<std::string> paths_of(const Invocation& call) {
    std::vector<std::string> paths;
    if (const auto* many = kit::arg(call, "paths"); many && many->array()) {
        for (const auto& p : *many->array())
            if (p.string()) paths.push_back(*p.string());
    } else if (const auto* one = kit::arg(call, "path"); one && one->string()) {
        paths.push_back(*one->string());
    }
    return paths;
}

}  // namespace

// The result of check_openable_url is returned unchanged when it refuses the URL.
base::Status open_url_with_default_handler(const std::string& url) {
    if (auto allowed = check_openable_url(url); !allowed) return allowed;
    GError* error = nullptr;
    // GIO runs the scheme's handler with the URL as one argument of its own; no shell is involved.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return base::fail("open url: ", take_error(error));
    return {};
}

namespace {

// What the program writes: movies, their sound, screenshots.
constexpr std::string_view kMadeTypes[] = {"video/quicktime", "video/mp4", "audio/mp4", "audio/x-m4a", "image/png",
                                           "image/jpeg"};

}  // namespace

// head is the file's first bytes. The type is guessed with no file name, so the extension plays no
// part. An uncertain guess gives an empty kind, which matches none of kMadeTypes and is refused.
// The launched program is the default application for the guessed content type.
base::Status open_media_with_default_app(const std::string& path, std::string_view head) {
    // The type comes from the bytes alone: a name says whatever its writer wanted.
    gboolean uncertain = FALSE;
    std::unique_ptr<gchar, decltype(&g_free)> type(
        g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()), head.size(), &uncertain), g_free);
    std::unique_ptr<gchar, decltype(&g_free)> mime(g_content_type_get_mime_type(type.get()), g_free);
    const std::string kind = mime && !uncertain ? mime.get() : "";
    if (std::ranges::find(kMadeTypes, kind) == std::end(kMadeTypes)) return base::fail(path, " is not a movie, sound or picture");
    std::unique_ptr<GAppInfo, decltype(&g_object_unref)> app(g_app_info_get_default_for_type(type.get(), FALSE),
                                                              g_object_unref);
    if (!app) return base::fail("no application opens ", kind);
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), g_object_unref);
    // The one-node list lives on the stack and is never freed. The GFile stays owned by its
    // unique_ptr.
    GList files{file.get(), nullptr, nullptr};
    GError* error = nullptr;
    if (!g_app_info_launch(app.get(), &files, nullptr, &error)) return base::fail("open ", path, ": ", take_error(error));
    return {};
}

// Without a session bus the folder fallback answers done right here. Otherwise every path goes as
// a file URI in one ShowItems call, whose second argument, the startup id, is left empty.
void reveal_in_folder(const std::vector<std::string>& paths, Revealed done) {
    if (auto allowed = check_revealable_paths(paths); !allowed) return done(allowed);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_error_free(error);
        return done(open_folder_of(paths.front()));
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths) g_variant_builder_add(&uris, "s", file_uri(path).c_str());
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5'000, nullptr, shown_in_file_manager,
                           new Revealing{paths.front(), std::move(done)});
    // Only this function's bus reference is dropped. The pending call keeps the connection it
    // needs.
    g_object_unref(bus);
}

AddOn opener_add_on(OpenerSettings settings) {
    return {.name = std::string(kOpenerAddOn),
            .command = [settings = std::move(settings)](App&, std::string_view name, Invocation& call) {
                // The steps run in order: a string url is required, a non-null "with" is refused,
                // and settings.url_allowed, when set, may refuse for this caller. Only then does
                // check_openable_url run inside open_url_with_default_handler.
                if (name == "open_url") {
                    const auto* url = kit::arg(call, "url");
                    if (!url || !url->string()) return call.resolver.error("missing field `url`"), true;
                    if (const auto* with = kit::arg(call, "with"); with && !with->is_null())
                        return call.resolver.error("opening with a chosen program is not supported"), true;
                    if (settings.url_allowed)
                        if (auto allowed = settings.url_allowed(call.caller, *url->string()); !allowed)
                            return call.resolver.error(allowed.error()), true;
                    kit::answer(call, open_url_with_default_handler(*url->string()));
                    return true;
                }
                if (name == "reveal_item_in_dir") {
                    // Answered once the file manager (or the folder's handler) took it, or
                    // with what is missing.
                    reveal_in_folder(paths_of(call), [resolver = call.resolver](const base::Status& shown) {
                        if (shown) resolver.json(nullptr);
                        else resolver.error(shown.error());
                    });
                    return true;
                }
                return false;
            }};
}

}  // namespace platform::shell
