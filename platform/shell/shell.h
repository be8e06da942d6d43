// The application shell: one GTK application with WebKit web views, built once and run on the main
// thread. It serves three custom schemes to its web views: the app-content origin (the program's
// own pages), `asset` (files inside the asset scope) and `ipc` (the command channel), relays
// events between pages and native listeners, and runs tasks posted from any thread in order.
//
// Threads: everything GTK/WebKit is touched on the main thread only (the thread that called
// `build`). Functions marked "any thread" post to it; the rest check the caller in debug builds.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "base/json/value.h"
#include "base/result.h"
#include "platform/shell/invocation.h"
#include "platform/shell/types.h"

namespace platform::shell {

// The scheme of the program's own pages: mivor-app://localhost/<path>. It differs from the
// deep-link scheme "mivor" on purpose: a link must never be mistaken for a page of ours.
inline constexpr std::string_view kAppScheme = "mivor-app";
inline constexpr std::string_view kAppOrigin = "mivor-app://localhost";
inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kIpcScheme = "ipc";
// A page emits this once its handlers are in place: keys held for its window go to it then.
inline constexpr std::string_view kPageReadyEvent = "mivor:page-ready";
// The add-on name under which Builder::single_instance records itself.
inline constexpr std::string_view kSingleInstance = "single-instance";

struct Asset {
    std::string bytes;
    std::string content_type;
    // Sent with an HTML document in place of the configuration's policy (a document's own script
    // hashes extend it).
    std::optional<std::string> content_security_policy;
};
// The app-content table: a key ("/index.html") to its bytes, or none. Called on the main thread.
using AssetLookup = std::function<std::optional<Asset>(std::string_view key)>;
// A file of the asset scope opened for serving: the descriptor the response reads, and its size.
struct OpenedAsset {
    base::Fd fd;
    uint64_t size = 0;
};
enum class AssetRefusal { Outside, Unreadable };
// The asset scope: opens the file at an absolute path when it may be served (a regular file, opened
// without blocking and never through a link the scope did not judge). Called on the main thread,
// so it must never wait on the file.
using AssetOpen = std::function<std::expected<OpenedAsset, AssetRefusal>(const std::string& path)>;
// Whether a window may load a URL outside the app-content origin (which always passes). Asked with
// `top_frame` false for every navigation (the frame is not known then), and with `top_frame` true
// when a window's own document answers, before it is shown: the top frame of a window may hold
// far fewer origins than the frames inside it.
using NavigationPolicy = std::function<bool(std::string_view window_label, std::string_view scheme,
                                            std::string_view host, bool top_frame)>;

class App;
using RunEventHandler = std::function<void(App&, RunEvent&)>;
using WindowEventHandler = std::function<void(App&, WindowEvent&)>;
// A namespace of "plugin:" commands ("plugin:<name>|<command>"), reached after the access check.
struct AddOn {
    std::string name;
    // Runs once on the main thread while the application starts, in registration order.
    std::function<base::Status(App&)> setup;
    // Handles "plugin:<name>|<command>"; false when the add-on has no such command.
    std::function<bool(App&, std::string_view command, Invocation&)> command;
    // Runs on the main thread right after each window is created (its GTK window exists).
    std::function<void(const App&, WindowId)> window_created;
};

struct ShellConfig {
    // The D-Bus name of the application; a second launch is forwarded to the first as SecondLaunch.
    std::string application_id = "com.tarnwick.mivor";
    // False runs without claiming the name (tests run several shells one after another).
    bool unique = true;
    // What the app namespace's commands answer, and where the path namespace resolves app folders.
    std::string product_name = "Mivor";
    std::string version = "0.0.0";
    // The command line, for URIs passed at launch (deep links).
    std::vector<std::string> arguments;
    AssetLookup assets;
    std::string content_security_policy;
    AssetOpen asset_scope;
    AccessCheck access;
    Dispatch dispatch;
    // Commands whose raw bodies are handed over as a BodyStream before a byte is read, for the
    // command to read on a worker thread; every other raw body is read whole first. None when empty.
    std::function<bool(std::string_view command)> streams_body;
    NavigationPolicy navigation;
};

struct Core;

// A handle on the running application; copies share it. Any thread may hold one.
class App {
public:
    explicit App(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    // --- any thread ---
    bool on_main_thread() const;
    // Runs the task on the main thread: inline when called there, otherwise queued behind every task
    // posted before it (strict FIFO). Fails with "event loop closed" once the loop has ended; the
    // task is then dropped unrun.
    base::Status post(std::function<void()> task) const;
    // Always queues, also from the main thread.
    base::Status post_queued(std::function<void()> task) const;
    // Runs the task on the main thread once `delay` has passed (dropped unrun if the loop ends
    // first). Fails as `post`.
    base::Status post_after(std::chrono::milliseconds delay, std::function<void()> task) const;
    // Sends a window request: applied at once on the main thread (close excepted, which is always
    // queued), posted otherwise. A request for a window that is gone does nothing.
    base::Status request(WindowId window, WindowRequest request) const;
    // Events to every web view that listens and every native listener. Never waits for the main
    // thread: posts and returns.
    base::Status emit(std::string event, base::json::Value payload) const;
    base::Status emit_to(std::string label, std::string event, base::json::Value payload) const;
    using Listener = std::function<void(const base::json::Value& payload)>;
    // Native listeners run on the main thread. Answers the id for unlisten.
    std::uint64_t listen(std::string event, Listener listener) const;
    // The same, also told who sent the event: the label of the window whose page emitted it, none
    // when native code did. A listener that acts on a report from one window checks it here.
    using SourcedListener =
        std::function<void(const base::json::Value& payload, const std::optional<std::string>& sender)>;
    std::uint64_t listen_with_sender(std::string event, SourcedListener listener) const;
    // Main thread: whether the window's page listens to the event now (it has loaded that far).
    bool page_listens(WindowId window, std::string_view event) const;
    void unlisten(std::uint64_t id) const;
    // Asks the application to end with this code (ExitRequested may prevent it). On the main thread
    // the request is handled at once and the loop ends after the current step; tasks still queued
    // then are dropped unrun.
    void exit(int code) const;
    // Tasks posted and not yet run.
    std::size_t queued_tasks() const;
    // Ends the application and starts the program again with the same command line: the program's
    // file by the path it was started from (so a file an update replaced starts as the new
    // version), or `executable` when one is named.
    void restart(std::filesystem::path executable = {}) const;

    // Managed state: registered once, reachable from every handle. manage answers false (and keeps
    // the first value) when a value of that type is already registered.
    template <class T>
    bool manage(T value) const {
        return manage_erased(typeid(T), std::make_shared<T>(std::move(value)));
    }
    // The same for state that cannot move (it holds its own lock): made in place from `args`.
    template <class T, class... Args>
    bool manage_in_place(Args&&... args) const {
        return manage_erased(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
    }
    template <class T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(state_erased(typeid(T)));
    }
    // The same lookup by type index (null when nothing of that type is registered).
    std::shared_ptr<void> state_of(std::type_index type) const { return state_erased(type); }

    // --- main thread only ---
    base::Result<WindowId> create_window(const WindowOptions& options) const;
    // The live window with this label (a window with a pending close has handed its label over).
    std::optional<WindowId> window_by_label(std::string_view label) const;
    std::optional<std::string> label_of(WindowId window) const;
    // Every window that still exists, closing ones included, in creation order.
    std::vector<WindowInfo> windows() const;
    base::Result<bool> is_visible(WindowId window) const;
    base::Result<bool> is_minimized(WindowId window) const;
    base::Result<bool> is_focused(WindowId window) const;
    base::Result<double> scale_factor(WindowId window) const;
    base::Result<PhysicalSize> outer_size(WindowId window) const;
    base::Result<PhysicalSize> inner_size(WindowId window) const;
    base::Result<PhysicalPosition> outer_position(WindowId window) const;
    base::Result<WindowOptions> options(WindowId window) const;
    std::vector<Monitor> monitors() const;
    std::optional<Monitor> primary_monitor() const;
    std::optional<Monitor> monitor_at(PhysicalPosition point) const;
    PhysicalPosition cursor_position() const;
    // Mouse events pass through the window to whatever lies below.
    base::Status set_ignore_cursor_events(WindowId window, bool ignore) const;
    // Runs a script in the window's top frame; its result is not awaited.
    base::Status eval(WindowId window, std::string script) const;
    // Loads the page of a window built with `load_later`; nothing when its page is loaded already.
    base::Status load_page(WindowId window) const;
    // Opens the window's inspector, or shows it when it is open already.
    base::Status open_inspector(WindowId window) const;
    // Closes the window's inspector when it is open, else opens it.
    base::Status toggle_inspector(WindowId window) const;
    // The WebKitWebView* behind the window, for media settings and permission handlers.
    void* native_web_view(WindowId window) const;
    // The GtkWindow* behind the window.
    void* native_window(WindowId window) const;
    // Handlers run in registration order; every one hears the event, also after one prevented it.
    base::Status on_window_event(WindowId window, WindowEventHandler handler) const;

private:
    bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
    std::shared_ptr<void> state_erased(std::type_index type) const;
public:
    // The back-end's state; only the shell's own files use it.
    const std::shared_ptr<Core>& core() const { return core_; }

private:
    std::shared_ptr<Core> core_;
};

// Assembles the application. Use on the thread that will run it.
class Builder {
public:
    explicit Builder(ShellConfig config);
    ~Builder();
    Builder(Builder&&) noexcept;

    template <class T>
    Builder& manage(T value) {
        app().manage(std::move(value));
        return *this;
    }
    // Add-ons are set up in the order they were added.
    Builder& add_on(AddOn add_on);
    // Claims the application id on the session bus, so a second launch is handed to this process
    // as SecondLaunch (its command line) and then ends. Recorded as the add-on
    // "single-instance" in its place among the others.
    Builder& single_instance();
    // What has been registered so far, in order: add-on names, and whether the id is claimed.
    std::vector<std::string> add_on_names() const;
    bool is_single_instance() const;
    // Runs once on the main thread when the application starts, after the add-ons, before Ready.
    // A failing add-on setup or hook panics with "Failed to setup app: " and its text (status 101).
    Builder& setup(std::function<base::Status(App&)> hook);
    Builder& on_run_event(RunEventHandler handler);

    class Application;
    // Fails when no display can be opened ("open display: ...").
    base::Result<Application> build();

private:
    App app();
    std::shared_ptr<Core> core_;
};

class Builder::Application {
public:
    App handle() const { return App(core_); }
    // Runs the event loop until the application exits, then answers the exit code. Used by tests
    // and by run().
    int run_until_exit();
    // Runs and ends the process with the exit code (or starts it again after restart()).
    [[noreturn]] void run();

private:
    friend class Builder;
    explicit Application(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
};
using Application = Builder::Application;

}  // namespace platform::shell
