// What the program last decided for the main window (shown, hidden, hidden for the recorder,
// parked off screen) and where a parked window stood before. Process-wide: one value registered
// with the shell at start-up; every visibility step reads it once and commits once.
//
// Threads: thread-safe. The mutex is held only to copy the record in or out, never across a
// window step, so a snapshot and the later commit of one operation are two separate holds;
// operations on the window themselves are serialised on the main thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/shell/types.h"

namespace main_visibility {

enum class MainHiddenMode : std::uint8_t { Visible = 0, Hidden = 1, HiddenForRecorder = 2, Parked = 3 };

// The visibility answered to callers: the mode, and for mode Visible what the window says.
enum class MainVisibility : std::uint8_t { Visible = 0, Minimized = 1, Hidden = 2, HiddenForRecorder = 3, Parked = 4 };

std::string_view name_of(MainHiddenMode mode);
std::string_view name_of(MainVisibility visibility);

// A parked window lies far off every screen: at this point, physical pixels.
inline constexpr platform::shell::PhysicalPosition kParkingPoint{-32000, -32000};
// Both coordinates at or below this count as parked, wherever exactly the window ended up.
inline constexpr std::int32_t kParkedZoneLimit = -16000;
bool in_parked_zone(platform::shell::PhysicalPosition position);

struct MainHiddenSnapshot {
    MainHiddenMode mode = MainHiddenMode::Visible;
    // The outer position before the window was first parked.
    std::optional<platform::shell::PhysicalPosition> saved_position;
    friend bool operator==(const MainHiddenSnapshot&, const MainHiddenSnapshot&) = default;
};

class MainHiddenState {
public:
    MainHiddenState() = default;
    // Managed state is moved into place once at start-up; the copy takes the record, not the lock.
    MainHiddenState(MainHiddenState&& other) noexcept : fields_(other.snapshot()) {}
    MainHiddenState& operator=(MainHiddenState&&) = delete;

    MainHiddenSnapshot snapshot() const {
        std::lock_guard lock(mutex_);
        return fields_;
    }
    void commit(MainHiddenMode mode, std::optional<platform::shell::PhysicalPosition> saved_position) {
        std::lock_guard lock(mutex_);
        fields_ = {mode, saved_position};
    }
    bool is_hidden() const { return snapshot().mode == MainHiddenMode::Parked; }
    bool is_recorder_hidden() const {
        const auto mode = snapshot().mode;
        return mode == MainHiddenMode::HiddenForRecorder || mode == MainHiddenMode::Parked;
    }
    bool is_normally_hidden_for_recorder() const { return snapshot().mode == MainHiddenMode::HiddenForRecorder; }

    // Set once the program moves the window back before it ends; never cleared. From then on a
    // focus change must not show the window again nor publish anything.
    void mark_exiting() {
        std::lock_guard lock(mutex_);
        exiting_ = true;
    }
    bool is_exiting() const {
        std::lock_guard lock(mutex_);
        return exiting_;
    }

private:
    mutable std::mutex mutex_;
    MainHiddenSnapshot fields_;
    bool exiting_ = false;
};

}  // namespace main_visibility
