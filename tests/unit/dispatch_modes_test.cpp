// How the dispatch runs a row: sync bodies inline before it returns, async ones on a worker,
// blocking ones on the blocking pool, hand-off ones on the main thread's queue; every call taken
// is answered exactly once, also when a body throws or the main thread is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/json/parse.h"
#include "dispatch/dispatcher.h"
#include "dispatch/row.h"
#include "runtime/runtime.h"
#include "support/dispatch_fixture.h"
#include "windows/main_thread.h"

namespace {

using base::json::Object;
using base::json::Value;
using testing_dispatch::Answered;
using testing_dispatch::describe;
namespace shell = platform::shell;
using dispatch::AnswerKind;
using dispatch::Mode;

struct SpyRows {
    std::atomic<int> bodies{0};
    std::thread::id body_thread;
    std::vector<dispatch::Row> rows;

    explicit SpyRows(std::string_view thrown = "") {
        for (auto [name, mode] : {std::pair{"sync_spy_command", Mode::Sync}, {"async_spy_command", Mode::Async},
                                  {"blocking_spy_command", Mode::Blocking}, {"handoff_spy_command", Mode::MainThread}}) {
            rows.push_back(dispatch::row<AnswerKind::Json>(
                name, mode, "spy task: ",
                [this, thrown = std::string(thrown)](uint32_t n) -> base::Result<uint32_t> {
                    body_thread = std::this_thread::get_id();
                    ++bodies;
                    if (!thrown.empty()) throw std::runtime_error(thrown);
                    if (n == 0) return base::fail("zero is refused");
                    return n * 2;
                },
                dispatch::arg::U32{"n"}));
        }
        rows.push_back(dispatch::deferred_row<AnswerKind::Json, base::Result<uint32_t>>(
            "deferred_spy_command",
            [this](uint32_t n, std::function<void(base::Result<uint32_t>)> done) {
                body_thread = std::this_thread::get_id();
                ++bodies;
                std::lock_guard lock(pending_mutex);
                pending = [done, n] { done(n * 3); };
            },
            dispatch::arg::U32{"n"}));
    }
    std::mutex pending_mutex;
    std::function<void()> pending;  // a deferred body's answer, given when the test says
    const dispatch::Row* find(std::string_view name) const {
        for (const auto& r : rows)
            if (r.name == name) return &r;
        return nullptr;
    }
};

struct Fixture {
    runtime::Runtime rt;
    std::shared_ptr<testing_dispatch::TestHost> host = std::make_shared<testing_dispatch::TestHost>();
    SpyRows spies;
    dispatch::Dispatcher dispatcher;

    explicit Fixture(std::string_view thrown = "")
        : spies(thrown), dispatcher(rt, host, [this](std::string_view name) { return spies.find(name); }) {}

    std::shared_ptr<Answered> call(const std::string& name, Value payload) {
        auto answered = std::make_shared<Answered>();
        auto invocation = testing_dispatch::invocation(name, std::move(payload), answered);
        EXPECT_TRUE(dispatcher(invocation)) << name;
        return answered;
    }
};

TEST(DispatchModes, SyncAnswersOnTheCallingThreadBeforeReturning) {
    Fixture f;
    auto answered = f.call("sync_spy_command", Object{{"n", 21}});
    ASSERT_TRUE(answered->done());
    EXPECT_EQ(describe(*answered->answer), "json:42");
    EXPECT_EQ(answered->thread, std::this_thread::get_id());
    EXPECT_EQ(f.spies.body_thread, std::this_thread::get_id());
}

TEST(DispatchModes, AsyncAndBlockingAnswerFromAnotherThread) {
    for (const char* name : {"async_spy_command", "blocking_spy_command"}) {
        Fixture f;
        auto answered = f.call(name, Object{{"n", 5}});
        EXPECT_EQ(describe(answered->wait()), "json:10") << name;
        EXPECT_NE(answered->thread, std::this_thread::get_id()) << name;
        EXPECT_NE(f.spies.body_thread, std::this_thread::get_id()) << name;
        EXPECT_EQ(answered->count, 1);
    }
}

TEST(DispatchModes, HandOffBodiesRunOnTheMainThreadQueue) {
    Fixture f;
    auto answered = f.call("handoff_spy_command", Object{{"n", 4}});
    // The task on a worker read the arguments and posted the body; nothing runs until this
    // thread, standing in for the main thread, drains its queue.
    ASSERT_TRUE(f.host->run_posted());
    EXPECT_EQ(describe(answered->wait()), "json:8");
    EXPECT_EQ(f.spies.body_thread, std::this_thread::get_id());
}

TEST(DispatchModes, DeferredBodiesStartOnTheMainThreadAndAnswerLaterFromAnyThread) {
    Fixture f;
    auto answered = f.call("deferred_spy_command", Object{{"n", 4}});
    ASSERT_TRUE(f.host->run_posted());
    EXPECT_EQ(f.spies.body_thread, std::this_thread::get_id());
    // Started, not answered: nothing waits for the user meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answered->count, 0);
    std::thread([&] { f.spies.pending(); }).join();
    EXPECT_EQ(describe(answered->wait()), "json:12");
    EXPECT_EQ(answered->count, 1);

    Fixture bad;
    EXPECT_EQ(describe(bad.call("deferred_spy_command", Object{{"n", "4"}})->wait()).rfind("error:invalid args `n`", 0), 0u);
    EXPECT_EQ(bad.spies.bodies, 0);
    Fixture closed;
    closed.host->close();
    EXPECT_EQ(describe(closed.call("deferred_spy_command", Object{{"n", 4}})->wait()),
              "error:run_on_main_thread: event loop closed");
}

TEST(DispatchModes, AHandOffTheLoopNeverRunsStillAnswers) {
    Fixture refused;
    refused.host->close();
    EXPECT_EQ(describe(refused.call("handoff_spy_command", Object{{"n", 4}})->wait()),
              "error:run_on_main_thread: event loop closed");

    Fixture dropped;
    auto answered = dropped.call("handoff_spy_command", Object{{"n", 4}});
    // Once the task has posted the body, the loop ends with it still queued.
    for (int i = 0; i < 1000 && dropped.host->queued() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    dropped.host->close();
    EXPECT_EQ(describe(answered->wait()), "error:" + std::string(windows::kDroppedSender));
    EXPECT_EQ(dropped.spies.bodies, 0);
}

TEST(DispatchModes, AnArgumentFailureEndsTheCallBeforeTheBodyInEveryMode) {
    for (const char* name : {"sync_spy_command", "async_spy_command", "blocking_spy_command", "handoff_spy_command"}) {
        Fixture f;
        auto answered = f.call(name, Object{{"n", -1}});
        EXPECT_EQ(describe(answered->wait()), "error:invalid args `n` for command `" + std::string(name) +
                                                  "`: invalid value: integer `-1`, expected u32");
        EXPECT_EQ(f.spies.bodies, 0) << name;
        EXPECT_EQ(f.host->run_posted(std::chrono::milliseconds(0)), false) << name;
    }
}

TEST(DispatchModes, BodyFailuresAndThrowsAreAnsweredOnce) {
    Fixture failing;
    EXPECT_EQ(describe(failing.call("blocking_spy_command", Object{{"n", 0}})->wait()), "error:zero is refused");

    Fixture throwing("out of cheese");
    for (const char* name : {"sync_spy_command", "async_spy_command", "blocking_spy_command"}) {
        auto answered = throwing.call(name, Object{{"n", 1}});
        EXPECT_EQ(describe(answered->wait()), "error:spy task: task panicked: out of cheese") << name;
        EXPECT_EQ(answered->count, 1);
    }
}

TEST(DispatchModes, UnknownNamesAreLeftUntouchedForTheShell) {
    Fixture f;
    auto answered = std::make_shared<Answered>();
    auto invocation = testing_dispatch::invocation("no_such_spy_command", Object{}, answered);
    EXPECT_FALSE(f.dispatcher(invocation));
    EXPECT_FALSE(invocation.resolver.resolved());
    EXPECT_EQ(invocation.command, "no_such_spy_command");
    EXPECT_FALSE(answered->done());
}

}  // namespace
