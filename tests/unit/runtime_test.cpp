/*
 * Exercises the task runtime: a worker pool of at least four threads, a blocking pool that grows
 * past the workers up to a cap and retires idle threads by an injected clock, and timers driven by
 * that clock. It also covers errors from joining thrown or dropped work, completions answered from
 * outside any worker, and shutdown. Gate holds jobs inside a worker or blocking thread so a test
 * can count how many run at once, then releases them all together. eventually polls on real time
 * for effects that the runtime's own threads produce after the manual clock moves.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"

namespace {

using namespace std::chrono_literals;
using runtime::JoinError;

// Generous: only a broken runtime waits this long.
constexpr auto kPatience = 20s;

// Polls the condition every millisecond on the real steady clock and gives up with false once
// kPatience has passed.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Counts the jobs inside it and holds them until opened; remembers the most inside at once.
class Gate {
public:
    // Waits inside until the gate opens; false when it stays shut.
    bool pass() {
        std::unique_lock lock(mutex_);
        ++inside_;
        most_ = std::max(most_, inside_);
        // Wakes any holds() caller so it can see the new count.
        changed_.notify_all();
        // Times out after kPatience, so a runtime that never lets the job through fails the test
        // instead of hanging it.
        const bool opened = changed_.wait_for(lock, kPatience, [&] { return open_; });
        // Leaves before returning, so inside() counts only jobs that are still waiting.
        --inside_;
        return opened;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until `count` jobs are inside at once.
    bool holds(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return inside_ >= count; });
    }
    int inside() {
        std::lock_guard lock(mutex_);
        return inside_;
    }
    int most() {
        std::lock_guard lock(mutex_);
        return most_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int inside_ = 0;
    // Peak of inside_ over the gate's life. Tests compare it with the pool size.
    int most_ = 0;
};

// In these cases the count is the hardware thread count raised to at least four, and zero hardware
// threads also gives four.
TEST(RuntimeWorkers, NeverFewerThanFour) {
    struct Case { unsigned hardware; size_t workers; };
    const Case cases[] = {{0, 4}, {1, 4}, {2, 4}, {4, 4}, {6, 6}, {16, 16}};
    for (const auto& c : cases) EXPECT_EQ(runtime::worker_count(c.hardware), c.workers) << c.hardware;
}

// All four tasks must be inside the gate at once, so four workers run in parallel even though only
// one hardware thread is reported.
TEST(RuntimeWorkers, FourTasksRunAtOnceOnOneCore) {
    runtime::Runtime rt({.hardware_threads = 1});
    ASSERT_EQ(rt.workers(), 4u);
    Gate gate;
    std::vector<runtime::JoinHandle<bool>> tasks;
    for (int i = 0; i < 4; ++i) tasks.push_back(rt.spawn([&] { return gate.pass(); }));
    EXPECT_TRUE(gate.holds(4));
    gate.open();
    for (auto& task : tasks) EXPECT_EQ(task.join(), true);
}

TEST(RuntimeWorkers, TasksBeyondThePoolWaitForAWorker) {
    runtime::Runtime rt({.hardware_threads = 1});
    Gate gate;
    std::vector<runtime::JoinHandle<bool>> tasks;
    for (int i = 0; i < 6; ++i) tasks.push_back(rt.spawn([&] { return gate.pass(); }));
    ASSERT_TRUE(gate.holds(4));
    std::this_thread::sleep_for(50ms);  // room for a fifth worker to show up, if there were one
    EXPECT_EQ(gate.inside(), 4);
    gate.open();
    for (auto& task : tasks) EXPECT_EQ(task.join(), true);
    // Six tasks completed, yet no more than four were ever inside at once.
    EXPECT_EQ(gate.most(), 4);
}

// Blocking jobs are not bounded by the four workers: twelve run at once on twelve threads. Idle
// threads retire once the manual clock passes the 10 s keep-alive.
TEST(RuntimeBlockingPool, GrowsBeyondTheWorkersAndRetiresAfterTheKeepAlive) {
    testing_media::ManualClock clock;
    runtime::Runtime rt({.hardware_threads = 1, .keep_alive = 10s, .clock = &clock, .clock_slice = 1ms});
    Gate gate;
    std::vector<runtime::JoinHandle<bool>> jobs;
    for (int i = 0; i < 12; ++i) jobs.push_back(rt.spawn_blocking([&] { return gate.pass(); }));
    EXPECT_TRUE(gate.holds(12));
    EXPECT_EQ(rt.blocking_threads(), 12u);
    gate.open();
    for (auto& job : jobs) EXPECT_EQ(job.join(), true);

    // Every thread idled at 0 or later, so none retires before 10 s on the clock.
    std::this_thread::sleep_for(20ms);
    clock.advance(9s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(rt.blocking_threads(), 12u);

    // At 29 s on the clock, every thread is past its keep-alive.
    clock.advance(20s);
    EXPECT_TRUE(eventually([&] { return rt.blocking_threads() == 0; }));
    // A retired pool starts again on demand.
    EXPECT_EQ(rt.spawn_blocking([] { return 8; }).join(), 8);
    EXPECT_EQ(rt.blocking_threads(), 1u);
}

// Jobs 0 and 1 wait in the gate, while jobs 2 to 4 would return at once if started. Only two
// having started while the gate is shut shows the rest are queued behind the cap of two.
TEST(RuntimeBlockingPool, JobsBeyondTheCapWait) {
    runtime::Runtime rt({.max_blocking_threads = 2});
    Gate gate;
    std::mutex mutex;
    std::vector<int> started;
    std::vector<runtime::JoinHandle<bool>> jobs;
    for (int i = 0; i < 5; ++i) {
        jobs.push_back(rt.spawn_blocking([&, i] {
            {
                std::lock_guard lock(mutex);
                started.push_back(i);
            }
            return i >= 2 || gate.pass();
        }));
    }
    ASSERT_TRUE(gate.holds(2));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rt.blocking_threads(), 2u);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(started.size(), 2u);
    }
    gate.open();
    for (auto& job : jobs) EXPECT_EQ(job.join(), true);
    EXPECT_EQ(gate.most(), 2);
}

// Both pools turn a thrown exception into a Panicked join error carrying its text. A thrown value
// that is not a std::exception gets a fixed text.
TEST(RuntimeJoinErrors, ThrownExceptionsBecomeTheirText) {
    runtime::Runtime rt;
    struct Case {
        const char* name;
        std::function<int()> work;
        std::string text;
    };
    const Case cases[] = {
        {"std::exception", [] () -> int { throw std::runtime_error("boom"); }, "task panicked: boom"},
        {"anything else", [] () -> int { throw 42; }, "task panicked: unknown exception"},
    };
    for (const auto& c : cases) {
        // Both spawns run and are joined while the initializer list is built, before the loop body
        // checks either outcome.
        for (auto outcome : {rt.spawn(c.work).join(), rt.spawn_blocking(c.work).join()}) {
            ASSERT_FALSE(outcome) << c.name;
            EXPECT_EQ(outcome.error().kind, JoinError::Kind::Panicked) << c.name;
            EXPECT_EQ(outcome.error().text, c.text) << c.name;
        }
    }
    // The workers survive what their tasks threw.
    EXPECT_EQ(rt.spawn([] { return 1; }).join(), 1);
}

// joined prefixes only join failures. A command's own failure keeps its text unprefixed, and a
// plain value is returned as is.
TEST(RuntimeJoinErrors, CommandsPrefixTheJoinFailureAndPassTheirOwnErrorsThrough) {
    runtime::Runtime rt;
    auto thrown = rt.spawn_blocking([]() -> base::Result<int> { throw std::runtime_error("disk gone"); }).join();
    EXPECT_EQ(runtime::joined("upload task: ", std::move(thrown)).error(), "upload task: task panicked: disk gone");

    auto failed = rt.spawn_blocking([]() -> base::Result<int> { return base::fail("PUT failed: 403"); }).join();
    EXPECT_EQ(runtime::joined("upload task: ", std::move(failed)).error(), "PUT failed: 403");

    auto value = rt.spawn_blocking([] { return std::string("done"); }).join();
    EXPECT_EQ(runtime::joined("upload task: ", std::move(value)), "done");
}

// Timers are set out of order, and one of the two at 20 ms is cancelled before any time passes.
TEST(RuntimeTimers, FireInDeadlineOrderOnTheInjectedClock) {
    testing_media::ManualClock clock;
    runtime::Runtime rt({.clock = &clock, .clock_slice = 1ms});
    std::mutex mutex;
    std::vector<int> fired;
    auto record = [&](int at) {
        return [&, at] {
            std::lock_guard lock(mutex);
            fired.push_back(at);
        };
    };
    auto count = [&] {
        std::lock_guard lock(mutex);
        return fired.size();
    };
    auto thirty = rt.after(30ms, record(30));
    auto ten = rt.after(10ms, record(10));
    auto cancelled = rt.after(20ms, record(-20));
    auto twenty = rt.after(20ms, record(20));
    // cancel returns true only the first time it stops a pending timer.
    EXPECT_TRUE(cancelled.cancel());
    EXPECT_FALSE(cancelled.cancel());

    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(count(), 0u);  // no time has passed on the clock
    // Each 10 ms step of the manual clock fires exactly one timer; the cancelled one never adds an
    // entry.
    for (auto step : {10ms, 10ms, 10ms}) {
        const auto before = count();
        clock.advance(step);
        EXPECT_TRUE(eventually([&] { return count() == before + 1; }));
    }
    EXPECT_FALSE(ten.cancel());  // it has fired
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(fired, (std::vector<int>{10, 20, 30}));
}

// One hardware thread gives four workers. Each of the 100 tasks creates a completion, stores its
// completer, registers a callback and returns. The pending completions hold no worker, so a
// further task still runs.
TEST(RuntimeCompletions, PendingCompletionsHoldNoWorker) {
    runtime::Runtime rt({.hardware_threads = 1});
    // Stands in for the dialogs: each keeps its callback's completer until the user answers.
    std::mutex mutex;
    std::vector<runtime::Completer<int>> open_dialogs;
    std::atomic<int> answered{0}, sum{0};
    std::vector<runtime::JoinHandle<void>> commands;
    for (int i = 0; i < 100; ++i) {
        commands.push_back(rt.spawn([&] {
            auto [done, answer] = runtime::make_completion<int>();
            {
                std::lock_guard lock(mutex);
                open_dialogs.push_back(done);
            }
            answer.on_done([&](runtime::Joined<int> value) {
                sum += value.value_or(-1000);
                ++answered;
            });
        }));
    }
    for (auto& command : commands) ASSERT_TRUE(command.join());  // every body returned at once
    EXPECT_EQ(rt.spawn([] { return 5; }).join(), 5);
    EXPECT_EQ(answered, 0);

    // Completing from a plain thread runs the callbacks. All 100 are counted right after that
    // thread joins, and the answers 0 to 99 sum to 4950.
    std::thread user([&] {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i < open_dialogs.size(); ++i) open_dialogs[i].complete(static_cast<int>(i));
    });
    user.join();
    EXPECT_EQ(answered, 100);
    EXPECT_EQ(sum, 99 * 100 / 2);
}

TEST(RuntimeCompletions, FirstAnswerWinsAndADroppedCompleterSaysSo) {
    auto [done, answer] = runtime::make_completion<std::string>();
    // A copy of a completer shares its completion. The first complete wins, and later calls return
    // false without changing the answer.
    auto copy = done;
    EXPECT_TRUE(copy.complete("a.png"));
    EXPECT_FALSE(done.complete("b.png"));
    EXPECT_EQ(answer.join(), "a.png");

    auto dropped = runtime::make_completion<std::string>();
    // Moves the handle out, then destroys the rest of the pair along with its completer. The
    // handle is then finished and fails with Dropped.
    auto handle = std::move(dropped.handle);
    { auto gone = std::move(dropped); }
    EXPECT_TRUE(handle.finished());
    const auto outcome = handle.join();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, JoinError::Kind::Dropped);
    EXPECT_EQ(outcome.error().text, "channel closed");
}

TEST(RuntimeShutdown, CancelsQueuedWorkAndWaitsForRunningWork) {
    testing_media::ManualClock clock;
    // One hardware thread and a blocking cap of one let four gated tasks fill the workers and one
    // gated job fill the blocking pool, so later work can only queue.
    runtime::Runtime rt({.hardware_threads = 1, .max_blocking_threads = 1, .clock = &clock, .clock_slice = 1ms});
    Gate tasks_gate, blocking_gate;
    std::vector<runtime::JoinHandle<bool>> running, queued;
    for (int i = 0; i < 4; ++i) running.push_back(rt.spawn([&] { return tasks_gate.pass(); }));
    ASSERT_TRUE(tasks_gate.holds(4));
    for (int i = 0; i < 3; ++i) queued.push_back(rt.spawn([] { return true; }));
    auto blocking_running = rt.spawn_blocking([&] { return blocking_gate.pass(); });
    ASSERT_TRUE(blocking_gate.holds(1));
    auto blocking_queued = rt.spawn_blocking([] { return true; });
    std::atomic<bool> timer_ran{false};
    rt.after(1s, [&] { timer_ran = true; });

    // shutdown runs on its own thread because it waits for the running tasks, which stay in their
    // gates until opened below.
    std::thread closer([&] { rt.shutdown(); });
    // The three tasks queued behind four busy workers are cancelled without running.
    for (auto& task : queued) {
        const auto outcome = task.join();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, JoinError::Kind::Cancelled);
        EXPECT_EQ(outcome.error().text, "task was cancelled");
    }
    tasks_gate.open();
    // The blocking job queued behind the cap of one also fails without running.
    EXPECT_FALSE(blocking_queued.join());
    blocking_gate.open();
    closer.join();
    // Moving the clock past the 1 s timer after shutdown must not fire it.
    clock.advance(2s);

    for (auto& task : running) EXPECT_EQ(task.join(), true);
    EXPECT_EQ(blocking_running.join(), true);
    EXPECT_FALSE(timer_ran);
    // Shutdown leaves no blocking thread, and a task spawned afterwards fails as cancelled.
    EXPECT_EQ(rt.blocking_threads(), 0u);
    const auto late = rt.spawn([] { return true; }).join();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text, "task was cancelled");
}

}  // namespace
