// Real top-level windows with known pixels, titles, classes, pids and sizes for the capture
// tests: tests/programs/pattern-windows makes them on $DISPLAY and repaints them on Expose until
// it is told to stop, or a thread of the test process does the same (support/pattern_painter.h);
// PatternWindows starts either and hands back the windows' ids.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/result.h"

namespace testing_x11 {

// The pattern painted in every window: cells of kCell x kCell pixels in clearly different colours
// that depend on the cell and the window's seed, so a shifted, cropped or foreign picture shows.
inline constexpr uint32_t kCell = 32;
// 0xRRGGBB at (x, y) inside a window painted with `seed`.
uint32_t pattern_color(uint32_t seed, uint32_t x, uint32_t y);

// A smooth wallpaper-like picture: 0xRRGGBB at (x, y) of the screen (`unused` for the same shape
// as pattern_color). Lossy encoding keeps it nearly exact, unlike the pattern's hard edges.
uint32_t gradient_color(uint32_t unused, uint32_t x, uint32_t y);

// The strip a framed window's stand-in window manager draws above the application window.
inline constexpr uint32_t kTitleBarHeight = 24;
inline constexpr uint32_t kTitleBarColor = 0x303030;

struct TestWindow {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 100;
    uint32_t height = 100;
    uint32_t seed = 0;
    std::optional<std::string> title;         // _NET_WM_NAME as UTF8_STRING
    std::optional<std::string> wm_name;       // WM_NAME as STRING, raw bytes
    std::optional<std::string> net_wm_name;   // _NET_WM_NAME as UTF8_STRING, raw bytes
    std::optional<std::string> instance;      // WM_CLASS instance and class, set together
    std::optional<std::string> klass;
    bool pid = true;                          // _NET_WM_PID
    std::optional<std::string> type;          // "dock", "desktop", "notification", "tooltip"
    bool override_redirect = false;
    // Asks a window manager for its place (x, y) as a program that remembers it does
    // (USPosition), rather than leaving the placing to it.
    bool placed = false;
    bool mapped = true;
    // Inside a frame window, as a reparenting window manager does it: the frame (the root's
    // child) is width x (height + kTitleBarHeight) at (x, y) and the application window sits
    // below the title bar; the application window carries WM_STATE.
    bool framed = false;
    bool argb = false;                        // a 32-bit window with an alpha channel (opaque)
    bool marked = false;                      // not shared
    // Hidden and shown again `toggles` times, one change every `toggle_ms`, once asked
    // (PatternWindows::toggle_and_wait): unmapped, then mapped off screen and moved into place.
    uint32_t toggles = 0;
    uint32_t toggle_ms = 40;
    // Painted only this long after each map, and after each growth (made by another client), as
    // a toolkit's first frame comes; until then the window (whose background is None) holds what
    // the server put there. Its toggles map it in place.
    uint32_t late_paint_ms = 0;
    // A moving picture: painted again every `moving_ms` with the next seed.
    uint32_t moving_ms = 0;
};

struct Desktop {
    std::optional<uint32_t> wallpaper;          // 0xRRGGBB: the root's background, published as
                                                // _XROOTPMAP_ID as wallpaper setters do
    std::optional<uint32_t> root_pattern;       // a seed: the root's background is the pattern
                                                // of that seed from the root's corner, unpublished
    bool root_gradient = false;                 // the root's background is gradient_color
    std::optional<std::pair<int, int>> pointer;  // moved there before the windows appear
};

// Which process makes the windows. A "not shared" mark counts only on the windows of the
// process that records (or of the recorder tool's parent): windows that stand in for the
// program's own overlays are made by the test process, which records.
enum class MadeBy {
    OtherProcess,  // the program pattern-windows
    ThisProcess,   // a thread of this process, on its own X connection
};

class PatternWindows {
public:
    // Starts the program or the thread and waits (10 s at most) until every window is mapped and
    // painted.
    static base::Result<PatternWindows> show(const std::vector<TestWindow>& windows,
                                             const Desktop& desktop = {},
                                             MadeBy made_by = MadeBy::OtherProcess);
    PatternWindows(PatternWindows&& other) noexcept;
    PatternWindows& operator=(PatternWindows&&) = delete;
    // Stops the program or the thread; the windows (and wallpaper) go with it.
    ~PatternWindows();

    // Starts the toggling windows' changes and waits until all are made (`limit` at most).
    base::Status toggle_and_wait(std::chrono::milliseconds limit);

    // The application windows' ids, in the order of the windows_shown.
    const std::vector<uint32_t>& ids() const { return ids_; }
    // The process that made them.
    pid_t pid() const;

    struct PaintingThread;

private:
    PatternWindows(base::Child child, std::vector<uint32_t> ids);
    PatternWindows(std::unique_ptr<PaintingThread> thread, std::vector<uint32_t> ids);
    std::optional<base::Child> child_;
    std::unique_ptr<PaintingThread> thread_;
    std::vector<uint32_t> ids_;
};

}  // namespace testing_x11
