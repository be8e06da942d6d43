/*
 * Carries out the main window's visibility transitions over one window's operations: parking off
 * screen, hiding, showing and reading the current visibility. Each transition reads the
 * MainHiddenState snapshot and runs its window steps in a fixed order. Only when every step
 * succeeds does it commit the new mode and publish it through Surroundings. A failed step returns
 * at once with its step name prefixed. park undoes its own partial work, and show_window rolls the
 * window back to the visibility it read before starting. restore_window_for_exit marks the state
 * exiting before it moves a parked window, so focus handlers ignore that move.
 */
#include "main_visibility/controller.h"

#include <algorithm>

namespace main_visibility {
namespace {

using platform::shell::LogicalPosition;
using platform::shell::PhysicalPosition;

// A window step's failure under its step name.
base::Status step(std::string_view name, base::Status done) {
    // Prefixes the step's name, e.g. "park" gives "park main window failed: " followed by the
    // window's own error text.
    if (!done) return base::fail(name, " main window failed: ", done.error());
    return {};
}
template <class T>
base::Result<T> step(std::string_view name, base::Result<T> done) {
    if (!done) return base::fail(name, " main window failed: ", done.error());
    return done;
}

void publish(const Surroundings& around, MainVisibility visibility) {
    if (around.publish) around.publish(visibility);
}

// An empty tray_is_recording function counts as no recording reported.
bool recording_reported(const Surroundings& around) { return around.tray_is_recording && around.tray_is_recording(); }

// Moves first, then turns transparent, then click-through, and shows last, so the window is mapped
// only after it is off screen and invisible; the first failure stops the sequence and park()
// undoes it.
base::Status park_steps(WindowOps& window) {
    if (auto done = step("park", window.move_to(kParkingPoint)); !done) return done;
    if (auto done = set_main_alpha(window, 0); !done) return done;
    if (auto done = step("disable hit testing for", window.set_ignore_cursor_events(true)); !done) return done;
    return step("show parked", window.show());
}

// A saved position always wins; otherwise only a window in the parked zone is moved. E.g. at
// (-32000, -32000) with nothing saved it is centred on the primary monitor, while a window
// elsewhere stays put.
base::Status unpark(WindowOps& window, const MainHiddenSnapshot& snapshot) {
    if (snapshot.saved_position) return step("restore position of", window.move_to(*snapshot.saved_position));
    auto position = step("read position of", window.outer_position());
    if (!position) return std::unexpected(position.error());
    if (!in_parked_zone(*position)) return {};
    auto monitor = step("read primary monitor for", window.primary_monitor());
    if (!monitor) return std::unexpected(monitor.error());
    // The monitor query succeeded but found no primary monitor, so there is nothing to centre on.
    if (!*monitor) return base::fail("recenter main window failed: primary monitor not found");
    auto size = step("read size of", window.inner_size());
    if (!size) return std::unexpected(size.error());
    return step("recenter", window.move_to(centred_position(**monitor, *size)));
}

base::Status make_reachable(WindowOps& window) {
    if (auto done = set_main_alpha(window, 1); !done) return done;
    return step("restore hit testing for", window.set_ignore_cursor_events(false));
}

base::Status show_steps(WindowOps& window, const MainHiddenSnapshot& snapshot, bool focus) {
    if (auto done = unpark(window, snapshot); !done) return done;
    if (auto done = make_reachable(window); !done) return done;
    if (auto done = step("unminimize", window.unminimize()); !done) return done;
    if (auto done = step("show", window.show()); !done) return done;
    // Showing can hand the window back its old opacity and input shape: set both once more.
    if (auto done = make_reachable(window); !done) return done;
    if (focus) return step("focus", window.focus());
    return {};
}

// Returns the window to the visibility read before showing began; the state is not committed here,
// so the mode still holds its pre-show value.
base::Status roll_back(WindowOps& window, MainVisibility before) {
    switch (before) {
        case MainVisibility::Visible: return {};
        case MainVisibility::Minimized: return step("minimize", window.minimize());
        case MainVisibility::Hidden:
        case MainVisibility::HiddenForRecorder: return hide(window);
        case MainVisibility::Parked: {
            auto parked = park(window);
            // Only the error matters; the position park answers is dropped because the saved
            // position in the state was never changed.
            if (!parked) return std::unexpected(parked.error());
            return {};
        }
    }
    return {};
}

}  // namespace

LogicalPosition centred_position(const platform::shell::Monitor& monitor, platform::shell::PhysicalSize window) {
    // A zero or negative scale falls back to 1, so the divisions below never divide by zero.
    const double scale = monitor.scale > 0 ? monitor.scale : 1;
    const auto half_room = [&](std::uint32_t room, std::uint32_t size) {
        // Each size is divided by the scale before subtracting, so the difference is a double and
        // cannot wrap. E.g. room 3840, window 1280, scale 2 gives (1920 - 640) * 0.5 = 640; a
        // window wider than the monitor clamps to 0.
        return std::max(0.0, (room / scale - size / scale) * 0.5);
    };
    return {half_room(monitor.size.width, window.width), half_room(monitor.size.height, window.height)};
}

base::Status set_main_alpha(WindowOps& window, double alpha) {
    if (auto done = window.set_alpha(alpha); !done) return base::fail("read native main window failed: ", done.error());
    return {};
}

base::Result<std::optional<PhysicalPosition>> park(WindowOps& window) {
    // The position is read before any move, so a failed park can put the window back there.
    auto position = step("read position of", window.outer_position());
    if (!position) return std::unexpected(position.error());
    const bool already_parked = in_parked_zone(*position);
    if (auto parked = park_steps(window); !parked) {
        // Undo results are ignored so the park error is the one answered; an already parked window
        // is not moved back.
        if (!already_parked) (void)window.move_to(*position);
        (void)window.set_alpha(1);
        (void)window.set_ignore_cursor_events(false);
        return std::unexpected(parked.error());
    }
    // An already parked window answers none, so callers keep the earlier saved position instead of
    // remembering a spot in the parked zone.
    if (already_parked) return std::nullopt;
    return *position;
}

base::Status hide(WindowOps& window) { return step("hide", window.hide()); }

base::Result<MainVisibility> current(const MainHiddenState& state, WindowOps& window) {
    // Any hidden mode answers without asking the window; only mode Visible queries whether it is
    // mapped and minimised.
    switch (state.snapshot().mode) {
        case MainHiddenMode::Hidden: return MainVisibility::Hidden;
        case MainHiddenMode::HiddenForRecorder: return MainVisibility::HiddenForRecorder;
        case MainHiddenMode::Parked: return MainVisibility::Parked;
        case MainHiddenMode::Visible: break;
    }
    auto visible = step("read visibility of", window.is_visible());
    if (!visible) return std::unexpected(visible.error());
    // A window in mode Visible that the shell reports unmapped answers Hidden.
    if (!*visible) return MainVisibility::Hidden;
    auto minimized = step("read minimized state of", window.is_minimized());
    if (!minimized) return std::unexpected(minimized.error());
    return *minimized ? MainVisibility::Minimized : MainVisibility::Visible;
}

base::Result<bool> hide_window(WindowOps& window, MainHiddenState& state, const Surroundings& around, HideKind kind) {
    // A reported recording turns Close and ForRecorder into parking too.
    if (kind == HideKind::Park || recording_reported(around)) {
        const auto before = state.snapshot();
        auto parked = park(window);
        if (!parked) return std::unexpected(parked.error());
        // When park answers none the earlier saved position stays. E.g. parking a window that is
        // already parked keeps where it stood before its first park.
        state.commit(MainHiddenMode::Parked, *parked ? *parked : before.saved_position);
        publish(around, MainVisibility::Parked);
        return false;
    }
    if (auto hidden = hide(window); !hidden) return std::unexpected(hidden.error());
    const bool closing = kind == HideKind::Close;
    // Close commits Hidden and ForRecorder commits HiddenForRecorder; both clear the saved
    // position.
    state.commit(closing ? MainHiddenMode::Hidden : MainHiddenMode::HiddenForRecorder, std::nullopt);
    publish(around, closing ? MainVisibility::Hidden : MainVisibility::HiddenForRecorder);
    return false;
}

base::Result<bool> show_window(WindowOps& window, MainHiddenState& state, const Surroundings& around, bool focus) {
    // The snapshot is taken once and feeds unpark; the visibility read next is the target for
    // rollback.
    const auto snapshot = state.snapshot();
    auto before = current(state, window);
    if (!before) return std::unexpected(before.error());
    if (auto shown = show_steps(window, snapshot, focus); !shown) {
        if (auto undone = roll_back(window, *before); !undone)
            return base::fail(shown.error(), "; visibility rollback failed: ", undone.error());
        return std::unexpected(shown.error());
    }
    // The saved position is cleared once the window is back on screen.
    state.commit(MainHiddenMode::Visible, std::nullopt);
    publish(around, MainVisibility::Visible);
    return true;
}

void restore_window_for_exit(WindowOps& window, MainHiddenState& state) {
    // Marked before the move so the focus-in the move may cause is ignored by the event handler.
    state.mark_exiting();
    const auto snapshot = state.snapshot();
    // Only a parked window needs moving back; hidden windows are left as they are.
    if (snapshot.mode != MainHiddenMode::Parked) return;
    if (snapshot.saved_position) (void)window.move_to(*snapshot.saved_position);
    (void)window.set_alpha(1);
    (void)window.set_ignore_cursor_events(false);
}

}  // namespace main_visibility
