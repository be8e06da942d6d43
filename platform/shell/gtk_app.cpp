// The GTK application: the builder, the run loop, tasks posted from other threads, run events,
// exit and restart.
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "base/panic.h"
#include "base/log_text.h"
#include "base/private_dir.h"
#include "platform/shell/gtk_internal.h"

namespace platform::shell {
namespace {

// Tasks run per pass through the loop before GTK gets to handle its own events again.
constexpr int kTasksPerPass = 64;

gboolean drain_once(gpointer data) {
    auto core = *static_cast<std::shared_ptr<Core>*>(data);
    core->drain_queue();
    return G_SOURCE_REMOVE;
}

void drop_core_ref(gpointer data) { delete static_cast<std::shared_ptr<Core>*>(data); }

void schedule_drain(const std::shared_ptr<Core>& core) {
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_once, new std::shared_ptr<Core>(core), drop_core_ref);
}

std::shared_ptr<Core>& core_of(gpointer data) { return *static_cast<std::shared_ptr<Core>*>(data); }

void start_once(const std::shared_ptr<Core>& core) {
    if (core->started) return;
    core->started = true;
    g_application_hold(G_APPLICATION(core->application));
    App app(core);
    for (auto& add_on : core->add_ons) {
        if (!add_on.setup) continue;
        if (auto done = add_on.setup(app); !done)
            base::panic("Failed to setup app: set up " + add_on.name + ": " + done.error());
    }
    for (auto& hook : core->setup_hooks) {
        // An application that is half set up cannot run: the panic logs, reports and ends it.
        if (auto done = hook(app); !done) base::panic("Failed to setup app: " + done.error());
    }
    RunEvent ready = Ready{};
    core->raise(ready);
}

void on_activate(GApplication*, gpointer data) {
    auto& core = core_of(data);
    if (!core->started) return start_once(core);
    RunEvent reopen = Reopen{};
    core->raise(reopen);
}

void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
    auto& core = core_of(data);
    start_once(core);
    Opened opened;
    for (gint i = 0; i < count; ++i) {
        gchar* uri = g_file_get_uri(files[i]);
        opened.uris.emplace_back(uri);
        g_free(uri);
    }
    RunEvent event = std::move(opened);
    core->raise(event);
}

// This process's own command line starts the application and opens what it names; one handed over
// by a later launch is that launch's, raised whole.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto& core = core_of(data);
    int count = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &count);
    std::vector<std::string> arguments(argv, argv + count);
    g_strfreev(argv);
    start_once(core);
    if (g_application_command_line_get_is_remote(command_line)) {
        const gchar* cwd = g_application_command_line_get_cwd(command_line);
        RunEvent launch = SecondLaunch{std::move(arguments), cwd ? cwd : ""};
        core->raise(launch);
        return 0;
    }
    if (arguments.size() < 2) return 0;
    Opened opened;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        GFile* file = g_application_command_line_create_file_for_arg(command_line, arguments[i].c_str());
        gchar* uri = g_file_get_uri(file);
        opened.uris.emplace_back(uri);
        g_free(uri);
        g_object_unref(file);
    }
    RunEvent event = std::move(opened);
    core->raise(event);
    return 0;
}

std::vector<std::string> own_command_line() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
    return arguments;
}

gboolean on_signal(gpointer data) {
    auto& core = core_of(data);
    core->request_exit(std::nullopt, true);
    return G_SOURCE_CONTINUE;
}

}  // namespace

// --- Core -------------------------------------------------------------------------------------

void Core::assert_main_thread() const {
    assert(std::this_thread::get_id() == main_thread && "shell: main thread only");
}

ShellWindow* Core::find(WindowId id) {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
}

ShellWindow* Core::find_by_web_view(WebKitWebView* view) {
    for (auto& [id, window] : windows)
        if (window->web_view == view) return window.get();
    return nullptr;
}

base::Status Core::post(std::function<void()> task, bool inline_on_main) {
    if (inline_on_main && std::this_thread::get_id() == main_thread) {
        if (queue.lock()->closed) return base::fail("event loop closed");
        task();
        return {};
    }
    bool wake = false;
    {
        auto q = queue.lock();
        if (q->closed) return base::fail("event loop closed");
        q->tasks.push_back(std::move(task));
        wake = !std::exchange(q->scheduled, true);
    }
    if (wake) schedule_drain(shared_from_this());
    return {};
}

void Core::drain_queue() {
    for (int i = 0; i < kTasksPerPass; ++i) {
        std::function<void()> task;
        {
            auto q = queue.lock();
            if (q->tasks.empty()) {
                q->scheduled = false;
                return;
            }
            task = std::move(q->tasks.front());
            q->tasks.pop_front();
        }
        task();
    }
    schedule_drain(shared_from_this());
}

void Core::close_queue() {
    std::deque<std::function<void()>> dropped;
    {
        auto q = queue.lock();
        q->closed = true;
        dropped.swap(q->tasks);
    }
    // Dropped unrun, outside the lock: their captures (senders of waiting callers) go now.
}

void Core::raise(RunEvent& event) {
    App app(shared_from_this());
    for (auto& handler : run_handlers) handler(app, event);
}

void Core::request_exit(std::optional<int> code, bool from_signal) {
    if (quitting) return;
    RunEvent event = ExitRequested{.code = code, .from_signal = from_signal};
    raise(event);
    if (std::get<ExitRequested>(event).prevented) return;
    quitting = true;
    exit_code = code.value_or(0);
    g_application_quit(G_APPLICATION(application));
}

// --- App --------------------------------------------------------------------------------------

bool App::on_main_thread() const { return std::this_thread::get_id() == core_->main_thread; }

base::Status App::post(std::function<void()> task) const { return core_->post(std::move(task), true); }

base::Status App::post_queued(std::function<void()> task) const {
    return core_->post(std::move(task), false);
}

base::Status App::post_after(std::chrono::milliseconds delay, std::function<void()> task) const {
    return post([delay, task = std::move(task)]() mutable {
        using Task = std::function<void()>;
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, guint(std::max<std::chrono::milliseconds::rep>(delay.count(), 0)),
            [](gpointer data) -> gboolean {
                (*static_cast<Task*>(data))();
                return G_SOURCE_REMOVE;
            },
            new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
    });
}

void App::exit(int code) const {
    (void)post([core = core_, code] { core->request_exit(code); });
}

std::size_t App::queued_tasks() const { return core_->queue.lock()->tasks.size(); }

void App::restart(std::filesystem::path executable) const {
    (void)post_queued([core = core_, executable = std::move(executable)] {
        if (core->quitting) return;
        core->restart_requested = true;
        core->restart_executable = executable;
        core->quitting = true;
        g_application_quit(G_APPLICATION(core->application));
    });
}

bool App::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
    std::lock_guard lock(core_->state_mutex);
    return core_->managed.try_emplace(type, std::move(value)).second;
}

std::shared_ptr<void> App::state_erased(std::type_index type) const {
    std::lock_guard lock(core_->state_mutex);
    auto it = core_->managed.find(type);
    return it == core_->managed.end() ? nullptr : it->second;
}

// --- Builder ----------------------------------------------------------------------------------

Builder::Builder(ShellConfig config) : core_(std::make_shared<Core>()) {
    core_->config = std::move(config);
    core_->main_thread = std::this_thread::get_id();
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !self.string().ends_with(" (deleted)")) core_->start_executable = std::move(self);
}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

App Builder::app() { return App(core_); }

Builder& Builder::add_on(AddOn add_on) {
    core_->add_ons.push_back(std::move(add_on));
    return *this;
}

Builder& Builder::single_instance() {
    core_->config.unique = true;
    core_->add_ons.push_back(AddOn{.name = std::string(kSingleInstance)});
    return *this;
}

std::vector<std::string> Builder::add_on_names() const {
    std::vector<std::string> names;
    for (const auto& add_on : core_->add_ons) names.push_back(add_on.name);
    return names;
}

bool Builder::is_single_instance() const { return core_->config.unique; }

Builder& Builder::setup(std::function<base::Status(App&)> hook) {
    core_->setup_hooks.push_back(std::move(hook));
    return *this;
}

Builder& Builder::on_run_event(RunEventHandler handler) {
    core_->run_handlers.push_back(std::move(handler));
    return *this;
}

namespace {

constexpr const char* kShaderCacheOff = "MESA_SHADER_CACHE_DISABLE";

// The web processes paint with the processor, not through GL. Where GL is the software one (no GPU,
// or none the driver can use), every painting thread drew into GL textures kept in memory: with 40
// pages one web process held 2.9 GB, and its painting threads failed now and then (a fault in the
// software driver, or a block freed twice that the engine's allocator caught later), taking every
// page of the process along. Painted by the processor, the same 40 pages held under 400 MB and none
// failed in 18 runs (4 of 21 had). Our pages are plain panels that paint little. Set before any web
// process starts, which inherit it; a user's own choice stands.
constexpr const char* kPaintWithProcessor = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// The panels and sheets stay loaded in the one shared web process, which keeps what they took after
// their use: while GL painted the pages (see kPaintWithProcessor), in the panel bench it held 410
// to 460 MB private after every panel, 170 to 180 MB idle in the tray. Told a limit of its own, it
// gives back what it can (caches; above the higher threshold a collection too) whenever it stands
// above a threshold at one of its memory polls; after every panel that brought it to 310 to 330 MB
// within a poll. The lower threshold sits well above that floor, so that once back under it the
// process stays quiet: under it (0.3 and 0.42 of 768 MB were tried) it gave back at every poll, for
// ever. Each poll costs the process 40 ms of CPU to measure itself (80 ms at 450 MB), so it polls
// at WebKit's own pace, every 30 s, as it did before: at 10 s its idle CPU time went from 0.1 to
// 0.25 s a minute. No kill threshold: a web process that ended would take every kept page with it
// (each is then loaded again, and a panel the user waits on would come up blank for seconds).
constexpr unsigned kWebMemoryLimitMb = 768;
constexpr double kGiveBackAbove = 0.5;         // of the limit: caches (384 MB)
constexpr double kGiveBackHardAbove = 0.6;     // of the limit: a collection too (461 MB)
constexpr double kMemoryPollSeconds = 30;

// The context every web view is built in (a related view takes its context from the view it is
// related to). Our pages are local and each is shown again and again, not browsed: the document
// viewer's cache model keeps no cache of pages or of what they loaded (all of it comes from this
// program's memory anyway).
WebKitWebContext* new_web_context() {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryLimitMb);
    // Each threshold must stay on its side of the other as it is set: the higher one first, since
    // WebKit's own strict one (half the limit) would refuse a conservative one of half the limit.
    webkit_memory_pressure_settings_set_strict_threshold(pressure, kGiveBackHardAbove);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, kGiveBackAbove);
    webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
    auto* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

}  // namespace

// The GL driver's shader cache writes on a thread of its own at the lowest priority (nice 19,
// which an unprivileged process cannot undo). A process ends once its last thread has, and beside
// other work such a thread waits seconds for a processor, so a killed program took seconds to go.
// This process makes its GL display with its first web view and compiles no shader of note (the
// pages are drawn by the web processes), so it goes without the cache: the variable is set until
// that display is made and taken away before any web process starts, since those inherit the
// environment and each one's first frame waits on the shaders it compiles. Set before GTK and
// WebKit start their threads; taken away by unsetenv, which never moves the environment's array
// under a reader the way setenv may. A user's own choice stands.
void Core::release_shader_cache() {
    if (!std::exchange(shader_cache_held_off, false)) return;
    g_unsetenv(kShaderCacheOff);
}

base::Result<Application> Builder::build() {
    core_->main_thread = std::this_thread::get_id();
    if (g_getenv(kShaderCacheOff) == nullptr)
        core_->shader_cache_held_off = g_setenv(kShaderCacheOff, "true", FALSE);
    g_setenv(kPaintWithProcessor, "1", FALSE);
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return base::fail("open display: cannot open display ", display ? display : "(DISPLAY unset)");
    }
    core_->web_context = GObjectRef<WebKitWebContext>(new_web_context());
    register_schemes(core_);

    // Command lines reach on_command_line (a second launch's too); the desktop's D-Bus activation
    // and opening of URIs reach on_activate and on_open.
    auto flags = static_cast<GApplicationFlags>(
        G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN |
        (core_->config.unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE));
    core_->application = gtk_application_new(core_->config.application_id.c_str(), flags);
    if (core_->application == nullptr)
        return base::fail("build application: invalid application id ", core_->config.application_id);
    g_signal_connect_data(core_->application, "activate", G_CALLBACK(on_activate),
                          new std::shared_ptr<Core>(core_), [](gpointer d, GClosure*) { drop_core_ref(d); },
                          GConnectFlags{});
    g_signal_connect_data(core_->application, "open", G_CALLBACK(on_open), new std::shared_ptr<Core>(core_),
                          [](gpointer d, GClosure*) { drop_core_ref(d); }, GConnectFlags{});
    g_signal_connect_data(core_->application, "command-line", G_CALLBACK(on_command_line),
                          new std::shared_ptr<Core>(core_), [](gpointer d, GClosure*) { drop_core_ref(d); },
                          GConnectFlags{});
    return Application(core_);
}

// --- Application ------------------------------------------------------------------------------

int Builder::Application::run_until_exit() {
    auto& core = core_;
    const guint sigint = g_unix_signal_add_full(G_PRIORITY_DEFAULT, SIGINT, on_signal,
                                                new std::shared_ptr<Core>(core), drop_core_ref);
    const guint sigterm = g_unix_signal_add_full(G_PRIORITY_DEFAULT, SIGTERM, on_signal,
                                                 new std::shared_ptr<Core>(core), drop_core_ref);
    std::vector<char*> argv;
    for (auto& argument : core->config.arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int status = g_application_run(G_APPLICATION(core->application), int(argv.size() - 1),
                                         argv.size() > 1 ? argv.data() : nullptr);
    g_source_remove(sigint);
    g_source_remove(sigterm);
    core->close_queue();
    std::vector<WindowId> left;
    for (auto& [id, window] : core->windows) left.push_back(id);
    for (auto id : left) core->destroy_window(id);
    // Let WebKit finish what the destroyed views queued before the application goes.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    if (core->started) g_application_release(G_APPLICATION(core->application));
    g_object_unref(core->application);
    core->application = nullptr;
    // A handle held by another thread may outlive the run and drop the last reference to the core
    // there; WebKit aborts when its context goes on any thread but the main one, so it goes here.
    core->content_manager_template = {};
    core->web_context = {};
    return status != 0 ? status : core->exit_code;
}

void Builder::Application::run() {
    const int code = run_until_exit();
    if (core_->restart_requested) {
        // The same program with the command line it was started with.
        std::vector<std::string> arguments = own_command_line();
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::fflush(nullptr);
        // By path, not /proc/self/exe: after an update that is the deleted old copy. A path that no
        // longer holds a program fails here and the process just ends.
        const std::filesystem::path& named =
            core_->restart_executable.empty() ? core_->start_executable : core_->restart_executable;
        const std::string image = named.empty() ? std::string("/proc/self/exe") : named.string();
        // exec skips the exit handlers: the private folders made for this run go first.
        base::remove_private_dirs_made();
        if (argv.size() > 1) ::execv(image.c_str(), argv.data());
        base::log_line("[shell] restart: ", base::last_os_error());
    }
    std::fflush(nullptr);
    // Not std::exit: the runtime's pool, the shortcut listener and WebKit's and GLib's threads still
    // run, and static destructors would take objects they use from under them (a crash at exit,
    // seen now and then on a signal stop). What must happen at exit is registered with
    // std::at_quick_exit.
    std::quick_exit(code);
}

}  // namespace platform::shell
