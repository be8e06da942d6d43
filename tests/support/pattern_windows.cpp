/*
 * Makes the pattern windows in one of two ways and waits up to 10 s for their ids. One way runs
 * the pattern-windows program with the test's windows and desktop turned into options, reads its
 * first stdout line ("ready" and the ids), sends SIGUSR1 to toggle and SIGTERM to stop. The other
 * runs a PatternPainter on a PaintingThread. That thread hands over the ids through a promise,
 * counts finished toggle rounds in an atomic, and reads 't' and 's' from a pipe it polls beside
 * its X connection.
 */
#include "support/pattern_windows.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <sstream>
#include <thread>

#include "support/pattern_painter.h"

namespace testing_x11 {

namespace {

using namespace std::chrono_literals;

// Far apart in every channel, so lossy encoding cannot turn one into another.
constexpr uint32_t kPalette[] = {0xE02020, 0x20C040, 0x2040E0, 0xF0F0F0,
                                 0xF0D020, 0x20D0D0, 0xD020D0, 0x101010};

// Six lowercase hex digits of the low 24 bits, e.g. 0xFF123456 gives "123456"; the buffer holds
// those six and the terminating NUL.
std::string hex(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%06x", rgb & 0xFFFFFF);
    return text;
}

// Desktop options come first, then one --window group per window with that window's flags right
// after it, so each flag belongs to the --window before it. --class always sends two words, the
// second empty when klass is unset; pid and mapped are sent only when false.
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
        if (w.placed) args.push_back("--placed");
        if (!w.mapped) args.push_back("--unmapped");
        if (w.framed) args.push_back("--framed");
        if (w.argb) args.push_back("--argb");
        if (w.marked) args.push_back("--marked");
        // Zero means none, so --late, --moving and --toggle appear only for positive values, and
        // toggle_ms travels only with a positive toggles count.
        if (w.late_paint_ms > 0) args.insert(args.end(), {"--late", std::to_string(w.late_paint_ms)});
        if (w.moving_ms > 0) args.insert(args.end(), {"--moving", std::to_string(w.moving_ms)});
        if (w.toggles > 0)
            args.insert(args.end(),
                        {"--toggle", std::to_string(w.toggles), std::to_string(w.toggle_ms)});
    }
    return args;
}

}  // namespace

// Columns add 1 and rows add 3, plus the seed, wrapped into the palette's eight entries. For
// example, seed 2 at (70, 40) gives 2 + 3*1 + 2 = 7, the last entry. Neighbouring cells therefore
// differ, as does one cell in windows whose seeds differ by less than eight.
uint32_t pattern_color(uint32_t seed, uint32_t x, uint32_t y) {
    const uint32_t cell = x / kCell + 3 * (y / kCell) + seed;
    return kPalette[cell % std::size(kPalette)];
}

// Red rises one step per 16 pixels across and green one per 8 pixels down, each capped at 255,
// with blue fixed; e.g. (320, 80) gives 0x140A80.
uint32_t gradient_color(uint32_t, uint32_t x, uint32_t y) {
    return std::min<uint32_t>(x / 16, 255) << 16 | std::min<uint32_t>(y / 8, 255) << 8 | 0x80;
}

// A PatternPainter on a thread of its own, told through a pipe to toggle ('t') and to stop
// ('s'); the painter lives and dies on that thread, with its connection.
struct PatternWindows::PaintingThread {
    int wake[2] = {-1, -1};
    std::promise<base::Result<std::vector<uint32_t>>> shown;  // the windows' ids, once painted
    std::atomic<uint64_t> toggled{0};  // toggle rounds finished
    std::thread thread;

    // Sends 's' and joins before closing the pipe, because run still polls wake[0] and the painter
    // must die on its own thread with its connection.
    ~PaintingThread() {
        if (thread.joinable()) {
            tell('s');
            thread.join();
        }
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
    }

    void tell(char command) const { (void)!::write(wake[1], &command, 1); }

    // The promise is set once, with the error or the ids, before the loop, so show's wait ends
    // either way. Each pass paints through step and then sleeps in poll until the server writes, a
    // command arrives or step's delay runs out.
    void run(const std::vector<TestWindow>& windows, const Desktop& desktop) {
        auto painter = PatternPainter::show(windows, desktop);
        if (!painter) {
            shown.set_value(std::unexpected(painter.error()));
            return;
        }
        shown.set_value((*painter)->ids());
        for (;;) {
            const auto wait = (*painter)->step();
            if ((*painter)->take_toggled()) toggled.fetch_add(1);
            pollfd fds[2] = {{.fd = (*painter)->descriptor(), .events = POLLIN},
                             {.fd = wake[0], .events = POLLIN}};
            ::poll(fds, 2, int(wait.count()));
            if ((fds[1].revents & POLLIN) == 0) continue;
            char commands[16];
            const ssize_t got = ::read(wake[0], commands, sizeof commands);
            // Commands are handled in order. An 's' returns at once, dropping any later bytes, and
            // the return destroys the painter and its connection on this thread; any other byte
            // restarts the toggles.
            for (ssize_t i = 0; i < got; ++i) {
                if (commands[i] == 's') return;
                (*painter)->start_toggles();
            }
        }
    }
};

PatternWindows::PatternWindows(base::Child child, std::vector<uint32_t> ids)
    : child_(std::move(child)), ids_(std::move(ids)) {}

PatternWindows::PatternWindows(std::unique_ptr<PaintingThread> thread, std::vector<uint32_t> ids)
    : thread_(std::move(thread)), ids_(std::move(ids)) {}

// std::exchange leaves the moved-from child_ empty and the moved thread_ is null, so the old
// object's destructor stops nothing.
PatternWindows::PatternWindows(PatternWindows&& other) noexcept
    : child_(std::exchange(other.child_, std::nullopt)),
      thread_(std::move(other.thread_)),
      ids_(std::move(other.ids_)) {}

pid_t PatternWindows::pid() const { return child_ ? child_->pid() : ::getpid(); }

base::Result<PatternWindows> PatternWindows::show(const std::vector<TestWindow>& windows,
                                                  const Desktop& desktop, MadeBy made_by) {
    if (made_by == MadeBy::ThisProcess) {
        // On the heap so that the thread's reference to it stays valid while the unique_ptr moves
        // into the result.
        auto painting = std::make_unique<PaintingThread>();
        if (::pipe2(painting->wake, O_CLOEXEC) != 0) return base::fail("pattern windows: no pipe");
        auto ids = painting->shown.get_future();
        painting->thread = std::thread([&painting = *painting, windows, desktop] { painting.run(windows, desktop); });
        if (ids.wait_for(10s) != std::future_status::ready) {
            // Left running, and its state with it: the thread may still be waiting for the server.
            painting->thread.detach();
            (void)painting.release();
            return base::fail("the pattern windows were not ready within 10 s");
        }
        // An error here means run has already returned, so the PaintingThread's destructor joins a
        // finished thread.
        auto answer = ids.get();
        if (!answer) return base::fail("pattern windows: ", answer.error());
        return PatternWindows(std::move(painting), std::move(*answer));
    }
    // stdout is piped for the ready line and stderr for the child's own error text when it ends
    // early.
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
    // Only the first line counts: its first word must be "ready" and the rest exactly one id per
    // window asked, e.g. "ready 4194305 4194310" for two windows. Reading stops at the first word
    // that is not a number.
    std::istringstream line(out.substr(0, out.find('\n')));
    std::string word;
    line >> word;
    if (word != "ready") return base::fail("pattern-windows said: ", out);
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; line >> id;) ids.push_back(id);
    if (ids.size() != windows.size()) return base::fail("pattern-windows said: ", out);
    return PatternWindows(std::move(*child), std::move(ids));
}

// On the thread path the counter is read before 't' is sent, so a round finished earlier cannot
// end the wait. On the program path the "toggled" line does, with stdout gathered across reads
// since the line may arrive in pieces.
base::Status PatternWindows::toggle_and_wait(std::chrono::milliseconds limit) {
    if (thread_) {
        const uint64_t before = thread_->toggled.load();
        thread_->tell('t');
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (thread_->toggled.load() == before) {
            if (std::chrono::steady_clock::now() > deadline)
                return base::fail("the pattern windows did not finish their toggles in time");
            std::this_thread::sleep_for(5ms);
        }
        return {};
    }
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

// A thread-made or moved-from object has no child_; thread_'s destructor stops the thread.
PatternWindows::~PatternWindows() {
    if (!child_) return;
    // SIGTERM lets it take its wallpaper down; the child's owner kills it if that takes long.
    if (child_->signal(SIGTERM)) (void)child_->wait_for(5s);
}

}  // namespace testing_x11
