// One measured run of a desktop program showing a window titled "Mivor": milliseconds from the
// start to the window's first paint (the first time its pixels on screen are not all one colour),
// then, when IDLE_SECONDS > 0, the window is closed (hidden) and the program left alone: its CPU
// time over IDLE_SECONDS as a percentage of one core and its proportional memory (PSS) at the end,
// both summed over the program and every process it started. Prints "PAINT_MS CPU_PERCENT PSS_KIB
// MAPPED_MS": the last, when the window was first mapped, so PAINT_MS - MAPPED_MS is how long it
// stayed blank on screen.
//
// With IDLE_SECONDS "shortcuts" (mivor only), the window picker's shortcut (Super+Alt+W) is pressed
// as soon as the window maps, long before its page has loaded, and timed to the picker's window
// mapped; the picker is put away (Escape), and the capture launcher's shortcut (Super+Alt+K), whose
// window the program shows without its page, is timed the same way. Prints "PICKER_MS LAUNCHER_MS".
//
//   bench_mivor_startup IDLE_SECONDS|shortcuts PROGRAM [ARGS...]
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "bench/first_paint.h"
#include "hotkey_config/bindings_file.h"
#include "bench/process_memory.h"
#include "platform/capture/frame_grabber.h"
#include "support/temp_dir.h"
#include "support/x11_keyboard.h"
#include "support/x11_window_facts.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Usage {
    unsigned long long ticks = 0;  // user + system
    unsigned long long pss_kib = 0;
};

Usage usage(pid_t root) {
    Usage total;
    for (pid_t pid : bench::process_tree(root)) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (std::getline(stat, line)) {
            std::istringstream rest(line.substr(line.rfind(')') + 2));
            std::string field;
            std::vector<std::string> fields;
            while (rest >> field) fields.push_back(field);
            // After ")": state is field 3 of the record; utime and stime are fields 14 and 15.
            if (fields.size() > 12) total.ticks += std::stoull(fields[11]) + std::stoull(fields[12]);
        }
        total.pss_kib += bench::pss_kib(pid);
    }
    return total;
}

bool mapped(const char* title) {
    for (const auto& w : testing_x11::read_windows(title))
        if (w.mapped) return true;
    return false;
}

// Milliseconds from `press` to a window titled `title` mapped, or -1 after 120 s.
double ms_to_mapped(const char* title, const std::function<void()>& press) {
    const auto start = Clock::now();
    press();
    while (Clock::now() - start < 120s) {
        if (mapped(title)) return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

// The window picker and the capture launcher each pressed by its shortcut, the picker's as soon as
// the main window maps.
int time_shortcuts(const std::filesystem::path& home, base::Command command) {
    const auto config = home / "config/com.tarnwick.mivor";
    std::filesystem::create_directories(config);
    const std::vector<hotkey_config::HotkeyBinding> bindings = {
        {.leaf_id = "video.capture.window", .mods = {"Super", "Alt"}, .code = "KeyW", .enabled = true},
        {.leaf_id = "mivo.new_menu", .mods = {"Super", "Alt"}, .code = "KeyK", .enabled = true}};
    if (auto saved = hotkey_config::save(config / hotkey_config::kBindingsFileName, bindings); !saved)
        return std::fprintf(stderr, "%s\n", saved.error().c_str()), 1;
    auto child = base::Child::spawn(command, {});
    if (!child) return std::fprintf(stderr, "%s\n", child.error().c_str()), 1;
    const auto start = Clock::now();
    while (!testing_x11::read_window("Mivor").mapped && Clock::now() - start < 120s) std::this_thread::sleep_for(5ms);
    testing_x11::Keyboard keyboard;
    const double picker = ms_to_mapped("Pick a window", [&] { keyboard.chord({"Super", "Alt"}, "w"); });
    // Escape goes where the keyboard is: to the picker once it holds it.
    const auto held = Clock::now();
    while (picker >= 0 && !keyboard.focus_is_in("Pick a window") && Clock::now() - held < 30s)
        std::this_thread::sleep_for(10ms);
    keyboard.press("Escape");
    const auto away = Clock::now();
    while (mapped("Pick a window") && Clock::now() - away < 60s) std::this_thread::sleep_for(10ms);
    const double launcher = ms_to_mapped("New Mivo", [&] { keyboard.chord({"Super", "Alt"}, "k"); });
    (void)child->signal(SIGTERM);
    if (auto ended = child->wait_for(20s); !ended || !*ended) child->kill_and_reap();
    if (picker < 0 || launcher < 0) return std::fprintf(stderr, "no picker or no launcher within 120 s\n"), 1;
    std::printf("%.1f %.1f\n", picker, launcher);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const bool shortcuts = std::string_view(argv[1]) == "shortcuts";
    const int idle_seconds = std::atoi(argv[1]);
    auto grabber = platform::capture::FrameGrabber::open();
    if (!grabber) return std::fprintf(stderr, "%s\n", grabber.error().c_str()), 1;
    testing_media::TempDir home;
    base::Command command{.program = argv[2],
                          .env_set = {{"HOME", home.path().string()},
                                      {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                                      {"XDG_DATA_HOME", (home.path() / "data").string()},
                                      {"XDG_STATE_HOME", (home.path() / "state").string()},
                                      {"XDG_CACHE_HOME", (home.path() / "cache").string()}}};
    for (int i = 3; i < argc; ++i) command.args.push_back(argv[i]);
    if (shortcuts) return time_shortcuts(home.path(), std::move(command));

    const auto start = Clock::now();
    auto child = base::Child::spawn(command, {});
    if (!child) return std::fprintf(stderr, "%s\n", child.error().c_str()), 1;
    double paint_ms = -1, mapped_ms = -1;
    while (Clock::now() - start < 180s) {
        const auto window = testing_x11::read_window("Mivor");
        if (mapped_ms < 0 && window.mapped)
            mapped_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (bench::painted(*grabber, window)) {
            paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (paint_ms < 0) return std::fprintf(stderr, "no first paint within 180 s\n"), 1;

    double cpu_percent = 0;
    unsigned long long pss = 0;
    if (idle_seconds > 0) {
        testing_x11::request_close("Mivor");
        std::this_thread::sleep_for(3s);  // let the close and the page's start-up work settle
        const auto before = usage(child->pid());
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        const auto after = usage(child->pid());
        cpu_percent = 100.0 * double(after.ticks - before.ticks) / double(::sysconf(_SC_CLK_TCK)) / idle_seconds;
        pss = after.pss_kib;
    }
    (void)child->signal(SIGTERM);
    if (auto ended = child->wait_for(20s); !ended || !*ended) child->kill_and_reap();
    std::printf("%.1f %.2f %llu %.1f\n", paint_ms, cpu_percent, pss, mapped_ms);
    return 0;
}
