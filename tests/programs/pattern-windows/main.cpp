// Shows top-level windows painted with the test pattern (support/pattern_windows.h) on $DISPLAY,
// with the properties the arguments ask for, prints "ready ID..." (the application windows' ids)
// once all are mapped and painted, repaints them on Expose, and ends on SIGTERM or SIGINT.
//
//   pattern-windows [--wallpaper RRGGBB] [--root-pattern SEED] [--root-gradient] [--pointer X Y]
//                   --window X Y W H SEED [--title T] [--wm-name BYTES] [--net-wm-name BYTES]
//                            [--class INSTANCE CLASS] [--no-pid] [--type dock|desktop|...]
//                            [--override-redirect] [--placed] [--unmapped] [--framed] [--argb] [--marked]
//                            [--toggle COUNT PERIOD_MS]   (on each SIGUSR1; "toggled" when done)
//                            [--late MS]   (background None, painted MS after each map)
//                            [--moving MS]   (painted with the next seed every MS)
//                   [--window ...]
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/pattern_painter.h"
#include "support/pattern_windows.h"

namespace {

using testing_x11::TestWindow;

volatile sig_atomic_t stopping = 0;
void on_stop(int) { stopping = 1; }
volatile sig_atomic_t toggles_asked = 0;  // SIGUSR1s so far: each starts the toggles anew
void on_toggle(int) { toggles_asked = toggles_asked + 1; }

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "pattern-windows: %s\n", why.c_str());
    std::exit(2);
}

struct Args {
    std::optional<uint32_t> wallpaper;
    std::optional<uint32_t> root_pattern;
    bool root_gradient = false;
    std::optional<std::pair<int, int>> pointer;
    std::vector<TestWindow> windows;
};

Args parse(int argc, char** argv) {
    Args args;
    std::vector<std::string> a(argv + 1, argv + argc);
    size_t i = 0;
    auto next = [&]() -> const std::string& {
        if (i >= a.size()) usage("missing value after " + a[i - 1]);
        return a[i++];
    };
    auto number = [&]() { return std::stoll(next()); };
    auto current = [&]() -> TestWindow& {
        if (args.windows.empty()) usage("window option before --window");
        return args.windows.back();
    };
    while (i < a.size()) {
        const std::string option = a[i++];
        if (option == "--wallpaper") args.wallpaper = uint32_t(std::stoul(next(), nullptr, 16));
        else if (option == "--root-pattern") args.root_pattern = uint32_t(number());
        else if (option == "--root-gradient") args.root_gradient = true;
        else if (option == "--pointer") {
            const int x = int(number());
            args.pointer = {x, int(number())};
        } else if (option == "--window") {
            TestWindow w;
            w.x = int32_t(number());
            w.y = int32_t(number());
            w.width = uint32_t(number());
            w.height = uint32_t(number());
            w.seed = uint32_t(number());
            args.windows.push_back(w);
        } else if (option == "--title") current().title = next();
        else if (option == "--wm-name") current().wm_name = next();
        else if (option == "--net-wm-name") current().net_wm_name = next();
        else if (option == "--class") {
            current().instance = next();
            current().klass = next();
        } else if (option == "--no-pid") current().pid = false;
        else if (option == "--type") current().type = next();
        else if (option == "--override-redirect") current().override_redirect = true;
        else if (option == "--placed") current().placed = true;
        else if (option == "--unmapped") current().mapped = false;
        else if (option == "--framed") current().framed = true;
        else if (option == "--argb") current().argb = true;
        else if (option == "--marked") current().marked = true;
        else if (option == "--late") current().late_paint_ms = uint32_t(number());
        else if (option == "--moving") current().moving_ms = uint32_t(number());
        else if (option == "--toggle") {
            current().toggles = uint32_t(number());
            current().toggle_ms = uint32_t(number());
        }
        else usage("unknown option " + option);
    }
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    const Args args = parse(argc, argv);
    // The stop signals are blocked except while waiting in ppoll, so they never interrupt an
    // Xlib call (which would take the interruption for a lost connection).
    struct sigaction stop {};
    stop.sa_handler = on_stop;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    struct sigaction start_toggling {};
    start_toggling.sa_handler = on_toggle;
    sigaction(SIGUSR1, &start_toggling, nullptr);
    sigset_t blocked;
    sigset_t waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGUSR1);

    auto painter = testing_x11::PatternPainter::show(
        args.windows, {.wallpaper = args.wallpaper, .root_pattern = args.root_pattern,
                       .root_gradient = args.root_gradient, .pointer = args.pointer});
    if (!painter) usage(painter.error());
    std::printf("ready");
    for (const uint32_t id : (*painter)->ids()) std::printf(" %u", id);
    std::printf("\n");
    std::fflush(stdout);

    sig_atomic_t toggles_started = 0;
    pollfd connection{.fd = (*painter)->descriptor(), .events = POLLIN};
    while (!stopping) {
        if (toggles_started != toggles_asked) {
            toggles_started = toggles_asked;
            (*painter)->start_toggles();
        }
        const auto wait = (*painter)->step();
        if ((*painter)->take_toggled()) {
            std::printf("toggled\n");
            std::fflush(stdout);
        }
        const timespec tick{0, long(std::chrono::nanoseconds(wait).count())};
        ppoll(&connection, 1, &tick, &waiting);
    }
    return 0;
}
