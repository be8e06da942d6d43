/*
 * Drives the tray icon from the recording state through a shared generation counter.
 * set_recording_kind bumps the counter, sets the icon and hands the new generation to a detached
 * blink thread. blink sleeps, then swaps icons on the main thread, and ends once the counter has
 * moved on or set_icon reports no tray.
 */
#include "tray/indicator.h"

#include <system_error>
#include <thread>

#include "base/panic.h"

namespace tray {

void set_recording_kind(const std::shared_ptr<TrayState>& state, const IndicatorServices& services,
                        std::optional<std::string> kind) {
    if (!state) return;
    // Bumped before the new blink starts, so any older blink sees a mismatch at its next check and
    // returns.
    const uint64_t generation = ++state->generation;
    if (!kind) {
        services.set_icon(IconKind::Idle);
    } else {
        services.set_icon(IconKind::Recording);
        try {
            std::thread([state, services, generation] { blink(state, services, generation); }).detach();
        } catch (const std::system_error&) {
            base::panic("failed to spawn thread");
        }
    }
    const uint64_t now = base::unix_millis(*services.clock);
    state->update([&](TrayStateInner& s) {
        if (kind) s.recording_started_ms = now;
        s.recording_kind = std::move(kind);
    });
    services.refresh();
}

void blink(const std::shared_ptr<TrayState>& state, const IndicatorServices& services, uint64_t generation) {
    for (uint64_t tick = 1;; ++tick) {
        services.sleeper->sleep(kBlinkInterval);
        // Checked off the main thread first, so a stale blink returns without waiting on the main
        // thread.
        if (state->generation.load() != generation) return;
        bool tray_present = true;
        bool current = true;
        services.on_main_thread([&] {
            current = state->generation.load() == generation;
            // Odd ticks show the idle icon and even ticks the recording one: idle at 700 ms,
            // recording at 1400 ms. The refresh at ticks 7, 14, … runs about every 4.9 s.
            if (current) tray_present = services.set_icon(tick % 2 == 1 ? IconKind::Idle : IconKind::Recording);
        });
        if (!current || !tray_present) return;
        if (tick % kRefreshEveryTicks == 0) services.refresh();
    }
}

}  // namespace tray
