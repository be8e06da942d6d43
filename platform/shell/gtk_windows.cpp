// Windows and their web views: creation with options, requests, queries, monitors and the cursor.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "base/log_text.h"
#include "platform/shell/engine_processes.h"
#include "platform/shell/gtk_backdrop.h"
#include "platform/shell/gtk_internal.h"
#include "platform/shell/panels.h"

namespace platform::shell {

long long milliseconds_since(std::chrono::steady_clock::time_point then) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - then).count();
}

namespace {

std::string page_url(const std::string& url) {
    if (url.find("://") != std::string::npos || url.starts_with("about:")) return url;
    std::string_view path = url;
    while (path.starts_with('/')) path.remove_prefix(1);
    return std::string(kAppOrigin) + "/" + std::string(path);
}

void set_size_hints(GtkWindow* window, const WindowOptions& options) {
    // GTK gives a window the user cannot resize its content's size request and ignores resizes:
    // the content size asked for becomes that request.
    if (!options.resizable && options.inner_size)
        gtk_widget_set_size_request(GTK_WIDGET(window), int(std::lround(options.inner_size->width)),
                                    int(std::lround(options.inner_size->height)));
    GdkGeometry geometry{};
    int mask = 0;
    if (options.min_size) {
        geometry.min_width = int(std::lround(options.min_size->width));
        geometry.min_height = int(std::lround(options.min_size->height));
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (options.max_size) {
        geometry.max_width = int(std::lround(options.max_size->width));
        geometry.max_height = int(std::lround(options.max_size->height));
        mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(mask));
}

// The rectangle every monitor lies in, in logical pixels; none before there is a monitor.
std::optional<GdkRectangle> screens_area() {
    GdkDisplay* display = gdk_display_get_default();
    const int count = display ? gdk_display_get_n_monitors(display) : 0;
    if (count == 0) return std::nullopt;
    GdkRectangle all;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, 0), &all);
    for (int i = 1; i < count; ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        gdk_rectangle_union(&all, &area, &all);
    }
    return all;
}

// A size a page asks for, within what the screens can show: a window larger than all of them
// costs its web process memory for pixels nobody sees (a page's 100000 x 100000 took the process
// shared by the main window, the camera overlay and the recorder controls past 6 GB).
LogicalSize fit_to_screens(LogicalSize size, const GdkRectangle& area) {
    return {std::clamp(size.width, 1.0, double(std::max(area.width, 1))),
            std::clamp(size.height, 1.0, double(std::max(area.height, 1)))};
}
// A place within the X server's coordinates, which are 16 bits: a larger one would wrap around
// onto the screens. Places off every screen stay possible (windows are parked there).
LogicalPosition fit_to_screens(LogicalPosition position) {
    return {std::clamp(position.x, -32768.0, 32767.0), std::clamp(position.y, -32768.0, 32767.0)};
}
void fit_to_screens(WindowOptions& options) {
    if (options.position) *options.position = fit_to_screens(*options.position);
    const auto area = screens_area();
    if (!area) return;
    for (auto* size : {&options.inner_size, &options.min_size, &options.max_size})
        if (*size) **size = fit_to_screens(**size, *area);
}

// The scheme and host of a URI; none when it does not parse.
std::optional<std::pair<std::string, std::string>> scheme_and_host(const char* uri) {
    GUri* parsed = g_uri_parse(uri ? uri : "", G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return std::nullopt;
    std::pair<std::string, std::string> out{g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "",
                                            g_uri_get_host(parsed) ? g_uri_get_host(parsed) : ""};
    g_uri_unref(parsed);
    return out;
}

bool may_load(const std::shared_ptr<Core>& core, WebKitWebView* view, const char* uri, bool top_frame) {
    auto parts = scheme_and_host(uri);
    if (!parts) return false;
    const auto& [scheme, host] = *parts;
    if (scheme == kAppScheme && host == "localhost") return true;
    // An empty document is never loaded over a page: as the top frame it would blank the window
    // and leave the program's page. WebKit asks for navigations without saying which frame they
    // are for, so "about:blank" is refused in any frame (a frame that asks for it keeps the empty
    // document it starts with); only an inline frame's own document, which cannot be a window's,
    // loads.
    if (scheme == "about") return !top_frame && std::string_view(uri) == "about:srcdoc";
    if (!core->config.navigation) return false;
    auto* window = core->find_by_web_view(view);
    return core->config.navigation(window ? window->label : "", scheme, host, top_frame);
}

// Pages of other origins load only where the program's navigation policy allows them; new
// windows are never opened by a page. WebKit does not say which frame a navigation is for, but it
// does say when an answer is a window's own document: there the top frame's rule decides, before
// the document is shown. Nothing is ever downloaded.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto core = static_cast<std::weak_ptr<Core>*>(data)->lock();
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!core) return FALSE;
    bool allowed = true;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        allowed = may_load(core, view, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)), false);
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            allowed = false;
        } else if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            allowed = may_load(core, view, webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response)), true);
        } else {
            return FALSE;
        }
    } else {
        return FALSE;
    }
    if (allowed)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

using WindowHandle = std::pair<std::weak_ptr<Core>, WindowId>;

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* handle = static_cast<WindowHandle*>(data);
    auto core = handle->first.lock();
    if (!core) return TRUE;
    auto event = raise_window_event(core, handle->second, CloseRequested{});
    if (std::get<CloseRequested>(event).prevented) return TRUE;
    if (auto* window = core->find(handle->second)) core->begin_close(*window);
    return TRUE;  // the queued close destroys it
}

gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* handle = static_cast<WindowHandle*>(data);
    if (auto core = handle->first.lock())
        raise_window_event(core, handle->second, FocusChanged{.focused = true, .by_pointer = focus_follows_pointer(widget)});
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* handle = static_cast<WindowHandle*>(data);
    auto core = handle->first.lock();
    if (!core) return FALSE;
    if (auto* window = core->find(handle->second); window && window->level > 0)
        base::log_line("[shell] ", window->label, " lost the keyboard");
    raise_window_event(core, handle->second, FocusChanged{false});
    return FALSE;
}

// Whether the window manager holds the window minimised: ICCCM's IconicState (3) in WM_STATE.
bool iconic_by_manager(GdkWindow* gdk) {
    const GdkAtom wm_state = gdk_atom_intern_static_string("WM_STATE");
    GdkAtom type{};
    gint format = 0, length = 0;
    guchar* data = nullptr;
    if (!gdk || !gdk_property_get(gdk, wm_state, wm_state, 0, 1, FALSE, &type, &format, &length, &data) || !data)
        return false;
    // Format 32 comes as longs.
    const bool iconic = format == 32 && length >= gint(sizeof(long)) && reinterpret_cast<const long*>(data)[0] == 3;
    g_free(data);
    return iconic;
}

constexpr const char* kMinimizedKey = "mivor-minimized";

// GDK counts every unmap it did not ask for as iconified, also the withdraw and map again that
// take a window in and out of the manager's care (parking): the window is told it is minimised
// only while the window manager also records it so in WM_STATE. The two change in either order,
// so each change looks at both.
void check_minimized(GtkWidget* widget, gpointer data) {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    const bool minimized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) && iconic_by_manager(gdk);
    if (minimized == (g_object_get_data(G_OBJECT(widget), kMinimizedKey) != nullptr)) return;
    g_object_set_data(G_OBJECT(widget), kMinimizedKey, minimized ? GINT_TO_POINTER(1) : nullptr);
    auto* handle = static_cast<WindowHandle*>(data);
    if (auto core = handle->first.lock()) raise_window_event(core, handle->second, MinimizedChanged{minimized});
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) check_minimized(widget, data);
    return FALSE;
}

gboolean on_property(GtkWidget* widget, GdkEventProperty* event, gpointer data) {
    if (event->atom == gdk_atom_intern_static_string("WM_STATE")) check_minimized(widget, data);
    return FALSE;
}

// The page is gone: a new one holds keys again until it says it can act, and listens to nothing
// until it asks to.
void page_gone(gpointer data) {
    auto* handle = static_cast<WindowHandle*>(data);
    auto core = handle->first.lock();
    if (!core) return;
    if (auto* window = core->find(handle->second)) {
        window->page_ready = false;
        window->listened.clear();
        window->load_began = std::chrono::steady_clock::now();
    }
    raise_window_event(core, handle->second, PageLoading{});
}

void on_page_load_changed(WebKitWebView*, WebKitLoadEvent load, gpointer data) {
    if (load == WEBKIT_LOAD_STARTED) page_gone(data);
}

void on_page_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) { page_gone(data); }

// Keys and clicks held per window at most; a page that never loads keeps only the first ones.
constexpr std::size_t kMaxHeldInput = 64;

// Runs before the handlers that hand the event to the page: the window's own for keys, the web
// view's for the pointer. A click held with the keys keeps its place among them, so a click and
// then a key reach the page in the order the user gave them. The pointer's moves pass while
// nothing is held (a hover changes nothing), and once something is, only where it went last
// before the next held event is kept: a drag begun early ends where the user let go.
gboolean on_input_event(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* handle = static_cast<WindowHandle*>(data);
    auto core = handle->first.lock();
    auto* window = core ? core->find(handle->second) : nullptr;
    if (!window) return FALSE;
    if (window->keys_go_to && (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) &&
        hand_on(*core, *window->keys_go_to, event))
        return TRUE;
    if (window->page_ready) return FALSE;
    auto& held = window->held_input;
    if (event->type == GDK_MOTION_NOTIFY) {
        if (held.empty()) return FALSE;
        if (held.back()->type == GDK_MOTION_NOTIFY) held.pop_back();
    }
    if (held.size() < kMaxHeldInput) held.emplace_back(gdk_event_copy(event), gdk_event_free);
    return TRUE;
}

}  // namespace

void take_input(ShellWindow& window, std::unique_ptr<GdkEvent, void (*)(GdkEvent*)> event) {
    if (!window.options.hold_input_until_ready || window.page_ready)
        gtk_main_do_event(event.get());
    else if (window.held_input.size() < kMaxHeldInput)
        window.held_input.push_back(std::move(event));
}

namespace {

void connect_window_signal(gpointer instance, const char* signal, GCallback callback,
                           const std::shared_ptr<Core>& core, WindowId id) {
    g_signal_connect_data(instance, signal, callback, new WindowHandle(core, id),
                          [](gpointer d, GClosure*) { delete static_cast<WindowHandle*>(d); }, GConnectFlags{});
}

// A sheet that covers a display is never handed to a window manager, which would put it elsewhere
// than asked (its map request is the manager's to place; a move or resize after the map is the
// manager's to refuse or redo). Asked for at 0,0 3840x1080 on a screen of that size, with
// _NET_WM_STATE_ABOVE, no decorations and a fixed size:
// - i3 made it a floating container centred on the workspace beside its bar (2 to 10 px down or
//   up): an edge of the screen stayed uncovered, the other one's part of the sheet hung off the
//   screen, and the desktop picture and the pointer no longer matched;
// - fluxbox left its toolbar above the sheet at the bottom of the screen;
// - openbox, icewm and xfwm4 put it where it was asked.
// Override-redirect, it maps where it is put under every one of them, above their windows and
// docks, in no taskbar or pager; the keyboard comes from the server (focus_without_activating),
// as it does without a window manager.
void keep_from_window_manager(GtkWindow* window) {
    gtk_widget_realize(GTK_WIDGET(window));
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_set_override_redirect(gdk, true);
}

// The window whose web process a new view shares, when it names one that is open.
ShellWindow* process_sharer(Core& core, const WindowOptions& options) {
    if (!options.share_process_with) return nullptr;
    auto label = core.labels.find(*options.share_process_with);
    return label == core.labels.end() ? nullptr : core.find(label->second);
}

// Every web process opens an X connection of its own as it starts, before it tells WebKit it is
// up; when the X server takes no more clients the process ends there and WebKit ends this program
// (a fatal GLib error). A window with a process of its own, or an inspector (which has one too),
// is therefore made only while the server has room for it, for the processes still starting and
// for a reserve left to other programs.
constexpr int kClientReserve = 8;
// Windows open at once; the program's own need a few per monitor.
constexpr std::size_t kMaxWindows = 48;

// Inspectors open at once. Each runs in two processes of its own, about 600 MB between them with
// the program's main page inspected, and every one adds to the wait of a stop: a page cannot open
// one per window.
constexpr int kMaxInspectors = 2;

bool has_open_inspector(const ShellWindow& window) {
    return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(window.web_view)) != nullptr;
}

base::Status room_for_process(Core& core, std::string_view what) {
    const auto room = x_client_room(gdk_display_get_default());
    if (!room) return {};  // the server cannot tell; the window cap alone bounds the processes
    // An inspector's view tells nothing of its process's start, so every running one counts as
    // starting (one that has started is then counted twice, which only errs on the safe side).
    int starting = core.inspectors_running();
    for (const auto& [id, window] : core.windows) starting += window->process_starting ? 1 : 0;
    if (*room - starting <= kClientReserve) return base::fail(what, ": the X server has no room for another client");
    return {};
}

// A window whose page's web process is starting.
struct StartingProcess {
    std::weak_ptr<Core> core;
    WindowId window = 0;
};

// The process has spoken (a load began or failed) or ended: it no longer starts.
void process_answered(gpointer data) {
    auto* starting = static_cast<StartingProcess*>(data);
    auto core = starting->core.lock();
    if (!core) return;
    if (auto* window = core->find(starting->window)) window->process_starting = false;
}
void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer data) { process_answered(data); }
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) {
    process_answered(data);
    return FALSE;
}
void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) { process_answered(data); }

void watch_process_start(WebKitWebView* view, const StartingProcess& starting) {
    for (auto [signal, callback] : {std::pair{"load-changed", G_CALLBACK(on_load_changed)},
                                    std::pair{"load-failed", G_CALLBACK(on_load_failed)},
                                    std::pair{"web-process-terminated", G_CALLBACK(on_process_ended)}})
        g_signal_connect_data(view, signal, callback, new StartingProcess(starting),
                              [](gpointer d, GClosure*) { delete static_cast<StartingProcess*>(d); }, GConnectFlags{});
}

// A web process that ended on its own (a crash, the kernel's memory killer, a page that ate its
// memory) leaves its pages blank and deaf: each is loaded again, which starts a new process, so
// the main window, the camera overlay and a running recording's controls come back. A page that
// ends its process again at once is left after a few tries rather than restarted without end.
constexpr int kReloadsPerMinute = 3;
// How often pages waiting to be loaded again look whether the X server has room for them.
constexpr guint kRoomLookInterval = 1;  // seconds

// Loads the page again, in a process of its own: every page the ended process held starts one,
// so each waits, like a new window, until the X server has room for it.
bool reload_in_room(Core& core, ShellWindow& window) {
    if (!room_for_process(core, "reload")) return false;
    window.awaiting_room = false;
    window.process_starting = true;
    window.reloads.push_back(std::chrono::steady_clock::now());
    webkit_web_view_reload(window.web_view);
    return true;
}

gboolean look_for_room(gpointer data) {
    auto core = static_cast<std::weak_ptr<Core>*>(data)->lock();
    if (!core) return G_SOURCE_REMOVE;
    bool waiting = false;
    for (const auto& [id, window] : core->windows) {
        if (!window->awaiting_room || window->closing) continue;
        if (reload_in_room(*core, *window))
            base::log_line("[shell] the X server has room again; loading the page of ", window->label);
        else
            waiting = true;
    }
    core->room_watch = waiting;
    return waiting ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void watch_for_room(const std::shared_ptr<Core>& core) {
    if (std::exchange(core->room_watch, true)) return;
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kRoomLookInterval, look_for_room, new std::weak_ptr<Core>(core),
                               [](gpointer d) { delete static_cast<std::weak_ptr<Core>*>(d); });
}

void on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* handle = static_cast<WindowHandle*>(data);
    auto core = handle->first.lock();
    if (!core) return;
    ShellWindow* window = core->find(handle->second);
    if (!window || window->closing || window->web_view != view) return;
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(window->reloads, [&](auto at) { return now - at > std::chrono::minutes(1); });
    if (window->reloads.size() >= std::size_t(kReloadsPerMinute)) {
        base::log_line("[shell] web process of ", window->label, " ended again; the page is left blank");
        return;
    }
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed";
    if (reload_in_room(*core, *window)) {
        base::log_line("[shell] web process of ", window->label, " ended (", why, "); loading its page again");
        return;
    }
    base::log_line("[shell] web process of ", window->label, " ended (", why,
                   "); its page is loaded again once the X server has room");
    window->awaiting_room = true;
    watch_for_room(core);
}

WebKitWebView* new_web_view(Core& core, const WindowOptions& options) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto add_script = [&](std::string_view source) {
        WebKitUserScript* script = webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    add_script(page_script());
    for (auto& source : options.init_scripts) add_script(source);
    ShellWindow* sharer = process_sharer(core, options);
    WebKitWebView* related = sharer ? sharer->web_view : nullptr;
    // A related view takes its web context from the view it is related to.
    auto* view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                        "user-content-manager", content, nullptr))
                         : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core.web_context.get(),
                                                        "user-content-manager", content, nullptr));
    // The view made this process's GL display; its web process starts with the first load.
    core.release_shader_cache();
    g_object_unref(content);
    if (options.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    return view;
}

PhysicalSize to_physical(int width, int height, int scale) {
    return {std::uint32_t(std::max(0, width * scale)), std::uint32_t(std::max(0, height * scale))};
}

Monitor describe(GdkMonitor* monitor, GdkMonitor* primary) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor{.name = model ? model : "",
                   .position = {area.x * scale, area.y * scale},
                   .size = to_physical(area.width, area.height, scale),
                   .scale = double(scale),
                   .primary = monitor == primary};
}

GdkMonitor* primary_of(GdkDisplay* display) {
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    return primary ? primary : gdk_display_get_monitor(display, 0);
}

// The window a main-thread query is about; "window <id> not found" once it is gone.
base::Result<ShellWindow*> live_window(Core& core, WindowId id) {
    core.assert_main_thread();
    if (ShellWindow* window = core.find(id)) return window;
    return base::fail("window ", std::to_string(id), " not found");
}

}  // namespace

// --- creation ---------------------------------------------------------------------------------

base::Result<WindowId> App::create_window(const WindowOptions& asked) const {
    auto& core = *core_;
    WindowOptions options = asked;
    fit_to_screens(options);
    core.assert_main_thread();
    if (options.label.empty()) return base::fail("create window: empty label");
    if (core.labels.contains(options.label))
        return base::fail("create window: a window with label `", options.label, "` already exists");
    if (core.windows.size() >= kMaxWindows)
        return base::fail("create window: ", std::to_string(kMaxWindows), " windows are open already");
    // A view related to one whose process ended, and that waits for room, starts a process too.
    const ShellWindow* sharer = process_sharer(core, options);
    const bool own_process = sharer == nullptr || sharer->awaiting_room;
    if (own_process)
        if (auto room = room_for_process(core, "create window"); !room) return std::unexpected(room.error());
    const WindowId id = core.next_window++;

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (core.application && g_application_get_is_registered(G_APPLICATION(core.application)))
        gtk_window_set_application(window, core.application);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_resizable(window, options.resizable);
    gtk_window_set_decorated(window, options.decorations);
    gtk_window_set_keep_above(window, options.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
    gtk_window_set_accept_focus(window, options.focused);
    gtk_window_set_focus_on_map(window, options.focused);
    if (options.visible_on_all_workspaces) gtk_window_stick(window);
    if (options.floating) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    if (options.transparent) make_see_through(window);
    if (options.inner_size)
        gtk_window_set_default_size(window, int(std::lround(options.inner_size->width)),
                                    int(std::lround(options.inner_size->height)));
    set_size_hints(window, options);
    if (options.centered)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    else if (options.position)
        gtk_window_move(window, int(std::lround(options.position->x)), int(std::lround(options.position->y)));

    WebKitWebView* view = new_web_view(core, options);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), new std::weak_ptr<Core>(core_),
                          [](gpointer d, GClosure*) { delete static_cast<std::weak_ptr<Core>*>(d); }, GConnectFlags{});
    // A view sharing another's process starts one of its own when it is loaded again after that
    // process ended: its start is watched as well.
    watch_process_start(view, {.core = core_, .window = id});
    connect_window_signal(window, "delete-event", G_CALLBACK(on_delete), core_, id);
    connect_window_signal(window, "focus-in-event", G_CALLBACK(on_focus_in), core_, id);
    connect_window_signal(window, "focus-out-event", G_CALLBACK(on_focus_out), core_, id);
    connect_window_signal(window, "window-state-event", G_CALLBACK(on_window_state), core_, id);
    gtk_widget_add_events(GTK_WIDGET(window), GDK_PROPERTY_CHANGE_MASK);
    connect_window_signal(window, "property-notify-event", G_CALLBACK(on_property), core_, id);
    connect_window_signal(view, "load-changed", G_CALLBACK(on_page_load_changed), core_, id);
    connect_window_signal(view, "web-process-terminated", G_CALLBACK(on_page_process_ended), core_, id);
    connect_window_signal(view, "web-process-terminated", G_CALLBACK(on_web_process_ended), core_, id);
    if (options.hold_input_until_ready) {
        connect_window_signal(window, "key-press-event", G_CALLBACK(on_input_event), core_, id);
        connect_window_signal(window, "key-release-event", G_CALLBACK(on_input_event), core_, id);
        // Pointer events go to the web view's own window, not through the toplevel's handlers.
        for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event"})
            connect_window_signal(view, signal, G_CALLBACK(on_input_event), core_, id);
    }

    auto record = std::make_unique<ShellWindow>();
    record->id = id;
    record->label = options.label;
    record->options = options;
    record->window = window;
    record->web_view = view;
    record->process_starting = own_process;
    core.windows.emplace(id, std::move(record));
    core.labels.emplace(options.label, id);

    if (!options.load_later) webkit_web_view_load_uri(view, page_url(options.url).c_str());
    gtk_widget_show(GTK_WIDGET(view));
    if (options.covers_display) keep_from_window_manager(window);
    if (options.visible) {
        take_backdrop(window, !options.covers_display);
        gtk_widget_show(GTK_WIDGET(window));
        core.restack(id);
    } else
        gtk_widget_realize(GTK_WIDGET(window));
    for (auto& add_on : core.add_ons)
        if (add_on.window_created) add_on.window_created(*this, id);
    return id;
}

void page_said_ready(Core& core, WindowId id) {
    auto* window = core.find(id);
    if (!window) return;
    if (auto began = std::exchange(window->load_began, std::nullopt))
        base::log_line("[shell] page of ", window->label, " ready ", milliseconds_since(*began), " ms after its load began");
    release_held_input(core, id);
}

void release_held_input(Core& core, WindowId id) {
    auto* window = core.find(id);
    if (!window || window->page_ready) return;
    window->page_ready = true;
    // Handed over as GTK hands a fresh event; the window and its view let it through now.
    auto held = std::exchange(window->held_input, {});
    for (auto& event : held) gtk_main_do_event(event.get());
}

// --- closing ----------------------------------------------------------------------------------

void Core::begin_close(ShellWindow& window) {
    if (window.closing) return;
    window.closing = true;
    // The label passes on at once, so a step may close a set and build a new one under its labels.
    if (auto it = labels.find(window.label); it != labels.end() && it->second == window.id) labels.erase(it);
    (void)post([self = shared_from_this(), id = window.id] { self->destroy_window(id); }, false);
}

void Core::destroy_window(WindowId id) {
    auto it = windows.find(id);
    if (it == windows.end()) return;
    auto window = std::move(it->second);
    windows.erase(it);
    if (auto label = labels.find(window->label); label != labels.end() && label->second == id) labels.erase(label);
    // An inspector left open outlives its page's view: its window and its processes stay.
    if (has_open_inspector(*window)) webkit_web_inspector_close(webkit_web_view_get_inspector(window->web_view));
    gtk_widget_destroy(GTK_WIDGET(window->window));
    if (windows.empty() && started && !quitting) request_exit(std::nullopt);
}

// --- requests ---------------------------------------------------------------------------------

void Core::apply(ShellWindow& window, const WindowRequest& request) {
    GtkWindow* gtk = window.window;
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Show>) {
                if (!gtk_widget_get_visible(GTK_WIDGET(gtk))) {
                    // What reached it as it was hidden was meant for the showing that ended then.
                    window.keys_go_to.reset();
                    if (!window.held_input.empty())
                        base::log_line("[shell] ", window.label, ": ", window.held_input.size(),
                                       " keys and clicks held from its last showing dropped");
                    window.held_input.clear();
                }
                if (r.when_placed && !gtk_widget_get_visible(GTK_WIDGET(gtk))) show_unmanaged(window);
                show_now(window);
            } else if constexpr (std::is_same_v<R, Hide>) {
                if (window.level > 0 && gtk_widget_get_visible(GTK_WIDGET(gtk)))
                    base::log_line("[shell] hiding ", window.label);
                hand_on_backdrop(gtk);
                gtk_widget_hide(GTK_WIDGET(gtk));
                end_unmanaged(window);
            } else if constexpr (std::is_same_v<R, Close>) {
                begin_close(window);
            } else if constexpr (std::is_same_v<R, HoldInput>) {
                if (window.options.hold_input_until_ready) window.page_ready = false;
            } else if constexpr (std::is_same_v<R, SetFocus>) {
                GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
                const bool minimized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
                if (window.options.covers_display) {
                    // No window manager hands an override-redirect window the focus it is asked
                    // for (_NET_ACTIVE_WINDOW): the server gives it.
                    if (window.level > 0) base::log_line("[shell] presenting ", window.label, " (focused by the server)");
                    focus_without_activating(App(shared_from_this()), window.id);
                } else if (gtk_widget_get_visible(GTK_WIDGET(gtk)) && !minimized) {
                    if (window.level > 0) base::log_line("[shell] presenting ", window.label);
                    gtk_window_present(gtk);
                    restack(window.id);
                }
            } else if constexpr (std::is_same_v<R, SetVisibleOnAllWorkspaces>) {
                window.options.visible_on_all_workspaces = r.visible;
                r.visible ? gtk_window_stick(gtk) : gtk_window_unstick(gtk);
            } else if constexpr (std::is_same_v<R, SetSize>) {
                const auto area = screens_area();
                const LogicalSize size = area ? fit_to_screens(r.size, *area) : r.size;
                window.options.inner_size = size;
                set_size_hints(gtk, window.options);
                gtk_window_resize(gtk, int(std::lround(size.width)), int(std::lround(size.height)));
            } else if constexpr (std::is_same_v<R, SetMinSize>) {
                const auto area = screens_area();
                window.options.min_size = r.size && area ? fit_to_screens(*r.size, *area) : r.size;
                set_size_hints(gtk, window.options);
            } else if constexpr (std::is_same_v<R, SetPosition>) {
                const LogicalPosition position = fit_to_screens(r.position);
                window.options.position = position;
                // Placed, a window shown unmanaged maps again under the window manager, there.
                const bool unmanaged = window.shows_when_placed;
                if (window.level > 0)
                    base::log_line("[shell] moving ", window.label, " to ", std::lround(position.x), ",",
                                   std::lround(position.y), unmanaged ? " (shown again under the window manager)" : "");
                if (unmanaged) {
                    gtk_widget_hide(GTK_WIDGET(gtk));
                    end_unmanaged(window);
                }
                gtk_window_move(gtk, int(std::lround(position.x)), int(std::lround(position.y)));
                if (unmanaged) show_now(window);
            }
        },
        request);
}

// Window managers pull a window mapped off the screens back onto them (openbox keeps a tenth of
// it on a screen, icewm puts it in a corner); one they do not manage stays where it is put.
void Core::show_unmanaged(ShellWindow& window) {
    gtk_widget_realize(GTK_WIDGET(window.window));
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window))) {
        gdk_window_set_override_redirect(gdk, true);
        window.shows_when_placed = true;
    }
}

void Core::end_unmanaged(ShellWindow& window) {
    if (!std::exchange(window.shows_when_placed, false)) return;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window))) gdk_window_set_override_redirect(gdk, false);
}

void Core::show_now(ShellWindow& window) {
    GtkWindow* gtk = window.window;
    const auto asked = std::chrono::steady_clock::now();
    const bool hidden = !gtk_widget_get_visible(GTK_WIDGET(gtk));
    take_backdrop(gtk, !window.options.covers_display && !window.shows_when_placed);
    gtk_widget_show(GTK_WIDGET(gtk));
    // A page still loading paints later: the log says which showing waited for one.
    if (hidden)
        base::log_line("[shell] showing ", window.label, " after ", milliseconds_since(asked), " ms",
                       window.load_began ? " (its page still loading)" : "");
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk))) gdk_window_raise(gdk);
    restack(window.id);
}

base::Status App::request(WindowId window, WindowRequest request) const {
    auto step = [core = core_, window, request] {
        if (auto* found = core->find(window)) core->apply(*found, request);
    };
    // Close always waits for the current step (begin_close queues the destroy); the rest apply now.
    return core_->post(std::move(step), true);
}

// --- queries ----------------------------------------------------------------------------------

namespace {

// Answers `read` of the live window's GTK window, or why there is no live window.
template <class Read>
auto query_window(Core& core, WindowId id, Read read) -> base::Result<decltype(read(std::declval<GtkWindow*>()))> {
    auto window = live_window(core, id);
    if (!window) return std::unexpected(window.error());
    return read((*window)->window);
}

// The frame a window manager drew around the window (the window's own rectangle when undecorated),
// in logical pixels; nothing before the window is realised.
std::optional<GdkRectangle> frame_of(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk) return std::nullopt;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return frame;
}

}  // namespace

std::optional<WindowId> App::window_by_label(std::string_view label) const {
    core_->assert_main_thread();
    auto it = core_->labels.find(label);
    if (it == core_->labels.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> App::label_of(WindowId window) const {
    core_->assert_main_thread();
    if (auto* found = core_->find(window)) return found->label;
    return std::nullopt;
}

std::vector<WindowInfo> App::windows() const {
    core_->assert_main_thread();
    std::vector<WindowInfo> all;
    for (auto& [id, window] : core_->windows) all.push_back({id, window->label, window->closing});
    return all;
}

base::Result<bool> App::is_visible(WindowId id) const {
    return query_window(*core_, id, [](GtkWindow* w) { return bool(gtk_widget_get_visible(GTK_WIDGET(w))); });
}

base::Result<bool> App::is_minimized(WindowId id) const {
    return query_window(*core_, id, [](GtkWindow* w) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

base::Result<bool> App::is_focused(WindowId id) const {
    return query_window(*core_, id, [](GtkWindow* w) { return bool(gtk_window_is_active(w)); });
}

base::Result<double> App::scale_factor(WindowId id) const {
    return query_window(*core_, id, [](GtkWindow* w) { return double(gtk_widget_get_scale_factor(GTK_WIDGET(w))); });
}

base::Result<PhysicalSize> App::inner_size(WindowId id) const {
    return query_window(*core_, id, [](GtkWindow* w) {
        int width = 0, height = 0;
        gtk_window_get_size(w, &width, &height);
        return to_physical(width, height, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
    });
}

base::Result<PhysicalSize> App::outer_size(WindowId id) const {
    return query_window(*core_, id, [](GtkWindow* w) {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
        if (auto frame = frame_of(w)) return to_physical(frame->width, frame->height, scale);
        int width = 0, height = 0;
        gtk_window_get_size(w, &width, &height);
        return to_physical(width, height, scale);
    });
}

base::Result<PhysicalPosition> App::outer_position(WindowId id) const {
    return query_window(*core_, id, [](GtkWindow* w) {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
        if (auto frame = frame_of(w)) return PhysicalPosition{frame->x * scale, frame->y * scale};
        int x = 0, y = 0;
        gtk_window_get_position(w, &x, &y);
        return PhysicalPosition{x * scale, y * scale};
    });
}

base::Result<WindowOptions> App::options(WindowId id) const {
    auto window = live_window(*core_, id);
    if (!window) return std::unexpected(window.error());
    return (*window)->options;
}

base::Status App::set_ignore_cursor_events(WindowId id, bool ignore) const {
    auto window = live_window(*core_, id);
    if (!window) return std::unexpected(window.error());
    gtk_widget_realize(GTK_WIDGET((*window)->window));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET((*window)->window));
    if (ignore) {
        cairo_region_t* nothing = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk, nothing, 0, 0);
        cairo_region_destroy(nothing);
    } else {
        gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
    (*window)->ignore_cursor_events = ignore;
    return {};
}

base::Status App::load_page(WindowId id) const {
    auto window = live_window(*core_, id);
    if (!window) return std::unexpected(window.error());
    if (!webkit_web_view_get_uri((*window)->web_view))
        webkit_web_view_load_uri((*window)->web_view, page_url((*window)->options.url).c_str());
    return {};
}

base::Status App::eval(WindowId id, std::string script) const {
    auto window = live_window(*core_, id);
    if (!window) return std::unexpected(window.error());
    webkit_web_view_evaluate_javascript((*window)->web_view, script.data(), gssize(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
}

namespace {
// One opening of a window's inspector, until it closes.
struct InspectorOpening {
    // The inspected view's; they live as long as the view and its inspector.
    WebKitSettings* settings = nullptr;
    // The inspector's own view, cleared when it goes.
    GtkWidget* view = nullptr;
    std::shared_ptr<InspectorRun> run;
};

void forget_opening(gpointer data, GClosure*) {
    auto* opening = static_cast<InspectorOpening*>(data);
    // Let go without a "closed" (its handler replaced by a newer opening's): it counts as closed.
    opening->run->open = false;
    if (opening->view) g_object_remove_weak_pointer(G_OBJECT(opening->view), reinterpret_cast<gpointer*>(&opening->view));
    delete opening;
}

gboolean destroy_view(gpointer view) {
    gtk_widget_destroy(GTK_WIDGET(view));
    g_object_unref(view);
    return G_SOURCE_REMOVE;
}

void on_inspector_closed(WebKitWebInspector* inspector, gpointer data) {
    auto* opening = static_cast<InspectorOpening*>(data);
    webkit_settings_set_enable_developer_extras(opening->settings, FALSE);
    opening->run->open = false;
    // The engine places the inspector's view in a window of its own only once its page has loaded.
    // Closed before that, the view is let go still floating, owned by nobody and never destroyed,
    // and it keeps the inspector's web process and network process for the rest of the program's
    // life: a page opening and closing inspectors in a loop piled up two processes a turn. Such a
    // view is this program's to end, once the engine has finished closing it.
    if (opening->view && g_object_is_floating(opening->view))
        g_idle_add(destroy_view, g_object_ref_sink(opening->view));
    g_signal_handlers_disconnect_by_func(inspector, reinterpret_cast<gpointer>(on_inspector_closed), data);
}

// An inspector starts a web process and a network process, some time after it shows (the engine
// starts them as its page loads), and the engine does not say which they are: they are the engine
// processes that appear after its opening, while no window's own process is starting and no other
// inspector claims them.
constexpr int kInspectorProcesses = 2;
constexpr auto kProcessLookInterval = std::chrono::milliseconds(100);
// Past this, processes that appear are not its (an inspector closed before its page loaded starts
// fewer); it then counts until those it has end.
constexpr int kProcessLooks = 150;

struct ProcessSearch {
    std::weak_ptr<Core> core;
    std::shared_ptr<InspectorRun> run;
    int looks = 0;
};

gboolean look_for_inspector_processes(gpointer data) {
    auto* search = static_cast<ProcessSearch*>(data);
    auto core = search->core.lock();
    InspectorRun& run = *search->run;
    if (!core) return G_SOURCE_REMOVE;
    const bool window_starting =
        std::ranges::any_of(core->windows, [](const auto& w) { return w.second->process_starting; });
    for (pid_t pid : engine_children()) {
        if (run.before.contains(pid) || run.processes.contains(pid)) continue;
        const bool claimed = std::ranges::any_of(core->inspectors, [&](const auto& other) {
            return other.get() != &run && other->processes.contains(pid);
        });
        if (claimed) continue;
        // A process that appears while a window's own starts may be that window's.
        (window_starting ? run.before : run.processes).insert(pid);
    }
    if (int(run.processes.size()) < kInspectorProcesses && ++search->looks < kProcessLooks) return G_SOURCE_CONTINUE;
    run.finding_processes = false;
    return G_SOURCE_REMOVE;
}

void delete_search(gpointer data) { delete static_cast<ProcessSearch*>(data); }

// Starts an inspector's run: it counts from now, and its processes are looked for as they start.
std::shared_ptr<InspectorRun> begin_inspector_run(const std::shared_ptr<Core>& core) {
    auto run = std::make_shared<InspectorRun>();
    run->before = engine_children();
    core->inspectors.push_back(run);
    g_timeout_add_full(G_PRIORITY_DEFAULT, guint(kProcessLookInterval.count()), look_for_inspector_processes,
                       new ProcessSearch{.core = core, .run = run}, delete_search);
    return run;
}
}  // namespace

int Core::inspectors_running() {
    assert_main_thread();
    const auto alive = engine_children();
    std::erase_if(inspectors, [&](const auto& run) {
        return !run->open && !run->finding_processes &&
               std::ranges::none_of(run->processes, [&](pid_t pid) { return alive.contains(pid); });
    });
    return int(inspectors.size());
}

base::Status App::open_inspector(WindowId id) const {
    auto window = live_window(*core_, id);
    if (!window) return std::unexpected(window.error());
    WebKitWebInspector* inspector = webkit_web_view_get_inspector((*window)->web_view);
    if (has_open_inspector(**window)) {
        webkit_web_inspector_show(inspector);
        return {};
    }
    // A closed inspector counts until its processes have ended: until then they hold their memory.
    const int running = core_->inspectors_running();
    if (running >= kMaxInspectors) {
        const auto open = std::ranges::count_if(core_->windows, [](const auto& w) { return has_open_inspector(*w.second); });
        if (open >= kMaxInspectors)
            return base::fail("open inspector: ", std::to_string(kMaxInspectors), " inspectors are open already; close one first");
        return base::fail("open inspector: a closed inspector's processes are still ending; try again in a moment");
    }
    if (auto room = room_for_process(*core_, "open inspector"); !room) return std::unexpected(room.error());
    // The engine's own inspector keys and "Inspect Element" work while developer extras are on, so
    // they are on only while an inspector this command opened is open: a key another program on
    // the display sends opens nothing.
    auto* opening = new InspectorOpening{.settings = webkit_web_view_get_settings((*window)->web_view),
                                         .view = nullptr,
                                         .run = begin_inspector_run(core_)};
    webkit_settings_set_enable_developer_extras(opening->settings, TRUE);
    g_signal_handlers_disconnect_matched(inspector, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_inspector_closed), nullptr);
    g_signal_connect_data(inspector, "closed", G_CALLBACK(on_inspector_closed), opening, forget_opening, GConnectFlags(0));
    webkit_web_inspector_show(inspector);
    // The engine makes the inspector's view as it shows it.
    opening->view = GTK_WIDGET(webkit_web_inspector_get_web_view(inspector));
    if (opening->view) g_object_add_weak_pointer(G_OBJECT(opening->view), reinterpret_cast<gpointer*>(&opening->view));
    return {};
}

base::Status App::toggle_inspector(WindowId id) const {
    auto window = live_window(*core_, id);
    if (!window) return std::unexpected(window.error());
    if (!has_open_inspector(**window)) return open_inspector(id);
    webkit_web_inspector_close(webkit_web_view_get_inspector((*window)->web_view));
    return {};
}

void* App::native_web_view(WindowId id) const {
    core_->assert_main_thread();
    auto* window = core_->find(id);
    return window ? window->web_view : nullptr;
}

void* App::native_window(WindowId id) const {
    core_->assert_main_thread();
    auto* window = core_->find(id);
    return window ? window->window : nullptr;
}

// A handler may close windows or register more handlers, so they run from a copy.
WindowEvent raise_window_event(const std::shared_ptr<Core>& core, WindowId id, WindowEvent event) {
    auto* window = core->find(id);
    if (!window) return event;
    const auto handlers = window->event_handlers;
    App app(core);
    for (const auto& handler : handlers) handler(app, event);
    return event;
}

base::Status App::on_window_event(WindowId id, WindowEventHandler handler) const {
    auto window = live_window(*core_, id);
    if (!window) return std::unexpected(window.error());
    (*window)->event_handlers.push_back(std::move(handler));
    return {};
}

// --- monitors and the cursor ------------------------------------------------------------------

std::vector<Monitor> App::monitors() const {
    core_->assert_main_thread();
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Monitor> all;
    if (!display) return all;
    GdkMonitor* primary = primary_of(display);
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
        all.push_back(describe(gdk_display_get_monitor(display, i), primary));
    return all;
}

std::optional<Monitor> App::primary_monitor() const {
    core_->assert_main_thread();
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* primary = primary_of(display);
    if (!primary) return std::nullopt;
    return describe(primary, primary);
}

std::optional<Monitor> App::monitor_at(PhysicalPosition point) const {
    for (auto& monitor : monitors()) {
        const auto& p = monitor.position;
        if (point.x >= p.x && point.y >= p.y && point.x < p.x + std::int64_t(monitor.size.width) &&
            point.y < p.y + std::int64_t(monitor.size.height))
            return monitor;
    }
    return std::nullopt;
}

PhysicalPosition App::cursor_position() const {
    core_->assert_main_thread();
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return {};
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return {x * scale, y * scale};
}

}  // namespace platform::shell
