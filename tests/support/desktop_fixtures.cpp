/*
 * Finds a top-level window's id by its title through xwininfo, and opens a window playing ffmpeg's
 * moving test picture through its SDL output. MovingWindow::open starts the player, then polls
 * window_by_title every 50 ms until that title shows a mapped window, giving up when the player
 * stops or after 200 tries; the player's process and the window id are then handed to the object
 * together.
 */
#include "support/desktop_fixtures.h"

#include <chrono>
#include <thread>

namespace testing_desktop {

using namespace std::chrono_literals;

std::optional<uint32_t> window_by_title(const std::string& title) {
    auto out = base::run({.program = "xwininfo", .args = {"-name", title}, .timeout = 10s});
    if (!out || !out->success()) return std::nullopt;
    const std::string marker = "Window id: ";
    const size_t at = out->stdout_bytes.find(marker);
    if (at == std::string::npos) return std::nullopt;
    // A window that exists but is not yet viewable counts as not found, so callers keep polling
    // until it is mapped.
    if (out->stdout_bytes.find("Map State: IsViewable") == std::string::npos) return std::nullopt;
    // The id follows the marker in hex, as in "0x1e00005"; base 16 accepts the 0x prefix and the
    // read stops at the first character that is not a hex digit.
    return uint32_t(std::stoul(out->stdout_bytes.substr(at + marker.size()), nullptr, 16));
}

base::Result<MovingWindow> MovingWindow::open(const std::string& title, int32_t x, int32_t y, uint32_t width,
                                              uint32_t height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    auto player = base::Child::spawn(
        {.program = "ffmpeg",
         .args = {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                  "testsrc2=size=" + size + ":rate=30", "-pix_fmt", "yuv420p", "-window_x", std::to_string(x),
                  "-window_y", std::to_string(y), "-window_borderless", "1", "-f", "sdl", title}},
        {});
    if (!player) return base::fail("start ffmpeg: ", player.error());
    for (int i = 0; i < 200; ++i) {
        if (auto id = window_by_title(title)) {
            std::this_thread::sleep_for(200ms);  // the first pictures are drawn
            return MovingWindow(std::move(*player), *id);
        }
        // A failed check or a player that has already exited ends the wait at once instead of
        // polling for the full 10 s.
        if (auto exited = player->try_wait(); !exited || *exited) return base::fail("ffmpeg's window did not open");
        std::this_thread::sleep_for(50ms);
    }
    return base::fail("ffmpeg's window did not appear within 10 s");
}

}  // namespace testing_desktop
