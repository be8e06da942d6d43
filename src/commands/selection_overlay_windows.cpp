#include "commands/selection_overlay_windows.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "commands/capture_targets.h"
#include "commands/kept_windows.h"
#include "commands/overlay_panels.h"
#include "commands/shell_monitor_source.h"
#include "base/log_text.h"
#include "lib/main_window.h"
#include "platform/shell/handed_keys.h"
#include "windows/main_thread.h"

namespace commands {

namespace shell = platform::shell;

namespace {

enum class Overlay { Region, Monitor };

shell::WindowOptions overlay_options(const OverlayPlan& plan, Overlay kind) {
    // Placed and sized by requests after creation, shown once placed; only the first one takes
    // the focus. Clicks reach the page even while the window is not active. In the main page's web
    // process (running already; a process of its own would start first, seconds on a busy
    // machine); keys pressed before the page can act are kept.
    return shell::WindowOptions{
        .label = plan.label,
        .url = plan.url,
        .title = std::string(kind == Overlay::Region ? kRegionOverlayTitle : kMonitorOverlayTitle),
        .resizable = false,
        .visible = false,
        .transparent = true,
        .decorations = false,
        .always_on_top = true,
        .focused = plan.focused,
        // A sheet over the screen is no window of its own to the user: no taskbar or pager entry.
        .skip_taskbar = true,
        .covers_display = true,
        .share_process_with = std::string(lib::kMainWindowLabel),
        .hold_input_until_ready = true,
        .shadow = false,
        .accept_first_mouse = true,
    };
}

// A sheet put away (commands/kept_windows.h) is shown again for the next request under its label,
// whatever that request is: a page that listens is told this showing (its display, numbering,
// purpose or confirmation), the input that reaches it held until it has shown it. A page that does
// not listen yet is still loading the one its address names: kept when that is this showing, else
// closed for a window built anew.
std::optional<shell::WindowId> kept_overlay(const shell::App& app, const OverlayPlan& plan, Overlay kind) {
    const auto window = app.window_by_label(plan.label);
    if (!window) return std::nullopt;
    const std::string opened(kind == Overlay::Region ? kRegionOverlayOpenedEvent : kMonitorOverlayOpenedEvent);
    if (app.page_listens(*window, opened)) {
        (void)app.request(*window, shell::HoldInput{});
        if (app.emit_to(plan.label, opened, plan.showing)) return *window;
    } else if (auto options = app.options(*window); options && options->url == plan.url) {
        return *window;
    }
    (void)app.request(*window, shell::Close{});
    return std::nullopt;
}

base::Result<shell::WindowId> overlay_window(const shell::App& app, const OverlayPlan& plan, Overlay kind) {
    if (auto kept = kept_overlay(app, plan, kind)) return *kept;
    return app.create_window(overlay_options(plan, kind));
}

base::Status open_overlay(const shell::App& app, const OverlayPlan& plan, Overlay kind) {
    const std::string& label = plan.label;
    auto window = overlay_window(app, plan, kind);
    if (!window) return base::fail("build overlay ", label, ": ", window.error());
    if (auto moved = app.request(*window, shell::SetPosition{{plan.rect.x, plan.rect.y}}); !moved)
        return base::fail("set_position ", label, ": ", moved.error());
    if (auto sized = app.request(*window, shell::SetSize{{plan.rect.width, plan.rect.height}}); !sized)
        return base::fail("set_size ", label, ": ", sized.error());
    // A region overlay must not end up in the recording it frames; a monitor overlay is gone
    // before anything is captured.
    if (kind == Overlay::Region) exclude_from_screen_capture(app, *window);
    raise_above_dock(app, *window);
    if (auto shown = app.request(*window, shell::Show{}); !shown) return base::fail("show ", label, ": ", shown.error());
    if (plan.focused) (void)app.request(*window, shell::SetFocus{});
    return {};
}

base::Status open_overlays(const shell::App& app, const base::Result<std::vector<OverlayPlan>>& plans, Overlay kind,
                           std::string_view prefix) {
    const std::string family = std::string(prefix) + "-";
    put_away(app, family);
    if (!plans) return std::unexpected(plans.error());
    // A kept window no plan names (a display gone since) is closed.
    for (const auto& window : app.windows())
        if (!window.closing && window.label.starts_with(family) &&
            std::ranges::none_of(*plans, [&](const OverlayPlan& plan) { return plan.label == window.label; }))
            (void)app.request(window.id, shell::Close{});
    showing_again(app, family);
    for (const auto& plan : *plans)
        if (auto opened = open_overlay(app, plan, kind); !opened) return opened;
    return {};
}

}  // namespace

ShellDisplays shell_displays(const shell::App& app) {
    // The list capture resolves display ids in: a toolkit list would lack the monitors without an
    // output of their own, and a display id of one of them would match no overlay.
    return ShellMonitorSource(app).monitors();
}

namespace {

// A display picked for a region closes the picker and opens the region sheet here, in the step
// that hears the pick, rather than after the asking page heard it, closed the picker, listened for
// the sheet's answer and asked for the sheet: page round trips that took seconds on a busy
// machine. The page's own requests then find the picker closed and the sheet open. Keys pressed
// right after the pick still reach the picker: those its page had queued behind the pick it hands
// on, those the X server sent it until the focus moved the shell sends on, and either kind goes to
// the sheet as if typed there, held with its input until its page can act. Main thread only.
struct RegionAfterPick {
    std::optional<std::uint64_t> listener;  // hears the pick while a picker for a region is open
    bool confirm = false;
    std::optional<std::pair<uint32_t, bool>> opened;  // display id and confirm of the sheet it opened
    // Hears the keys the picker hands on, from the pick until the next picker or the sheet's end.
    std::optional<std::uint64_t> handing_on;
    std::string sheet;  // the label of the sheet that takes them
};

RegionAfterPick& region_after_pick() {
    static RegionAfterPick state;
    return state;
}

void stop_hearing_picks(const shell::App& app) {
    if (auto id = std::exchange(region_after_pick().listener, std::nullopt)) app.unlisten(*id);
}

// The keys that reach the pickers as the X server still sends them there go to `sheet` (none
// with nullopt).
void send_picker_keys_to(const shell::App& app, std::optional<shell::WindowId> sheet) {
    for (const auto& window : app.windows())
        if (window.label.starts_with(kMonitorOverlayPrefix)) shell::send_keys_on(app, window.id, sheet);
}

void stop_handing_on(const shell::App& app) {
    if (auto id = std::exchange(region_after_pick().handing_on, std::nullopt)) {
        app.unlisten(*id);
        send_picker_keys_to(app, std::nullopt);
    }
}

std::optional<std::string> handed_key(const base::json::Value& payload) {
    const auto* object = payload.object();
    const auto* key = object ? base::json::find(*object, "key") : nullptr;
    const auto* text = key ? std::get_if<std::string>(&key->data) : nullptr;
    if (!text || text->empty() || text->size() > 32) return std::nullopt;
    return *text;
}

void hand_keys_on(const shell::App& app, std::string sheet) {
    stop_handing_on(app);
    send_picker_keys_to(app, app.window_by_label(sheet));
    region_after_pick().sheet = std::move(sheet);
    region_after_pick().handing_on = app.listen_with_sender(
        "monitor:key-after-pick", [app](const base::json::Value& payload, const std::optional<std::string>& sender) {
            const auto key = handed_key(payload);
            if (!key || !sender || !sender->starts_with(kMonitorOverlayPrefix)) return;
            if (auto window = app.window_by_label(region_after_pick().sheet))
                if (!shell::hand_key(app, *window, *key)) base::log_line("[overlay] a key handed on was dropped: ", *key);
        });
}

std::optional<uint32_t> picked_display(const base::json::Value& payload) {
    const auto* object = payload.object();
    const auto* id = object ? base::json::find(*object, "id") : nullptr;
    const auto* number = id ? std::get_if<base::json::Integer>(&id->data) : nullptr;
    if (!number || number->negative || number->magnitude > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return uint32_t(number->magnitude);
}

void open_region_on_pick(const shell::App& app, bool confirm) {
    region_after_pick().confirm = confirm;
    region_after_pick().listener = app.listen_with_sender(
        "monitor:selected", [app](const base::json::Value& payload, const std::optional<std::string>& sender) {
            auto& state = region_after_pick();
            const auto display = picked_display(payload);
            if (!display || !sender || !sender->starts_with(kMonitorOverlayPrefix)) return;
            // The picker is done: it goes as the sheet comes, not a page round trip later.
            stop_hearing_picks(app);
            put_away(app, std::string(kMonitorOverlayPrefix) + "-");
            const auto plans = plan_region_overlays(shell_displays(app), display, list_monitors, state.confirm);
            if (!open_overlays(app, plans, Overlay::Region, kRegionOverlayPrefix)) return;
            state.opened = std::pair{*display, state.confirm};
            for (const auto& plan : *plans)
                if (plan.focused) hand_keys_on(app, plan.label);
        });
}

// The display picker for a region is up: the region sheet its pick opens is built behind it,
// hidden, so the pick shows a page already loaded (a first load took seconds on a busy machine)
// rather than starting one. Whichever display is picked, a loaded sheet is told its showing. It
// is put away at once, so it closes with its family when no pick comes. Main thread only.
void prepare_region_sheet(const shell::App& app, bool confirm) {
    const std::string family = std::string(kRegionOverlayPrefix) + "-";
    for (const auto& window : app.windows())
        if (!window.closing && window.label.starts_with(family)) return;  // kept, or opened by a pick already
    const auto plans = plan_region_overlays(shell_displays(app), std::nullopt, list_monitors, confirm);
    if (!plans || plans->empty()) return;
    if (auto built = app.create_window(overlay_options(plans->front(), Overlay::Region)); !built) {
        base::log_line("[overlay] cannot build the region sheet ahead: ", built.error());
        return;
    }
    put_away(app, family);
}

}  // namespace

base::Status begin_region_selection_sync(const shell::App& app, std::optional<uint32_t> display_id, bool confirm) {
    // Opened already on the pick; a sheet put away since answered the page itself.
    if (auto opened = std::exchange(region_after_pick().opened, std::nullopt);
        opened && display_id && *opened == std::pair{*display_id, confirm})
        return {};
    stop_handing_on(app);
    return open_overlays(app, plan_region_overlays(shell_displays(app), display_id, list_monitors, confirm),
                         Overlay::Region, kRegionOverlayPrefix);
}

base::Status begin_monitor_selection_sync(const shell::App& app, std::string_view purpose, bool confirm) {
    stop_hearing_picks(app);
    stop_handing_on(app);
    region_after_pick().opened.reset();
    if (purpose == "region") open_region_on_pick(app, confirm);
    auto opened = open_overlays(app, plan_monitor_overlays(list_monitors(), [&] { return shell_displays(app); }, purpose),
                                Overlay::Monitor, kMonitorOverlayPrefix);
    // In a later step: the picker's own page goes first.
    if (opened && purpose == "region") (void)app.post_queued([app, confirm] { prepare_region_sheet(app, confirm); });
    return opened;
}

void close_monitor_selection_sync(const shell::App& app) {
    stop_hearing_picks(app);
    put_away(app, std::string(kMonitorOverlayPrefix) + "-");
}

void close_region_selection_sync(const shell::App& app) {
    stop_handing_on(app);
    put_away(app, std::string(kRegionOverlayPrefix) + "-");
}

}  // namespace commands
