// Work run as one task: its answer passes through, and what it throws becomes the task's
// failure instead of crossing into the caller.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "base/result.h"
#include "base/task.h"

namespace {

// The body compares the thread it runs on with the caller's id taken beforehand, so a true answer
// shows that run_task ran it on another thread and passed its value back. A body that returns a
// failure has that failure's text passed through unchanged, with no task name in front.
TEST(Task, AnswersTheBodysResultFromAThreadOfItsOwn) {
    const auto caller = std::this_thread::get_id();
    auto answer = base::run_task("stop recording task", [&]() -> base::Result<bool> {
        return std::this_thread::get_id() != caller;
    });
    // ASSERT stops the test before the answer is dereferenced if it holds an error instead of a
    // value.
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
    auto failed = base::run_task("stop recording task", []() -> base::Status { return base::fail("Not recording"); });
    EXPECT_EQ(failed.error(), "Not recording");
}

// Each body throws instead of returning. The answer's text is the task name, then "task panicked:
// ", then what() for a std::runtime_error, or "unknown exception" for anything else, such as the
// int 7.
TEST(Task, AThrowingBodyIsAnsweredAsAPanickedTask) {
    struct Case {
        std::function<base::Result<std::string>()> body;
        std::string error;
    };
    const Case cases[] = {
        {[]() -> base::Result<std::string> { throw std::runtime_error("boom"); },
         "recording recovery task: task panicked: boom"},
        {[]() -> base::Result<std::string> { throw 7; }, "recording recovery task: task panicked: unknown exception"},
    };
    for (const auto& c : cases) {
        auto answer = base::run_task("recording recovery task", c.body);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), c.error);
    }
}

}  // namespace
