#include "support/pattern_windows.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace testing_x11 {

namespace {

using namespace std::chrono_literals;

// Far apart in every channel, so lossy encoding cannot turn one into another.
constexpr uint32_t kPalette[] = {0xE02020, 0x20C040, 0x2040E0, 0xF0F0F0,
                                 0xF0D020, 0x20D0D0, 0xD020D0, 0x101010};

std::string hex(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%06x", rgb & 0xFFFFFF);
    return text;
}

std::vector<std::string> arguments(const std::vector<TestWindow>& windows, const Desktop& desktop) {
    std::vector<std::string> args;
    if (desktop.wallpaper) args.insert(args.end(), {"--wallpaper", hex(*desktop.wallpaper)});
    if (desktop.root_pattern)
        args.insert(args.end(), {"--root-pattern", std::to_string(*desktop.root_pattern)});
    if (desktop.root_gradient) args.push_back("--root-gradient");
    if (desktop.pointer)
        args.insert(args.end(), {"--pointer", std::to_string(desktop.pointer->first),
                                 std::to_string(desktop.pointer->second)});
    for (const auto& w : windows) {
        args.insert(args.end(), {"--window", std::to_string(w.x), std::to_string(w.y),
                                 std::to_string(w.width), std::to_string(w.height),
                                 std::to_string(w.seed)});
        if (w.title) args.insert(args.end(), {"--title", *w.title});
        if (w.wm_name) args.insert(args.end(), {"--wm-name", *w.wm_name});
        if (w.net_wm_name) args.insert(args.end(), {"--net-wm-name", *w.net_wm_name});
        if (w.instance) args.insert(args.end(), {"--class", *w.instance, w.klass.value_or("")});
        if (!w.pid) args.push_back("--no-pid");
        if (w.type) args.insert(args.end(), {"--type", *w.type});
        if (w.override_redirect) args.push_back("--override-redirect");
        if (!w.mapped) args.push_back("--unmapped");
        if (w.framed) args.push_back("--framed");
        if (w.argb) args.push_back("--argb");
        if (w.marked) args.push_back("--marked");
        if (w.late_paint_ms > 0) args.insert(args.end(), {"--late", std::to_string(w.late_paint_ms)});
        if (w.toggles > 0)
            args.insert(args.end(),
                        {"--toggle", std::to_string(w.toggles), std::to_string(w.toggle_ms)});
    }
    return args;
}

}  // namespace

uint32_t pattern_color(uint32_t seed, uint32_t x, uint32_t y) {
    const uint32_t cell = x / kCell + 3 * (y / kCell) + seed;
    return kPalette[cell % std::size(kPalette)];
}

uint32_t gradient_color(uint32_t, uint32_t x, uint32_t y) {
    return std::min<uint32_t>(x / 16, 255) << 16 | std::min<uint32_t>(y / 8, 255) << 8 | 0x80;
}

base::Result<PatternWindows> PatternWindows::show(const std::vector<TestWindow>& windows,
                                                  const Desktop& desktop) {
    auto child = base::Child::spawn(
        {.program = MIVOR_BUILD_DIR "/pattern-windows", .args = arguments(windows, desktop)},
        {.out = base::StdioMode::Pipe, .err = base::StdioMode::Pipe});
    if (!child) return base::fail("start pattern-windows: ", child.error());
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (out.find('\n') == std::string::npos) {
        out += child->take_stdout();
        auto exited = child->try_wait();
        if (exited && *exited)
            return base::fail("pattern-windows ended: ", base::status_text(**exited), ": ",
                              child->take_stderr());
        if (std::chrono::steady_clock::now() > deadline)
            return base::fail("pattern-windows did not get ready within 10 s");
        std::this_thread::sleep_for(5ms);
    }
    std::istringstream line(out.substr(0, out.find('\n')));
    std::string word;
    line >> word;
    if (word != "ready") return base::fail("pattern-windows said: ", out);
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; line >> id;) ids.push_back(id);
    if (ids.size() != windows.size()) return base::fail("pattern-windows said: ", out);
    return PatternWindows(std::move(*child), std::move(ids));
}

base::Status PatternWindows::toggle_and_wait(std::chrono::milliseconds limit) {
    if (auto sent = child_->signal(SIGUSR1); !sent) return sent;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string out;
    while (out.find("toggled\n") == std::string::npos) {
        out += child_->take_stdout();
        if (std::chrono::steady_clock::now() > deadline)
            return base::fail("pattern-windows did not finish its toggles in time");
        std::this_thread::sleep_for(5ms);
    }
    return {};
}

PatternWindows::~PatternWindows() {
    if (!child_) return;
    // SIGTERM lets it take its wallpaper down; the child's owner kills it if that takes long.
    if (child_->signal(SIGTERM)) (void)child_->wait_for(5s);
}

}  // namespace testing_x11
