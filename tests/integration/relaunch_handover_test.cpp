// A relaunched copy of the real program and the instance it replaces: while the old one still
// owns the application's bus name the copy waits instead of handing itself over as a second
// launch; once the old one is gone the copy is the program, and later launches go to it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "commands/relaunch.h"
#include "support/headless_display.h"
#include "support/mivor_program.h"
#include "support/temp_dir.h"
#include "support/x11_window_facts.h"

namespace {

using namespace std::chrono_literals;

using testing_program::kMivor;
using testing_program::private_home;
using testing_program::wait_until;

bool still_running(base::Child& child) {
    auto state = child.try_wait();
    return state.has_value() && !state->has_value();
}

void end_with_sigterm(base::Child& child) {
    ASSERT_TRUE(child.signal(SIGTERM).has_value());
    auto ended = child.wait_for(20s);
    ASSERT_TRUE(ended.has_value() && ended->has_value()) << "still running 20 s after SIGTERM";
    EXPECT_EQ(base::status_text(**ended), "exit status: 0");
}

TEST(RelaunchHandover, TheCopyWaitsForItsPredecessorThenTakesOverTheName) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir home;
    const base::Stdio quiet{.out = base::StdioMode::Null, .err = base::StdioMode::Null};
    auto old = base::Child::spawn({.program = kMivor, .env_set = private_home(home.path())}, quiet);
    ASSERT_TRUE(old.has_value()) << old.error();
    ASSERT_TRUE(wait_until([] { return testing_x11::count_windows("Mivor") == 1; }, 60s)) << "no main window";

    auto copy = base::Child::spawn(
        {.program = kMivor,
         .env_set = private_home(home.path(), {{commands::kRelaunchedFromVariable, std::to_string(old->pid())}})},
        quiet);
    ASSERT_TRUE(copy.has_value()) << copy.error();
    // A second launch would have ended by now; the copy waits, and shows nothing yet.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(still_running(*copy)) << "the copy handed itself to its predecessor";
    EXPECT_EQ(testing_x11::count_windows("Mivor"), 1);

    end_with_sigterm(*old);
    // The predecessor's name is free: the copy claims it and shows its own main window (the X
    // server has long dropped the dead predecessor's window by the time of the first look).
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(wait_until([] { return testing_x11::count_windows("Mivor") == 1; }, 60s))
        << "the copy shows no main window";
    EXPECT_TRUE(still_running(*copy));

    // The copy is the program now: a later launch is handed to it and ends at once.
    auto later = base::run({.program = kMivor, .env_set = private_home(home.path()), .timeout = 30s});
    ASSERT_TRUE(later.has_value()) << later.error();
    EXPECT_EQ(later->exit_code(), 0) << later->status_text();
    EXPECT_TRUE(still_running(*copy));
    EXPECT_EQ(testing_x11::count_windows("Mivor"), 1);

    end_with_sigterm(*copy);
    EXPECT_TRUE(wait_until([] { return testing_x11::count_windows("Mivor") == 0; }, 10s));
    if (HasFailure())
        std::cerr << "stderr.log:\n" << base::read_file(home.path() / "state/mivor/stderr.log").value_or("<none>");
}

}  // namespace
