// The shell's own "plugin:" namespaces: window, event, app, webview and path. They run on the main
// thread after the access check and answer at once.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "base/json/read.h"
#include "platform/shell/gtk_internal.h"
#include "platform/shell/shell_paths.h"

namespace platform::shell {
namespace {

using base::json::Object;
using base::json::Value;

// Everything one command needs: the core, an App handle made from the shared core, and the
// invocation whose arguments are read and whose resolver takes the single answer or error.
struct Call {
    Core& core;
    App app;
    Invocation& invocation;

    // Gives null both when the arguments are not a JSON object and when the name is absent.
    // string_arg and number_arg then fail through read_required with an error that carries that
    // name.
    const Value* arg(std::string_view name) const {
        const auto* object = invocation.args().object();
        return object ? base::json::find(*object, name) : nullptr;
    }
    base::Result<std::string> string_arg(std::string_view name) const {
        return base::json::read_required(arg(name), name, base::json::read_string);
    }
    base::Result<double> number_arg(std::string_view name) const {
        return base::json::read_required(arg(name), name, base::json::read_f64);
    }
    // The label of the window a window command is about: the "label" argument, or the caller's own.
    base::Result<std::string> target_label() const {
        // An absent or null "label" falls back to the caller's own window. A label of another JSON
        // type gives read_string's error rather than the fallback.
        if (const Value* given = arg("label"); given && !given->is_null()) return base::json::read_string(*given);
        return invocation.caller.window_label;
    }
    base::Result<WindowId> target() const {
        auto label = target_label();
        if (!label) return std::unexpected(label.error());
        // A label that no window holds fails with "window not found: " and the label, so every
        // targeted command below answers that error.
        if (auto id = app.window_by_label(*label)) return *id;
        return base::fail("window not found: ", *label);
    }
    // Whether the command would be let through from the target window itself: what a command
    // gives the target the power to do, the target's own grants must allow.
    bool target_granted(std::string_view key) const {
        // Builds an access request as if the target window had sent the command itself: both
        // caller labels are the target's, and only the local flag comes from the real caller. With
        // no access check configured, this returns false.
        auto label = target_label();
        if (!label || !core.config.access) return false;
        return core.config.access(AccessRequest{std::string(key), Caller{*label, *label, invocation.caller.local}});
    }
    void answer(const Value& value) const { invocation.resolver.json(value); }
    template <class T>
    void answer(const base::Result<T>& result, auto to_json) const {
        if (!result) return invocation.resolver.error(result.error());
        answer(to_json(*result));
    }
    void fail(const std::string& message) const { invocation.resolver.error(message); }
};

Value size_json(PhysicalSize size) { return Object{{"width", size.width}, {"height", size.height}}; }
Value position_json(PhysicalPosition p) { return Object{{"x", p.x}, {"y", p.y}}; }
// A missing monitor answers JSON null, not an empty object.
Value monitor_json(const std::optional<Monitor>& monitor) {
    if (!monitor) return nullptr;
    return Object{{"name", monitor->name},
                  {"position", position_json(monitor->position)},
                  {"size", size_json(monitor->size)},
                  {"scaleFactor", monitor->scale}};
}

// --- event ------------------------------------------------------------------------------------

bool event_command(const Call& call, std::string_view name) {
    // The "event" argument is read before the name is matched. An unknown name with a missing
    // event therefore fails and returns true instead of returning false.
    auto event = call.string_arg("event");
    if (!event) {
        call.fail(event.error());
        return true;
    }
    const Value* payload = call.arg("payload");
    // An absent payload is sent as JSON null.
    const Value body = payload ? *payload : Value(nullptr);
    // Looks the caller's window up by label each time; gives null when the caller has no window or
    // its window is no longer in the core.
    auto window_of_caller = [&]() -> ShellWindow* {
        auto id = call.app.window_by_label(call.invocation.caller.window_label);
        return id ? call.core.find(*id) : nullptr;
    };
    if (name == "listen") {
        auto handler = base::json::read_required(call.arg("handler"), "handler", base::json::read_u64);
        if (!handler) return call.fail(handler.error()), true;
        // The window counts listeners per event. Only the step from 0 to 1 raises PageListens, and
        // it is raised after the handler id is answered. For example, a second listen for "x"
        // takes the count to 2 and raises nothing.
        std::optional<WindowId> first;  // the caller's window, when it had no listener for the event
        if (auto* window = window_of_caller(); window && ++window->listened[*event] == 1) first = window->id;
        call.answer(*handler);
        if (first) raise_window_event(call.app.core(), *first, PageListens{*event});
    } else if (name == "unlisten") {
        // The count falls by one and the entry goes at zero or below. An unlisten for an event
        // never listened to changes nothing and still answers null.
        if (auto* window = window_of_caller())
            if (auto it = window->listened.find(*event); it != window->listened.end() && --it->second <= 0)
                window->listened.erase(it);
        call.answer(nullptr);
    } else if (name == "emit") {
        // The page-ready event also marks the caller's window ready before the event is emitted
        // like any other.
        if (*event == kPageReadyEvent)
            if (auto* window = window_of_caller()) page_said_ready(call.core, window->id);
        auto sent = emit_from_window(call.app.core(), call.invocation.caller.window_label, *event, body);
        sent ? call.answer(nullptr) : call.fail(sent.error());
    } else if (name == "emit_to") {
        // The target may be a plain label or an object with a string "label". Any other shape
        // leaves the label empty, and emit_to is still called with it.
        const Value* target = call.arg("target");
        std::string label;
        if (target && target->string()) label = *target->string();
        else if (target && target->object())
            if (const Value* l = base::json::find(*target->object(), "label"); l && l->string()) label = *l->string();
        auto sent = call.app.emit_to(label, *event, body);
        sent ? call.answer(nullptr) : call.fail(sent.error());
    } else {
        return false;
    }
    return true;
}

// --- window -----------------------------------------------------------------------------------

bool window_command(const Call& call, std::string_view name) {
    // Monitor, cursor and window-list queries come first, since they need no target window.
    const App& app = call.app;
    if (name == "available_monitors") {
        base::json::Array all;
        for (auto& monitor : app.monitors()) all.push_back(monitor_json(monitor));
        return call.answer(std::move(all)), true;
    }
    if (name == "primary_monitor") return call.answer(monitor_json(app.primary_monitor())), true;
    if (name == "cursor_position") return call.answer(position_json(app.cursor_position())), true;
    if (name == "monitor_from_point") {
        auto x = call.number_arg("x");
        auto y = call.number_arg("y");
        // When both coordinates are bad, only x's error is reported.
        if (!x || !y) return call.fail(!x ? x.error() : y.error()), true;
        // Coordinates are cast to 32-bit integers, so 12.7 becomes 12.
        return call.answer(monitor_json(app.monitor_at({std::int32_t(*x), std::int32_t(*y)}))), true;
    }
    if (name == "get_all_windows") {
        base::json::Array labels;
        for (auto& window : app.windows())
            if (!window.closing) labels.push_back(window.label);
        return call.answer(std::move(labels)), true;
    }
    // All names from here on need a target window. A bad label fails here, before the name is
    // checked, so even an unknown name answers with that error.
    auto id = call.target();
    if (!id) return call.fail(id.error()), true;
    auto options = app.options(*id);
    // flag answers one field of the window's stored options; if the options could not be read,
    // their error is answered instead.
    auto flag = [&](auto pick) { call.answer(options, [&](const WindowOptions& o) { return Value(pick(o)); }); };
    auto done = [&](const base::Status& status) { status ? call.answer(nullptr) : call.fail(status.error()); };

    if (name == "show") done(app.request(*id, Show{}));
    else if (name == "close") done(app.request(*id, Close{}));
    else if (name == "set_focus") done(app.request(*id, SetFocus{}));
    else if (name == "set_size" || name == "set_position") {
        // set_size reads width and height and set_position reads x and y, so both share one
        // parsing path.
        auto a = call.number_arg(name == "set_size" ? "width" : "x");
        auto b = call.number_arg(name == "set_size" ? "height" : "y");
        if (!a || !b) return call.fail(!a ? a.error() : b.error()), true;
        done(name == "set_size" ? app.request(*id, SetSize{{*a, *b}}) : app.request(*id, SetPosition{{*a, *b}}));
    } else if (name == "set_ignore_cursor_events") {
        auto value = base::json::read_required(call.arg("value"), "value", base::json::read_bool);
        if (!value) return call.fail(value.error()), true;
        done(app.set_ignore_cursor_events(*id, *value));
    } else if (name == "is_visible") call.answer(app.is_visible(*id), [](bool b) { return Value(b); });
    else if (name == "is_minimized") call.answer(app.is_minimized(*id), [](bool b) { return Value(b); });
    else if (name == "is_focused") call.answer(app.is_focused(*id), [](bool b) { return Value(b); });
    else if (name == "is_decorated") flag([](const WindowOptions& o) { return o.decorations; });
    else if (name == "is_resizable" || name == "is_maximizable") flag([](const WindowOptions& o) { return o.resizable; });
    else if (name == "is_always_on_top") flag([](const WindowOptions& o) { return o.always_on_top; });
    else if (name == "title") flag([](const WindowOptions& o) { return o.title; });
    else if (name == "is_closable" || name == "is_minimizable" || name == "is_enabled") call.answer(true);
    else if (name == "is_maximized" || name == "is_fullscreen") {
        // Read from the live GDK window state, not from the stored options. A window that is not
        // found or not yet realized answers false.
        auto* window = call.core.find(*id);
        GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window->window)) : nullptr;
        const auto bit = name == "is_maximized" ? GDK_WINDOW_STATE_MAXIMIZED : GDK_WINDOW_STATE_FULLSCREEN;
        call.answer(gdk != nullptr && (gdk_window_get_state(gdk) & bit) != 0);
    } else if (name == "internal_toggle_maximize") {
        auto* window = call.core.find(*id);
        // Only a resizable window is toggled. Otherwise, or when the window is not found, nothing
        // happens and null is still answered.
        if (window && options && options->resizable) {
            GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->window));
            const bool maximized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED);
            maximized ? gtk_window_unmaximize(window->window) : gtk_window_maximize(window->window);
        }
        call.answer(nullptr);
    } else if (name == "scale_factor") call.answer(app.scale_factor(*id), [](double s) { return Value(s); });
    else if (name == "inner_size") call.answer(app.inner_size(*id), size_json);
    else if (name == "outer_size") call.answer(app.outer_size(*id), size_json);
    else if (name == "inner_position" || name == "outer_position")
        call.answer(app.outer_position(*id), position_json);
    else if (name == "current_monitor") {
        auto position = app.outer_position(*id);
        // The monitor under the window's outer position. A failed position answers null rather
        // than an error.
        call.answer(position ? monitor_json(app.monitor_at(*position)) : Value(nullptr));
    } else if (name == "theme") call.answer("light");
    // macOS and mobile notions with nothing to do on X11.
    else if (name == "activity_name" || name == "scene_identifier" || name == "set_badge_count" ||
             name == "set_progress_bar")
        call.answer(nullptr);
    else return false;
    return true;
}

// --- app, webview, path -----------------------------------------------------------------------

bool app_command(const Call& call, std::string_view name) {
    const auto& config = call.core.config;
    // Name, version and identifier come straight from the shell config; bundle_type always answers
    // null.
    if (name == "name") call.answer(config.product_name);
    else if (name == "version") call.answer(config.version);
    else if (name == "identifier") call.answer(config.application_id);
    else if (name == "bundle_type") call.answer(nullptr);
    else if (name == "supports_multiple_windows") call.answer(true);
    else if (name == "shell_version") call.answer(std::to_string(webkit_get_major_version()) + "." +
                                                  std::to_string(webkit_get_minor_version()) + "." +
                                                  std::to_string(webkit_get_micro_version()));
    else if (name == "register_listener" || name == "remove_listener") call.answer(nullptr);
    else return false;
    return true;
}

// A path of the program's content ("index.html", "/hud?x") or a URL of its origin; a text with a
// scheme of its own before any '/', '?' or '#' is neither.
bool is_app_content_url(std::string_view url) {
    // After the origin, the rest must be empty or start a path, query or fragment. So the origin
    // followed by "/hud" passes, but the origin followed directly by more host text fails.
    if (url.starts_with(kAppOrigin)) {
        const std::string_view rest = url.substr(kAppOrigin.size());
        return rest.empty() || rest.find_first_of("/?#") == 0;
    }
    // Only the text before the first '/', '?' or '#' is checked for a colon. "index.html" and
    // "/hud?x" pass; "about:blank" fails; "a/b:c" passes because its first part is "a".
    return url.substr(0, url.find_first_of("/?#")).find(':') == std::string_view::npos;
}

bool webview_command(const Call& call, std::string_view name) {
    const App& app = call.app;
    if (name == "get_all_webviews") {
        base::json::Array all;
        for (auto& window : app.windows())
            if (!window.closing) all.push_back(Object{{"label", window.label}, {"windowLabel", window.label}});
        return call.answer(std::move(all)), true;
    }
    if (name == "create_webview_window") {
        auto label = call.string_arg("label");
        if (!label) return call.fail(label.error()), true;
        // Only the label is required. A url or title that is not a string is ignored, leaving the
        // default options.
        WindowOptions options{.label = *label};
        if (const Value* url = call.arg("url"); url && url->string()) {
            // Pages may open only the program's own content: a path in it or its origin's URL, never
            // another scheme ("about:blank", "data:", "javascript:").
            if (!is_app_content_url(*url->string()))
                return call.fail("create webview window: only app content may be opened"), true;
            options.url = *url->string();
        }
        if (const Value* title = call.arg("title"); title && title->string()) options.title = *title->string();
        // A window a page opens runs in its opener's web process: a process of its own would cost
        // another engine's memory, an X client and a share of every stop's wait, per window.
        options.share_process_with = call.invocation.caller.window_label;
        auto made = app.create_window(options);
        made ? call.answer(nullptr) : call.fail(made.error());
        return true;
    }
    auto id = call.target();
    if (!id) return call.fail(id.error()), true;
    // Always answers a default-built position, whatever window is targeted.
    if (name == "webview_position") call.answer(position_json({}));
    else if (name == "webview_size") call.answer(app.inner_size(*id), size_json);
    else if (name == "internal_toggle_devtools") {
        // An inspector runs every command its page may, so a page opens one only on a window that
        // is granted the command itself: never on a window it opened under a label of its own.
        if (!call.target_granted("plugin:webview|internal_toggle_devtools"))
            return call.fail("open inspector: not allowed on window `" + call.target_label().value_or("") + "`"), true;
        auto toggled = app.toggle_inspector(*id);
        toggled ? call.answer(nullptr) : call.fail(toggled.error());
    } else return false;
    return true;
}

bool path_command(const Call& call, std::string_view name) {
    // Sends either the path string or the error, and returns true so each branch can end with
    // return reply(...).
    auto reply = [&](const base::Result<std::string>& r) {
        r ? call.answer(*r) : call.fail(r.error());
        return true;
    };
    if (name == "resolve_directory") {
        auto directory = call.string_arg("directory");
        if (!directory) return call.fail(directory.error()), true;
        const Value* sub = call.arg("path");
        // A missing or non-string "path" resolves the directory itself, passing an empty subpath.
        return reply(resolve_directory(*directory, call.core.config.application_id,
                                       sub && sub->string() ? *sub->string() : ""));
    }
    if (name == "join" || name == "resolve") {
        const Value* paths = call.arg("paths");
        if (!paths || !paths->array()) return call.fail("missing field `paths`"), true;
        std::vector<std::string> parts;
        // Elements that are not strings are skipped without error, so ["a", 3, "b"] is joined as
        // "a" and "b".
        for (auto& p : *paths->array())
            if (p.string()) parts.push_back(*p.string());
        return reply(name == "join" ? join_paths(parts) : resolve_paths(parts));
    }
    // The remaining names all need "path". As in event_command, an unknown name with a missing
    // path fails and returns true.
    auto path = call.string_arg("path");
    if (!path) return call.fail(path.error()), true;
    if (name == "basename") return reply(path_basename(*path));
    if (name == "dirname") return reply(path_dirname(*path));
    if (name == "extname") return reply(path_extname(*path));
    if (name == "normalize") return reply(normalize_path(*path));
    // Only a leading '/' counts, so "~/x" and "C:/x" are not absolute.
    if (name == "is_absolute") return call.answer(path->starts_with('/')), true;
    return false;
}

}  // namespace

// Keys have the form "plugin:<space>|<name>", and 7 is the length of "plugin:". For example,
// "plugin:window|show" gives space "window" and name "show". Returning false means the key is none
// of these commands and nothing was answered; returning true means the invocation has been
// answered.
bool run_shell_command(Core& core, const std::shared_ptr<Core>& self, std::string_view key, Invocation& invocation) {
    const auto bar = key.find('|');
    if (!key.starts_with("plugin:") || bar == std::string_view::npos) return false;
    const std::string_view space = key.substr(7, bar - 7);
    const std::string_view name = key.substr(bar + 1);
    // The Call lives only for this dispatch and holds references to the core and the invocation.
    Call call{core, App(self), invocation};
    if (space == "event") return event_command(call, name);
    if (space == "window") return window_command(call, name);
    if (space == "app") return app_command(call, name);
    if (space == "webview") return webview_command(call, name);
    if (space == "path") return path_command(call, name);
    return false;
}

}  // namespace platform::shell
