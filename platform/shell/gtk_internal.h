// The shell's shared state behind the App handle, seen only by the GTK back-end's files.
#pragma once

#include <gtk/gtk.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <chrono>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "base/guarded.h"
#include "platform/shell/shell.h"

namespace platform::shell {

// A strong GObject reference, released on the main thread's terms by whoever owns the holder.
template <class T>
struct GObjectRef {
    T* ptr = nullptr;
    GObjectRef() = default;
    explicit GObjectRef(T* adopt) : ptr(adopt) {}
    static GObjectRef ref(T* p) { return GObjectRef(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
    GObjectRef(GObjectRef&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        std::swap(ptr, other.ptr);
        return *this;
    }
    ~GObjectRef() {
        if (ptr) g_object_unref(ptr);
    }
    T* get() const { return ptr; }
};

struct ShellWindow {
    WindowId id = 0;
    std::string label;
    WindowOptions options;
    GtkWindow* window = nullptr;  // owned by GTK's toplevel list until destroyed
    WebKitWebView* web_view = nullptr;
    bool closing = false;
    // Between the start of a web process of its own and that process's first word (which comes
    // only once it holds its X connection): such a window takes a client slot not yet counted.
    bool process_starting = false;
    bool ignore_cursor_events = false;
    // Shown with Show::when_placed, out of the window manager's hands until its first SetPosition.
    bool shows_when_placed = false;
    // When the page was loaded again after its web process ended (the last minute's).
    std::vector<std::chrono::steady_clock::time_point> reloads;
    // Its web process ended while the X server had no room for the new one a load starts: the
    // page is loaded again once there is (gtk_windows.cpp).
    bool awaiting_room = false;
    // Stacking level (platform/shell/panels.h); 0 for an ordinary window.
    int level = 0;
    // The latest keyboard-focus request (platform/shell/gtk_panels.cpp): a newer one ends the
    // older one's retries.
    unsigned focus_request = 0;
    // Events the page listens to, with how many listeners each.
    std::map<std::string, int> listened;
    // With `hold_input_until_ready`: whether the page said it can act, and the keys and clicks held
    // until it does (copies, freed with the window).
    bool page_ready = false;
    std::vector<std::unique_ptr<GdkEvent, void (*)(GdkEvent*)>> held_input;
    // Put away for another window that takes over (platform/shell/handed_keys.h): the keys still
    // reaching this one go to that one, until this one is shown again.
    std::optional<WindowId> keys_go_to;
    // When its current page began to load, until the page first said it can act: the log tells how
    // long a page took to come (a window's first showing waits for it).
    std::optional<std::chrono::steady_clock::time_point> load_began;
    std::vector<WindowEventHandler> event_handlers;
};

// For the log: how long ago `then` was.
long long milliseconds_since(std::chrono::steady_clock::time_point then);

// Main thread: input for the window that did not come from the X server: held with what it holds
// while its page cannot act, else handed over at once.
void take_input(ShellWindow& window, std::unique_ptr<GdkEvent, void (*)(GdkEvent*)> event);

// Main thread: a key event that reached another window, handed to window `to` as its own; false
// when `to` is gone.
bool hand_on(Core& core, WindowId to, const GdkEvent* event);

// Main thread: the page of the window can act; the input held for it is handed over now.
void release_held_input(Core& core, WindowId id);
// Main thread: the page said it can act; its held input is handed over, and the log says how
// long the page took to come.
void page_said_ready(Core& core, WindowId id);

// Main thread: tells the window's handlers; answers the event as they left it.
WindowEvent raise_window_event(const std::shared_ptr<Core>& core, WindowId id, WindowEvent event);

// One inspector this program opened, from its opening until it is closed and the engine processes
// that started with it have ended: a closed inspector's processes end a moment after it, and until
// then they hold their memory and their X clients.
struct InspectorRun {
    bool open = true;
    // Until its processes have been seen start, or long enough after its opening that they never will.
    bool finding_processes = true;
    // The engine processes that ran before it opened, and those that started with it.
    std::set<pid_t> before, processes;
};

struct TaskQueue {
    std::deque<std::function<void()>> tasks;
    bool closed = false;
    bool scheduled = false;
};

struct NativeListener {
    std::uint64_t id = 0;
    std::string event;
    App::SourcedListener listener;
};

struct Core : std::enable_shared_from_this<Core> {
    ShellConfig config;
    std::thread::id main_thread;

    base::Guarded<TaskQueue> queue;
    base::Guarded<std::vector<NativeListener>> listeners;
    std::atomic<std::uint64_t> next_listener{1};

    std::mutex state_mutex;
    std::map<std::type_index, std::shared_ptr<void>> managed;

    // --- main thread only ---
    std::vector<AddOn> add_ons;
    std::vector<std::function<base::Status(App&)>> setup_hooks;
    std::vector<RunEventHandler> run_handlers;
    GtkApplication* application = nullptr;
    GObjectRef<WebKitWebContext> web_context;
    GObjectRef<WebKitUserContentManager> content_manager_template;
    std::map<WindowId, std::unique_ptr<ShellWindow>> windows;
    std::map<std::string, WindowId, std::less<>> labels;
    WindowId next_window = 1;
    std::vector<std::shared_ptr<InspectorRun>> inspectors;
    // Looks again, while pages wait for room to be loaded again, whether the X server has some.
    bool room_watch = false;
    // Set while the GL driver's shader cache is held off until this process's own GL display is
    // made (gtk_app.cpp); the first web view makes it.
    bool shader_cache_held_off = false;
    bool started = false;
    bool quitting = false;
    bool restart_requested = false;
    std::filesystem::path restart_executable;  // empty: the program's file as it was at the start
    // The program's file as the process found it at its start. A restart executes this path, so an
    // update that replaced the file in between starts the new program, never the deleted image
    // /proc/self/exe then names. Empty when it could not be read.
    std::filesystem::path start_executable;
    int exit_code = 0;

    App handle(const std::shared_ptr<Core>& self) { return App(self); }
    void assert_main_thread() const;

    // Window lookups (main thread).
    ShellWindow* find(WindowId id);
    ShellWindow* find_by_web_view(WebKitWebView* view);

    // gtk_app.cpp
    base::Status post(std::function<void()> task, bool inline_on_main);
    void drain_queue();
    void close_queue();
    void raise(RunEvent& event);
    void request_exit(std::optional<int> code, bool from_signal = false);
    void release_shader_cache();

    // gtk_windows.cpp
    void apply(ShellWindow& window, const WindowRequest& request);
    void show_now(ShellWindow& window);  // maps, raises and stacks at its level
    void show_unmanaged(ShellWindow& window);
    void end_unmanaged(ShellWindow& window);
    void begin_close(ShellWindow& window);
    void destroy_window(WindowId id);
    // Inspectors open, or closed with processes that still run (drops those that are over).
    int inspectors_running();

    // gtk_panels.cpp: raises every mapped window of a higher level than `front` above it, lowest
    // level first, so the levels hold after `front` came to the top.
    void restack(WindowId front);

    // gtk_events.cpp
    void deliver(const std::string& event, const base::json::Value& payload,
                 const std::optional<std::string>& only_label, const std::optional<std::string>& sender);
};

// gtk_events.cpp: an event a page emitted to everyone; native listeners learn the page's window.
base::Status emit_from_window(const std::shared_ptr<Core>& core, std::string sender, std::string event,
                              base::json::Value payload);

// gtk_schemes.cpp: registers the three schemes on the web context.
void register_schemes(const std::shared_ptr<Core>& core);
// gtk_add_ons.cpp: the shell's own "plugin:" namespaces (window, event, app, webview, path).
bool run_shell_command(Core& core, const std::shared_ptr<Core>& self, std::string_view key,
                       Invocation& invocation);
// page_script.cpp: the document-start script that gives pages invoke/listen/emit.
std::string_view page_script();
// gtk_x11_window_id.cpp: whether no window of ours or another program holds the X focus (it sits
// on the root or follows the pointer), so that the window under the pointer gets the keys.
bool focus_follows_pointer(GtkWidget* widget);
// How many more clients the X server of `display` takes, from its X-Resource client list; none
// when it cannot tell (another display kind, no such extension).
std::optional<int> x_client_room(GdkDisplay* display);

}  // namespace platform::shell
