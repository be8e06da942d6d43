// The recording indicator: while a recording runs the tray icon blinks between its recording and
// idle icons every 700 ms and the menu's elapsed time is refreshed every seventh tick; every start
// or stop begins a new generation, which ends the previous blink.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "tray/icons.h"
#include "tray/state.h"

namespace tray {

struct IndicatorServices {
    // Sets the tray's icon; false when there is no tray (the blink then ends).
    std::function<bool(IconKind)> set_icon;
    // Rebuilds the menu from a fresh snapshot (the stop item's elapsed time).
    std::function<void()> refresh;
    // Runs a task on the main thread and waits for it: the blink's icon changes are made there,
    // each after checking its generation again, so a late blink can never land after a stop's
    // idle icon.
    std::function<void(std::function<void()>)> on_main_thread;
    const base::Clock* clock = &base::system_clock();
    base::Sleeper* sleeper = &base::real_sleeper();
};

inline constexpr std::chrono::milliseconds kBlinkInterval{700};
inline constexpr int kRefreshEveryTicks = 7;

// On the main thread: a kind starts (or restarts) the indicator, none stops it. A start sets the
// recording icon, stamps the start and begins the blink; a stop sets the idle icon. Either way the
// menu is rebuilt. A start leaves the uploading flag alone, so quitting during an upload still
// asks.
void set_recording_kind(const std::shared_ptr<TrayState>& state, const IndicatorServices& services,
                        std::optional<std::string> kind);

// The blink of generation `generation`, on the calling thread, until the generation changes or the
// tray is gone.
void blink(const std::shared_ptr<TrayState>& state, const IndicatorServices& services, uint64_t generation);

}  // namespace tray
