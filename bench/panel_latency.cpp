// Request → first paint of the panels and sheets the user waits on, against the capture
// launcher's, on a busy machine, and the program's memory. The program runs on two processors
// beside stress-ng with four workers on them (twice its processors), on a desktop with a window
// manager and a wallpaper, on two displays (so a screen recording asks which). Each panel is
// asked for by its shortcut (XTest) and timed to its own content on screen (`bench::FirstContent`:
// the first moment the X server shows its window as it is once settled, which is not what the
// screen showed there before; a backdrop, a blank or half-built page do not count); it is then put away (Escape, or the shortcut that started a
// recording). With two displays a region recording asks for the display first: the region sheet
// is timed from the Enter on the display picker. Each panel is asked for ROUNDS times: the first
// shows a panel's cold start, the others its reuse. The post-capture panel is timed from the stop
// of a voice note.
//
// Prints "<panel> <ms of each round…>" per panel, then "pss_kib idle <KiB> used <KiB>": mivor and
// every process it started (its web processes), idle in the tray before any panel, and after
// every panel has been used; "private_kib idle <KiB> used <KiB>", the same as private memory,
// which unlike PSS does not fall as other programs on the machine map the same libraries, nor
// rise as they end; then "pss_by_process idle|used <name>:<pid>:<PSS KiB>:<private KiB>…",
// per process; then "idle_cpu_s before_use <s> after_use <s>": the CPU time mivor and every
// process it started take over a minute idle in the tray, before any panel (once the memory has
// settled) and right after the figures of use, and "settled_kib pss <KiB> private <KiB>": the
// memory at the end of that second minute. A web process that keeps giving back memory while
// idle (above the threshold it was told to stay under) shows in the CPU figures.
//
//   bench_panel_latency MIVOR [ROUNDS]
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "bench/cpu_usage.h"
#include "bench/first_content.h"
#include "bench/first_paint.h"
#include "bench/process_memory.h"
#include "hotkey_config/bindings_file.h"
#include "platform/capture/frame_grabber.h"
#include "support/cpu_load.h"
#include "support/headless_display.h"
#include "support/temp_dir.h"
#include "support/user_desktop.h"
#include "support/x11_keyboard.h"
#include "support/x11_window_facts.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Panel {
    const char* name;
    const char* leaf;     // the capture leaf its shortcut fires
    const char* key;      // Super+Alt+key
    const char* title;    // its window's title
    int width = 0;        // its window's width where the title is shared ("Mivor"), else 0
    const char* away;     // how it is put away: a key, or "shortcut" to press its shortcut again
    const char* through = nullptr;  // a sheet the shortcut shows first, passed with Enter (timed from it)
};

const Panel kPanels[] = {
    {"capture_launcher", "mivo.new_menu", "k", "New Mivo", 0, "Escape"},
    {"window_picker", "video.capture.window", "w", "Pick a window", 0, "Escape"},
    {"region_sheet", "video.capture.region", "g", "Mivor region selector", 0, "Escape", "Mivor monitor picker"},
    {"display_picker", "video.capture", "r", "Mivor monitor picker", 0, "Escape"},
    {"recorder_controls", "audio.capture", "v", "Mivor Recorder", 0, "shortcut"},
};

testing_x11::WindowFacts window_of(const char* title, int width) {
    for (const auto& w : testing_x11::read_windows(title))
        if (w.mapped && (width == 0 || w.width == width)) return w;
    return {};
}

// User + system seconds mivor and its descendants take over a minute.
double tree_cpu_over_a_minute(pid_t root) {
    const auto used = [root] {
        double total = 0;
        for (pid_t pid : bench::process_tree(root)) total += bench::process_cpu(pid);
        return total;
    };
    const double before = used();
    std::this_thread::sleep_for(60s);
    return used() - before;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Milliseconds from `ask` to the panel's own content on screen, or -1.
// Tells on stderr when the window was mapped, to show where the time went.
double time_to_paint(bench::FirstContent& content, const char* title, int width, const std::function<void()>& ask) {
    const double ms = content.ms_to_content([&] { return window_of(title, width); }, ask);
    std::fprintf(stderr, "%s: mapped after %.0f ms, content after %.0f ms\n", title, content.mapped_ms(), ms);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    auto desktop = testing_desktop::UserDesktop::start();
    if (!desktop) return std::fprintf(stderr, "%s\n", desktop.error().c_str()), 1;
    // Two displays, so a screen recording asks which.
    for (auto args : {std::vector<std::string>{"--setmonitor", "bench-left", "960/254x1080/286+0+0", "screen"},
                      std::vector<std::string>{"--setmonitor", "bench-right", "960/254x1080/286+960+0", "none"}})
        if (auto set = testing_x11::xrandr(args); !set) return std::fprintf(stderr, "%s\n", set.error().c_str()), 1;
    auto grabber = platform::capture::FrameGrabber::open();
    if (!grabber) return std::fprintf(stderr, "%s\n", grabber.error().c_str()), 1;

    testing_media::TempDir home;
    const auto config = home.path() / "config/com.tarnwick.mivor";
    std::filesystem::create_directories(config);
    std::vector<hotkey_config::HotkeyBinding> bindings;
    for (const Panel& p : kPanels)
        bindings.push_back({.leaf_id = p.leaf, .mods = {"Super", "Alt"}, .code = std::string("Key") + char(std::toupper(p.key[0])), .enabled = true});
    if (auto saved = hotkey_config::save(config / hotkey_config::kBindingsFileName, bindings); !saved)
        return std::fprintf(stderr, "%s\n", saved.error().c_str()), 1;

    testing_support::CpuLoad load;
    if (auto failed = load.start(2, "900s")) return std::fprintf(stderr, "%s\n", failed->c_str()), 1;
    base::Command command{.program = argv[1],
                          .env_set = {{"HOME", home.path().string()},
                                      {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                                      {"XDG_DATA_HOME", (home.path() / "data").string()},
                                      {"XDG_STATE_HOME", (home.path() / "state").string()},
                                      {"XDG_CACHE_HOME", (home.path() / "cache").string()}}};
    auto child = base::Child::spawn(command, {});
    if (!child) return std::fprintf(stderr, "%s\n", child.error().c_str()), 1;
    if (!wait_until([&] { return bench::painted(*grabber, window_of("Mivor", 900)); }, 120s))
        return std::fprintf(stderr, "no main window\n"), 1;
    // Idle in the tray: the main window closed, its page's start-up work settled. The web process
    // gives back tens of megabytes some while after the start-up (its collector and caches), later
    // half a minute or more after the page loaded, later on a busy machine: idle is a minute on,
    // once the private figure has stopped falling.
    testing_x11::request_close("Mivor");
    for (auto last = bench::tree_private_kib(child->pid()), waited = 0ull; waited < 120; waited += 5) {
        std::this_thread::sleep_for(5s);
        const auto now = bench::tree_private_kib(child->pid());
        if (waited >= 60 && now + now / 50 >= last) break;
        last = now;
    }
    const auto idle = bench::tree_pss_kib(child->pid());
    const auto idle_private = bench::tree_private_kib(child->pid());
    const auto idle_by_process = bench::tree_pss_by_process(child->pid());
    const double idle_cpu = tree_cpu_over_a_minute(child->pid());

    bench::FirstContent content;
    testing_x11::Keyboard keyboard;
    const auto press = [&](const char* key) { keyboard.chord({"Super", "Alt"}, key); };
    std::vector<double> post_capture;
    bool failed = false;
    for (const Panel& p : kPanels) {
        std::printf("%s", p.name);
        for (int round = 0; round < rounds; ++round) {
            if (p.through) {
                press(p.key);
                (void)wait_until([&] { return keyboard.focus_is_in(p.through); }, 60s);
            }
            const double ms = time_to_paint(content, p.title, p.width, [&] {
                if (p.through) keyboard.press("Return");
                else press(p.key);
            });
            std::printf(" %.0f", ms);
            std::fflush(stdout);
            failed = failed || ms < 0;
            if (std::string_view(p.away) == "shortcut") {
                std::this_thread::sleep_for(1500ms);
                // The stop brings the post-capture panel (360 × 280, titled "Mivor").
                post_capture.push_back(time_to_paint(content, "Mivor", 360, [&] { press(p.key); }));
                (void)wait_until([&] { return !window_of(p.title, 0).found; }, 30s);
            } else {
                // The key goes where the keyboard is: to the panel once it holds it.
                (void)wait_until([&] { return keyboard.focus_is_in(p.title); }, 10s);
                keyboard.press(p.away);
                if (!wait_until([&] { return !window_of(p.title, p.width).found; }, 20s)) testing_x11::request_close(p.title);
                (void)wait_until([&] { return !window_of(p.title, p.width).found; }, 20s);
            }
            std::this_thread::sleep_for(1s);
        }
        std::printf("\n");
    }
    std::printf("post_capture_panel");
    for (double ms : post_capture) std::printf(" %.0f", ms);
    std::printf("\n");
    std::this_thread::sleep_for(5s);
    std::printf("pss_kib idle %llu used %llu\n", idle, bench::tree_pss_kib(child->pid()));
    std::printf("private_kib idle %llu used %llu\n", idle_private, bench::tree_private_kib(child->pid()));
    std::printf("pss_by_process idle %s\n", idle_by_process.c_str());
    std::printf("pss_by_process used %s\n", bench::tree_pss_by_process(child->pid()).c_str());
    std::fflush(stdout);
    std::printf("idle_cpu_s before_use %.2f after_use %.2f\n", idle_cpu, tree_cpu_over_a_minute(child->pid()));
    std::printf("settled_kib pss %llu private %llu\n", bench::tree_pss_kib(child->pid()), bench::tree_private_kib(child->pid()));
    (void)child->signal(SIGTERM);
    if (auto ended = child->wait_for(30s); !ended || !*ended) child->kill_and_reap();
    for (const char* name : {"bench-left", "bench-right"}) (void)testing_x11::xrandr({"--delmonitor", name});
    return failed ? 1 : 0;
}
