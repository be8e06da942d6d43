#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/completion.h"
#include "support/fake_clock.h"

namespace {

using namespace std::chrono_literals;
using testing_media::SecondPerRead;

TEST(WaitInSlices, EndsWhenSignalledFromAnotherThread) {
    auto done = std::make_shared<base::Completion>();
    // The signal comes once the wait has been seen slicing, however late a loaded machine
    // schedules the waiter.
    std::atomic<int> slices = 0;
    std::thread handler([signal = base::signaller(done), &slices] {
        while (slices == 0) std::this_thread::sleep_for(1ms);
        signal();
    });
    EXPECT_EQ(base::wait_in_slices(*done, {.slice = 1ms, .limit = 60s, .on_slice = [&] { ++slices; }}),
              base::WaitEnd::Signalled);
    handler.join();
    EXPECT_GT(slices.load(), 0);
}

TEST(WaitInSlices, GivesUpAfterTheLimitInWholeSeconds) {
    base::Completion never;
    SecondPerRead clock;
    int slices = 0;
    // Start reads 1 s; slice k reads 1 + k s: 120 whole seconds have passed at slice 120.
    EXPECT_EQ(base::wait_in_slices(never, {.slice = 0ms, .limit = 120s, .clock = &clock, .on_slice = [&] { ++slices; }}),
              base::WaitEnd::TimedOut);
    EXPECT_EQ(slices, 120);
}

TEST(WaitInSlices, AnEarlierSignalIsNotMissed) {
    base::Completion done;
    done.signal();
    done.signal();
    EXPECT_EQ(base::wait_in_slices(done, {.slice = 0ms, .limit = 0s}), base::WaitEnd::Signalled);
}

}  // namespace
