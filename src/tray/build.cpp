/*
 * Builds the desktop's tray status item and wires it to the application. build registers the Tray,
 * the Quit flow, the smoke menu maker, the TrayView and the ItemSlot as managed state, fills the
 * tray's services with closures, and then creates the native icon. Every closure holds the
 * application through AppRef and the item through a weak pointer, so both stop acting once the
 * application ends. Quitting goes through QuitFlow when Quit state exists.
 * write_startup_smoke_receipt runs the smoke check, writes its receipt and ends the run.
 */
#include "tray/build.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "base/log_text.h"
#include "app_context/app_context.h"
#include "audio_only/macos/recorder.h"
#include "base/files.h"
#include "base/json/write.h"
#include "glimbar/event.h"
#include "glimbar/tray_icon.h"
#include "hotkey_config/state.h"
#include "main_visibility/main_visibility.h"
#include "telemetry/telemetry.h"
#include "tray/autostart.h"
#include "tray/native_menu.h"
#include "tray/quit_flow.h"
#include "tray/startup_smoke.h"
#include "video/macos/control.h"
#include "video/recorder.h"
#include "windows/main_thread.h"

namespace tray {

namespace {

namespace shell = platform::shell;

// The application as the tray's closures hold it: weakly, since they live in the application's
// own managed state and in process-wide handlers. Once the application is gone they do nothing,
// and its status item goes with it.
class AppRef {
public:
    // Keeps only a weak reference to the core, so copying an AppRef into a closure does not keep
    // the application alive.
    explicit AppRef(const shell::App& app) : core_(app.core()) {}
    std::optional<shell::App> get() const {
        auto core = core_.lock();
        // Answers nothing once the core is destroyed, and callers treat that as the application
        // having ended.
        if (!core) return std::nullopt;
        return shell::App(std::move(core));
    }

private:
    std::weak_ptr<shell::Core> core_;
};

// The quit flow with the user's confirmation beside it.
struct Quit {
    std::shared_ptr<QuitFlow> flow;
    // The exit service sets it true just before posting the exit. build passes one flag to both
    // this struct and that service.
    std::shared_ptr<std::atomic<bool>> confirmed = std::make_shared<std::atomic<bool>>(false);
};

base::Result<glimbar::Icon> native_icon(IconKind kind) {
    auto pixels = icon(kind);
    auto made = glimbar::Icon::from_rgba(std::move(pixels.rgba), pixels.width, pixels.height);
    if (!made) return base::fail("asset not found: menubar.png");
    return std::move(*made);
}

std::vector<hotkey_config::HotkeyBindingStatus> hotkey_rows(const shell::App& app) {
    auto state = app.state<hotkey_config::HotkeyState>();
    // With no hotkey state among the managed state, the list is empty.
    return state ? state->snapshot() : std::vector<hotkey_config::HotkeyBindingStatus>{};
}

base::Status autostart_change(bool enable) {
    auto file = autostart_file();
    if (!file) return std::unexpected(file.error());
    if (!enable) return disable_autostart(*file);
    std::error_code ec;
    // /proc/self/exe links to the running executable, so the entry starts the same binary that
    // enabled it.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Because read_symlink was given ec, a failure comes back here rather than as an exception.
    if (ec) return base::fail("locate the program: ", ec.message());
    return enable_autostart(*file, executable);
}

base::Result<bool> autostart_state() {
    auto file = autostart_file();
    if (!file) return std::unexpected(file.error());
    return autostart_enabled(*file);
}

base::Status emit_null(const AppRef& ref, std::string_view event) {
    auto app = ref.get();
    if (!app) return base::fail("the application has ended");
    return app->emit(std::string(event), nullptr);
}

// Takes any result that tests as bool and has error(), and drops its value, so the video and audio
// stop results both become a Status.
base::Status stop_status(auto stopped) {
    if (!stopped) return std::unexpected(stopped.error());
    return {};
}

QuitServices quit_services(AppRef ref, const BuildSettings& settings,
                           const std::shared_ptr<std::atomic<bool>>& confirmed) {
    return {
        .video_recording = video::macos::is_recording,
        .audio_recording = audio_only::macos::is_recording,
        // Queued, so the exit reaches the run-event handler as a request of its own, also when the
        // flow runs inside that handler.
        .exit = [ref, confirmed](int status) {
            confirmed->store(true);
            if (auto app = ref.get()) (void)app->post_queued([app = *app, status] { app.exit(status); });
        },
        .show_dialog = [ref, ask = settings.desktop.ask](const std::string& title, const std::string& message,
                                                         const std::vector<std::string>& buttons,
                                                         std::function<void(const std::string&)> answer) {
            auto app = ref.get();
            // Without the dialog callback or a live application the answer is "" at once, the same
            // as a dialog closed without a choice (value_or("") below).
            if (!ask || !app) return answer("");
            // The dialog belongs to the main thread; its answer comes back there.
            (void)app->post([=] { ask(title, message, buttons, [answer](std::optional<std::string> chosen) { answer(chosen.value_or("")); }); });
        },
        .emit = [ref](std::string_view event) { return emit_null(ref, event); },
        .stop_video = [] { return stop_status(video::stop()); },
        .stop_audio = [] { return stop_status(audio_only::macos::stop()); },
        .finalize_wait = settings.finalize_wait,
    };
}

// The status item's owner among the managed state: it lives as long as the application.
struct ItemSlot {
    // The elaborated specifier declares Item in this namespace ahead of its definition below.
    std::shared_ptr<struct Item> item;
};

// The desktop's menu maker, kept for the start-up smoke check.
struct SmokeMenus {
    std::function<base::Status(const glimbar::Menu&)> make;
};

// The status item and its two icons; touched on the main thread only.
struct Item {
    std::optional<glimbar::TrayIcon> icon;
    glimbar::Icon idle;
    glimbar::Icon recording;
};

TrayServices tray_services(AppRef ref, const BuildSettings& settings, const std::shared_ptr<Item>& item) {
    // Closures hold the item weakly; ItemSlot in the managed state owns it, so once that state is
    // gone they stop touching it.
    const std::weak_ptr<Item> weak_item = item;
    return {
        .set_menu = [ref, weak_item](const Menu& menu) {
            if (auto app = ref.get())
                (void)app->post([weak_item, native = to_native_menu(menu)] {
                    // Before build stores the icon, the item has none and the menu is dropped.
                    if (auto held = weak_item.lock(); held && held->icon) held->icon->set_menu(native);
                });
        },
        .set_icon = [weak_item](IconKind kind) {
            auto held = weak_item.lock();
            if (!held || !held->icon) return false;
            (void)held->icon->set_icon(kind == IconKind::Idle ? held->idle : held->recording);
            // Template rendering is switched off after every swap, matching how the builder
            // created the icon.
            held->icon->set_icon_as_template(false);
            return true;
        },
        .on_main_thread = [ref](std::function<void()> task) {
            if (auto app = ref.get()) (void)windows::run_on_main_thread_sync(*app, std::move(task));
        },
        .fire_capture = [ref, fire = settings.fire_capture](const std::string& leaf) {
            if (auto app = ref.get(); app && fire) fire(*app, leaf);
        },
        .user_visible = [ref]() -> base::Result<bool> {
            auto app = ref.get();
            // An application that has ended counts as not visible rather than as an error.
            if (!app) return false;
            return main_visibility::user_visible(*app);
        },
        .show_main = [ref]() -> base::Status {
            auto app = ref.get();
            // Showing or hiding with no application left succeeds and does nothing.
            if (!app) return {};
            if (auto shown = main_visibility::show_main(*app, true); !shown) return std::unexpected(shown.error());
            return {};
        },
        .hide_main = [ref]() -> base::Status {
            auto app = ref.get();
            if (!app) return {};
            if (auto hidden = main_visibility::hide_main(*app); !hidden) return std::unexpected(hidden.error());
            return {};
        },
        .main_window_exists = [ref] {
            auto app = ref.get();
            return app && app->window_by_label("main").has_value();
        },
        .ensure_main_window = [ref, ensure = settings.ensure_main_window] {
            auto app = ref.get();
            return app && ensure && ensure(*app);
        },
        .emit = [ref, send = settings.send_to_main](std::string_view event) -> base::Status {
            // Without send_to_main the event goes through the application's emit with a null
            // payload.
            if (!send) return emit_null(ref, event);
            if (auto app = ref.get()) send(*app, event);
            return {};
        },
        .write_clipboard = settings.desktop.write_clipboard,
        .autostart_enabled = autostart_state,
        .set_autostart = autostart_change,
        .hotkeys = [ref] {
            auto app = ref.get();
            return app ? hotkey_rows(*app) : std::vector<hotkey_config::HotkeyBindingStatus>{};
        },
        .request_quit = [ref] {
            if (auto app = ref.get()) (void)request_quit(*app);
        },
    };
}

void on_icon_event(const shell::App& app, const glimbar::TrayIconEvent& event) {
    // Only a right-button release on this tray's own id goes on to the right-click handling;
    // presses, other buttons and other event kinds are ignored.
    const auto* click = std::get_if<glimbar::Click>(&event.value);
    if (!click || click->id != kTrayId || click->button != glimbar::TrayMouseButton::Right ||
        click->button_state != glimbar::TrayMouseButtonState::Up)
        return;
    if (auto tray = find(app)) handle_right_click(*tray);
}

}  // namespace

std::shared_ptr<Tray> find(const shell::App& app) { return app.state<Tray>(); }

base::Status build(const shell::App& app, const BuildSettings& settings) {
    const AppRef ref(app);
    // The Tray must exist before the closures below, which reach it through the managed state.
    app.manage_in_place<Tray>();
    auto tray = find(app);
    const std::weak_ptr<Tray> weak_tray = tray;
    // One flag shared by Quit, which quit_confirmed reads, and the exit service, which sets it.
    auto confirmed = std::make_shared<std::atomic<bool>>(false);
    app.manage(Quit{std::make_shared<QuitFlow>(quit_services(ref, settings, confirmed)), confirmed});
    app.manage(SmokeMenus{settings.desktop.make_menu});
    app.manage(main_visibility::TrayView{
        .is_recording = [weak_tray] {
            auto held = weak_tray.lock();
            return held && is_recording(*held);
        },
        .set_window_visible = [weak_tray](bool visible) {
            if (auto held = weak_tray.lock()) set_window_visible(*held, visible);
        },
    });

    // Both icons are loaded before anything native is made. A missing asset fails build with the
    // managed state above already registered.
    auto idle = native_icon(IconKind::Idle);
    if (!idle) return std::unexpected(idle.error());
    auto recording = native_icon(IconKind::Recording);
    if (!recording) return std::unexpected(recording.error());
    auto item = std::make_shared<Item>(Item{std::nullopt, std::move(*idle), std::move(*recording)});
    app.manage(ItemSlot{item});
    // Services are filled in before the process-wide event handlers below can reach the tray.
    tray->services = tray_services(ref, settings, item);

    const Menu menu = menu_for(*tray, tray->state->snapshot());
    // These handlers are process-wide and hold the application weakly, so events arriving after it
    // ends are dropped.
    glimbar::MenuEvent::set_event_handler([ref](const glimbar::MenuEvent& event) {
        auto held = ref.get();
        if (auto built = held ? find(*held) : nullptr) handle_menu_event(*built, event.id);
    });
    glimbar::TrayIconEvent::set_event_handler([ref](const glimbar::TrayIconEvent& event) {
        if (auto held = ref.get()) on_icon_event(*held, event);
    });
    auto shown = glimbar::TrayIconBuilder()
                     .with_id(std::string(kTrayId))
                     .with_icon(item->idle)
                     .with_icon_as_template(false)
                     .with_tooltip(std::string(kTooltip))
                     .with_menu(to_native_menu(menu))
                     .with_menu_on_left_click(true)
                     .build();
    if (!shown) return base::fail(shown.error().text);
    // Only now does the item hold the icon; earlier set_menu or set_icon calls found none and did
    // nothing.
    item->icon = std::move(*shown);
    // The desktops served here have no separate native-menu mode to switch on: an item whose
    // desktop shows the menu itself (StatusNotifierItem hosts) already does so.
    return {};
}

bool request_quit(const shell::App& app) {
    auto quit = app.state<Quit>();
    if (!quit) {
        // Before the tray exists nothing can be at stake but a recording, which the guard keeps.
        (void)app.post_queued([app] { app.exit(0); });
        return true;
    }
    auto tray = find(app);
    // With Quit present but no Tray, the flow gets a null state.
    return quit->flow->request_quit(tray ? tray->state : nullptr);
}

void save_and_exit(const shell::App& app) {
    // With a quit flow the exit waits on its finalizing; otherwise an exit with status 0 is queued
    // at once.
    if (auto quit = app.state<Quit>()) return quit->flow->finalize_and_exit();
    (void)app.post_queued([app] { app.exit(0); });
}

bool quit_confirmed(const shell::App& app) {
    auto quit = app.state<Quit>();
    // False before build has run, since no Quit state holds the flag.
    return quit && quit->confirmed->load();
}

void write_startup_smoke_receipt(const shell::App& app, const std::string& path) {
    auto menus = app.state<SmokeMenus>();
    const SmokeServices services{
        .hotkeys = app.state<hotkey_config::HotkeyState>(),
        .make_native_menu = [&](const Menu& menu) -> base::Status {
            // Without SmokeMenus or its maker the check fails rather than skipping the menu.
            if (!menus || !menus->make) return base::fail("the tray was not built");
            return menus->make(to_native_menu(menu));
        },
        .show_main = [&]() -> base::Status {
            if (auto shown = main_visibility::show_main(app, true); !shown) return std::unexpected(shown.error());
            return {};
        },
        .version = app_context::kVersion,
    };
    auto receipt = startup_smoke(services);
    if (!receipt) telemetry::capture_plain(telemetry::Level::Error, receipt.error());
    // A failed check still writes a receipt, built by smoke_failure from the error text, so the
    // file exists either way.
    const std::string text = base::json::to_compact(receipt ? *receipt : smoke_failure(receipt.error()));
    // A receipt that cannot be written is reported and logged, and the run ends with status 1.
    if (auto written = base::write_file_atomic(path, text, 0644); !written) {
        telemetry::capture_plain(telemetry::Level::Error, "write startup smoke receipt: " + written.error());
        base::log_line("write startup smoke receipt: ", written.error());
        (void)app.post_queued([app] { app.exit(1); });
        return;
    }
    if (!receipt) {
        (void)app.post_queued([app] { app.exit(1); });
        return;
    }
    (void)request_quit(app);
}

}  // namespace tray
