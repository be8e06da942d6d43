// Things to look at on the headless session's display: a window showing a moving test picture
// (ffmpeg's SDL output) and the id of a window found by its title.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/process.h"
#include "base/result.h"

namespace testing_desktop {

// The id of the top-level window with this title (xwininfo), once it is mapped.
std::optional<uint32_t> window_by_title(const std::string& title);

// A window of width x height at (x, y) playing a moving test picture with a clock, for as long
// as the object lives.
class MovingWindow {
public:
    static base::Result<MovingWindow> open(const std::string& title, int32_t x, int32_t y, uint32_t width,
                                           uint32_t height);
    uint32_t id() const { return id_; }
    // Closes the window now (the player is killed).
    void close() { player_.kill_and_reap(); }

private:
    MovingWindow(base::Child player, uint32_t id) : player_(std::move(player)), id_(id) {}
    base::Child player_;
    uint32_t id_;
};

}  // namespace testing_desktop
