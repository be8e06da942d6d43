// Memory of the tray's recording indicator while it blinks: a real status item (docked into
// trayer) with the tray's icon changes every 700 ms and its menu rebuilt every seventh tick, for
// SECONDS. Prints the resident size after a warm-up and at the end, and the growth. Run inside
// the headless session (bench/tray_idle.sh does).
//
//   bench_tray_blink [SECONDS]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include "glimbar/tray_icon.h"
#include "platform_bindings/bindings.h"
#include "support/main_loop.h"
#include "support/xembed_tray.h"
#include "tray/native_menu.h"
#include "tray/tray.h"

namespace {

using namespace std::chrono_literals;

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Tasks handed to this (the main) thread, run between turns of the main context.
struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    void run_pending() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex);
                if (tasks.empty()) return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }
    void run_and_wait(std::function<void()> task) {
        if (glimbar::on_main_thread()) return task();
        std::mutex done_mutex;
        std::condition_variable done_cv;
        bool done = false;
        {
            std::lock_guard lock(mutex);
            tasks.push_back([&] {
                task();
                std::lock_guard l(done_mutex);
                done = true;
                done_cv.notify_all();
            });
        }
        std::unique_lock l(done_mutex);
        done_cv.wait(l, [&] { return done; });
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 120;
    platform_bindings::bind_status_items();
    auto peer = testing_support::XembedTray::start();
    if (!peer) {
        std::fprintf(stderr, "trayer: %s\n", peer.error().c_str());
        return 1;
    }
    auto made = [](tray::IconKind kind) {
        auto pixels = tray::icon(kind);
        return *glimbar::Icon::from_rgba(std::move(pixels.rgba), pixels.width, pixels.height);
    };
    const glimbar::Icon idle = made(tray::IconKind::Idle), recording = made(tray::IconKind::Recording);
    auto icon = glimbar::TrayIconBuilder().with_id("main").with_icon(idle).with_tooltip("Mivor").build();
    if (!icon) {
        std::fprintf(stderr, "status item: %s\n", icon.error().text.c_str());
        return 1;
    }
    MainQueue main_queue;
    auto t = std::make_shared<tray::Tray>();
    t->services.set_menu = [&](const tray::Menu& menu) {
        main_queue.run_and_wait([&, native = tray::to_native_menu(menu)] { icon->set_menu(native); });
    };
    t->services.set_icon = [&](tray::IconKind kind) {
        (void)icon->set_icon(kind == tray::IconKind::Idle ? idle : recording);
        return true;
    };
    t->services.on_main_thread = [&](std::function<void()> task) { main_queue.run_and_wait(std::move(task)); };
    tray::update_auth(*t, true);
    main_queue.run_pending();
    tray::set_recording_kind(t, "Screen");

    const auto turn = [&](std::chrono::seconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            testing_support::spin_for(20ms);
            main_queue.run_pending();
        }
    };
    turn(10s);  // warm-up: the first menus and icons, the allocator's own pools
    const long before = resident_kib();
    turn(std::chrono::seconds(seconds));
    const long after = resident_kib();
    std::printf("blinking %d s: resident %ld KiB after warm-up, %ld KiB at the end, growth %ld KiB\n", seconds, before,
                after, after - before);
    tray::set_recording_kind(t, std::nullopt);
    turn(1s);
    return 0;
}
