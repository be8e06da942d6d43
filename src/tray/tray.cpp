/*
 * Carries out what the tray does in reply to the rest of the program. Each reported change goes
 * through change_and_rebuild: the shared record is edited under its lock, a copy is returned, and
 * the menu is rebuilt from that copy outside the lock. handle_menu_event dispatches menu choices
 * by id to services that may be unset, and an unset service makes its action do nothing. Actions
 * that carry on past a failure log it through complain.
 */
#include "tray/tray.h"

#include <charconv>
#include <cstdio>

#include "base/log_text.h"
#include "base/utf8.h"

namespace tray {

namespace {

// Every action that goes on past a failure says so on standard error.
void complain(const char* what, const base::Status& status) {
    if (!status) base::log_line(what, status.error());
}

template <class F>
void change_and_rebuild(const Tray& tray, F&& change) {
    // The lambda returns the changed record by value, so the snapshot leaves the lock holding
    // exactly the state this change produced.
    const TrayStateInner snapshot = tray.state->update([&](TrayStateInner& s) {
        change(s);
        return s;
    });
    rebuild_menu(tray, snapshot);
}

// An unset service and a failing query both count as unchecked.
bool autostart_checked(const Tray& tray) {
    if (!tray.services.autostart_enabled) return false;
    auto enabled = tray.services.autostart_enabled();
    return enabled && *enabled;
}

void show_main_window(const Tray& tray) {
    if (tray.services.show_main) complain("[tray] show main failed: ", tray.services.show_main());
}

void hide_main_window(const Tray& tray) {
    if (tray.services.hide_main) complain("[tray] hide main failed: ", tray.services.hide_main());
}

void copy_to_clipboard(const Tray& tray, const std::string& text) {
    if (tray.services.write_clipboard) complain("[tray] clipboard write failed: ", tray.services.write_clipboard(text));
}

void emit(const Tray& tray, std::string_view event) {
    // A page that misses the event has nothing to show for it; the choice is not repeated.
    if (tray.services.emit) (void)tray.services.emit(event);
}

void toggle_window(const Tray& tray) {
    // With no visibility service the window counts as hidden, so the toggle shows it.
    auto visible = tray.services.user_visible ? tray.services.user_visible() : base::Result<bool>(false);
    if (!visible) {
        base::log_line("[tray] read main visibility failed: ", visible.error());
        return;
    }
    if (*visible) hide_main_window(tray);
    else show_main_window(tray);
}

// A failed change leaves the entry as it was; the menu is built again either way, so the check
// mark shows what the desktop now has, whatever the menu showed while it was clicked.
void toggle_autostart(const Tray& tray) {
    // The current value is read from the desktop rather than from the menu, so the toggle flips
    // what is really set.
    const bool enabled = autostart_checked(tray);
    if (tray.services.set_autostart)
        complain("[autostart] toggle failed: ", tray.services.set_autostart(!enabled));
    refresh(tray);
}

// Only these exact leaf ids go to fire_capture. Any other id falls through to the remaining
// branches of handle_menu_event.
bool is_capture(std::string_view id) {
    for (std::string_view leaf : {"mivo.new_menu", "image.capture.full_screen", "image.capture.window",
                                  "image.capture.region", "video.capture", "video.capture.window",
                                  "video.capture.region", "meeting.capture", "video.camera", "audio.capture",
                                  "recording.stop"})
        if (id == leaf) return true;
    return false;
}

constexpr std::string_view kCopyRecentPrefix = "mivo.copy_recent.";

}  // namespace

uint64_t now_ms(const base::Clock& clock) { return base::unix_millis(clock); }

Menu menu_for(const Tray& tray, const TrayStateInner& snapshot) {
    const bool autostart = autostart_checked(tray);
    if (!snapshot.signed_in) return signed_out_menu(snapshot, autostart, now_ms(*tray.services.clock));
    // Without a hotkey service the signed-in menu is built with no rows. The signed-out branch
    // above never asks for them.
    const auto hotkeys = tray.services.hotkeys ? tray.services.hotkeys() : std::vector<hotkey_config::HotkeyBindingStatus>{};
    return signed_in_menu(snapshot, hotkeys, autostart, now_ms(*tray.services.clock));
}

void rebuild_menu(const Tray& tray, const TrayStateInner& snapshot) {
    if (tray.services.set_menu) tray.services.set_menu(menu_for(tray, snapshot));
}

void refresh(const Tray& tray) { rebuild_menu(tray, tray.state->snapshot()); }

// For example, "mivo.copy_recent.+3" gives 3. "mivo.copy_recent.3x" gives none because from_chars
// stops before "x". "mivo.copy_recent." and "-3" give none. A number too large for size_t also
// gives none, because from_chars reports it out of range.
std::optional<size_t> recent_index(std::string_view id) {
    if (!id.starts_with(kCopyRecentPrefix)) return std::nullopt;
    std::string_view rest = id.substr(kCopyRecentPrefix.size());
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    size_t index = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return index;
}

void handle_menu_event(const Tray& tray, std::string_view id) {
    const auto& s = tray.services;
    if (is_capture(id)) {
        if (s.fire_capture) s.fire_capture(std::string(id));
    } else if (id == "mivo.copy_last") {
        // update is used here only to read under the lock. The url is copied out, so the clipboard
        // write happens after the lock is released.
        auto url = tray.state->update([](const TrayStateInner& st) { return st.last ? std::optional(st.last->url) : std::nullopt; });
        if (url) copy_to_clipboard(tray, *url);
    } else if (auto index = recent_index(id)) {
        auto url = tray.state->update([&](const TrayStateInner& st) {
            // An index past the current list copies nothing, for example when the list shrank
            // after the menu was built.
            return *index < st.recent.size() ? std::optional(st.recent[*index].url) : std::nullopt;
        });
        if (url) copy_to_clipboard(tray, *url);
    } else if (id == "window.toggle") {
        toggle_window(tray);
    } else if (id == "open.settings" || id == "open.shortcuts") {
        show_main_window(tray);
        // Settings and shortcuts are sent only to a window that already exists. Sign-out goes
        // through ensure_main_window, which rebuilds a missing window first, so its event is
        // dropped only when that rebuild fails.
        if (s.main_window_exists && s.main_window_exists())
            emit(tray, id == "open.settings" ? kOpenSettingsEvent : kOpenShortcutsEvent);
    } else if (id == "sign_out") {
        show_main_window(tray);
        if (s.ensure_main_window && s.ensure_main_window()) emit(tray, kSignOutEvent);
    } else if (id == "sign_in") {
        show_main_window(tray);
    } else if (id == "autostart") {
        toggle_autostart(tray);
    } else if (id == "quit") {
        if (s.request_quit) s.request_quit();
    }
}

void handle_right_click(const Tray& tray) { show_main_window(tray); }

std::string mivo_label(std::string_view url, const std::optional<std::string>& label) {
    if (label && !base::utf8::trim(*label).empty()) return *label;
    std::string_view segment;
    // start may equal url.size() after a trailing slash, which yields one more empty piece that is
    // skipped. For example, "a/b/" gives "Mivo b", and an empty url gives "Mivo".
    for (size_t start = 0; start <= url.size();) {
        const size_t slash = url.find('/', start);
        const auto piece = url.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!piece.empty()) segment = piece;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return segment.empty() ? std::string("Mivo") : "Mivo " + std::string(segment);
}

void record_mivo(const Tray& tray, const std::string& url, const std::optional<std::string>& label) {
    if (url.empty()) return;
    RecentMivo entry{url, mivo_label(url, label)};
    change_and_rebuild(tray, [&](TrayStateInner& s) {
        // The same url is erased first, so the list keeps one entry per url and a re-shared link
        // moves to the front. For example, recording C over [A,B,C,D,E] gives [C,A,B,D,E].
        // Recording F over the same list gives [F,A,B,C,D] once it is cut back to 5.
        std::erase_if(s.recent, [&](const RecentMivo& m) { return m.url == url; });
        s.recent.insert(s.recent.begin(), entry);
        if (s.recent.size() > 5) s.recent.resize(5);
        s.last = entry;
        s.uploading = false;
    });
}

void forget_mivo(const Tray& tray, const std::string& url) {
    if (url.empty()) return;
    change_and_rebuild(tray, [&](TrayStateInner& s) {
        std::erase_if(s.recent, [&](const RecentMivo& m) { return m.url == url; });
        // When the forgotten link was the last shared one, the newest remaining recent entry takes
        // its place, or nothing does.
        if (s.last && s.last->url == url)
            s.last = s.recent.empty() ? std::nullopt : std::optional(s.recent.front());
    });
}

void update_auth(const Tray& tray, bool signed_in) {
    change_and_rebuild(tray, [&](TrayStateInner& s) {
        s.signed_in = signed_in;
        // Signing in leaves the recent list, the last link and the upload flag as they were.
        if (signed_in) return;
        // A running recording stays: signing out does not stop it, and its stop stays in the menu.
        s.uploading = false;
        s.last.reset();
        s.recent.clear();
    });
}

void set_uploading(const Tray& tray, bool uploading) {
    change_and_rebuild(tray, [&](TrayStateInner& s) { s.uploading = uploading; });
}

void set_window_visible(const Tray& tray, bool visible) {
    // std::exchange returns the old value, so the menu is rebuilt only when visibility actually
    // changed. A repeated report of the same value costs nothing.
    const bool changed = tray.state->update([&](TrayStateInner& s) { return std::exchange(s.window_visible, visible) != visible; });
    if (changed) refresh(tray);
}

bool is_recording(const Tray& tray) { return tray.state->snapshot().recording_kind.has_value(); }

// The refresh lambda holds its own shared_ptr, which keeps the Tray alive for as long as the
// indicator keeps these services.
IndicatorServices indicator_services(const std::shared_ptr<Tray>& tray) {
    return {.set_icon = tray->services.set_icon,
            .refresh = [tray] { refresh(*tray); },
            .on_main_thread = tray->services.on_main_thread,
            .clock = tray->services.clock,
            .sleeper = tray->services.sleeper};
}

// A null tray is ignored. Otherwise the call is forwarded to the state-level overload with
// services built over this tray.
void set_recording_kind(const std::shared_ptr<Tray>& tray, std::optional<std::string> kind) {
    if (!tray) return;
    tray::set_recording_kind(tray->state, indicator_services(tray), std::move(kind));
}

}  // namespace tray
