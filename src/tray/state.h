// What the tray's menu shows, kept as one record that every reader copies whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"

namespace tray {

struct RecentMivo {
    std::string url;    // the viewer link
    std::string label;
    friend bool operator==(const RecentMivo&, const RecentMivo&) = default;
};

struct TrayStateInner {
    std::vector<RecentMivo> recent;             // newest first, at most 5, one per url
    std::optional<std::string> recording_kind;  // present exactly while a recording runs ("Screen")
    std::optional<RecentMivo> last;             // the last shared mivo
    uint64_t recording_started_ms = 0;          // Unix ms when the current recording began
    bool signed_in = false;
    bool uploading = false;
    bool window_visible = false;
    friend bool operator==(const TrayStateInner&, const TrayStateInner&) = default;
};

// One per process. Menus are built from snapshot(), never under the lock.
class TrayState {
public:
    TrayStateInner snapshot() { return inner_.with([](const TrayStateInner& s) { return s; }); }
    template <class F>
    decltype(auto) update(F&& f) {
        return inner_.with(std::forward<F>(f));
    }
    // The recording generation: bumped by every start and stop so a late blink can tell it is stale.
    std::atomic<uint64_t> generation{0};

private:
    base::Guarded<TrayStateInner> inner_;
};

}  // namespace tray
