/*
 * Chains a logging hook ahead of the previous panic hook, then panics, and expects exit code 101
 * with both outputs on stderr.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "base/panic.h"

namespace {

TEST(PanicDeathTest, RunsTheHookChainAndExits101) {
    EXPECT_EXIT(
        {
            auto previous = base::take_panic_hook();
            base::set_panic_hook([previous](const base::PanicInfo& info) {
                std::fprintf(stderr, "logged: %s line %u\n", info.message.c_str(), info.location.line());
                // The previous hook prints the "thread panicked at" line that the regex expects
                // after the logged one.
                previous(info);
            });
            base::panic("unable to create thread with 8MiB stack");
        },
        ::testing::ExitedWithCode(101),
        "logged: unable to create thread with 8MiB stack line [0-9]+\nthread panicked at .*panic_test.cpp");
}

}  // namespace
