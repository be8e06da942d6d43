// The main-thread hand-off and window families on a real shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <future>
#include <optional>
#include <unistd.h>
#include <thread>

#include "base/process.h"
#include "support/headless_display.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"
#include "windows/main_thread.h"

namespace {

namespace shell = platform::shell;

// Gives "<no error>" for a success so an EXPECT_EQ against an expected error text prints a
// readable value either way; works for any type with a bool test and error().
template <class R>
std::string error_of(const R& result) {
    return result ? std::string("<no error>") : result.error();
}

// Sorted so the comparisons do not depend on the order app.windows() gives; the closing flag
// chooses windows on their way out or the live ones.
std::vector<std::string> labels(const shell::App& app, bool closing) {
    std::vector<std::string> out;
    for (auto& window : app.windows())
        if (window.closing == closing) out.push_back(window.label);
    std::ranges::sort(out);
    return out;
}

// Called from a setup, which runs on the main thread; the order vector shows the closure ran
// before the call returned.
TEST(MainThreadHandOff, RunsInlineOnTheMainThread) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    std::vector<std::string> order;
    base::Result<int> answer = 0;
    base::Result<int> closure_error = 0;
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        answer = windows::run_on_main_thread_sync(app, [&] {
            order.push_back("closure");
            return 7;
        });
        order.push_back("returned");
        // A closure answering a Result is not wrapped.
        closure_error = windows::run_on_main_thread_sync(app, []() -> base::Result<int> { return base::fail("show x: gone"); });
        app.exit(0);
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"closure", "returned"}));
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(closure_error, base::Result<int>(std::unexpected(std::string("show x: gone"))));
}

// Tasks posted from many threads must run in the order they were posted, and blocking hand-offs
// must run one at a time, each returning its own answer.
TEST(MainThreadHandOff, StepsFromEightThreadsRunOneAtATimeInPostingOrder) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    // 8 threads × 200 steps: tickets t * 200 + i run from 0 to 1599 with no two the same.
    constexpr int kThreads = 8;
    constexpr int kSteps = 200;
    // Held across both the push and the post, so posted records the order tasks entered the queue;
    // without it two threads could record in one order and post in the other.
    std::mutex ticket_mutex;
    std::vector<int> posted;    // ticket order, taken under the mutex together with the post
    std::vector<int> ran;       // main thread only
    // Counts closures currently running; inside++ returns the old count, so a non-zero value means
    // two ran at once.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> sync_ok{0};
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        // The setup must return for the loop to turn, so the workers run from a detached thread
        // that holds its own copy of app and exits only after every worker has joined.
        std::thread([&, app] {
            std::vector<std::thread> workers;
            for (int t = 0; t < kThreads; ++t)
                workers.emplace_back([&, app, t] {
                    for (int i = 0; i < kSteps; ++i) {
                        std::lock_guard lock(ticket_mutex);
                        const int ticket = t * kSteps + i;
                        posted.push_back(ticket);
                        (void)app.post([&, ticket] { ran.push_back(ticket); });
                    }
                    // Blocking hand-offs from every thread at once: each gets its own answer.
                    for (int i = 0; i < 20; ++i) {
                        // Each closure answers t * 1000 + i, for example 3005 for thread 3 call 5,
                        // so an answer handed to the wrong caller fails the check.
                        auto got = windows::run_on_main_thread_sync(app, [&, t, i] {
                            if (inside++ != 0) overlapped = true;
                            // The pause widens the time a second closure would have to start
                            // inside this one and be caught.
                            std::this_thread::sleep_for(std::chrono::microseconds(50));
                            --inside;
                            return t * 1000 + i;
                        });
                        if (got && *got == t * 1000 + i) ++sync_ok;
                    }
                });
            for (auto& w : workers) w.join();
            app.exit(0);
        }).detach();
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    // Equal vectors mean the main thread ran all 1600 tasks in the order they were queued.
    EXPECT_EQ(ran, posted);
    // 8 threads × 20 calls = 160 hand-offs, each with its own answer.
    EXPECT_EQ(sync_ok, kThreads * 20);
    EXPECT_FALSE(overlapped);
}

// Two failure texts: a task queued when the loop ends, and a hand-off asked for after the run.
TEST(MainThreadHandOff, AClosedLoopAndADroppedTaskAnswerTheirTexts) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    std::atomic<bool> ran{false};
    base::Result<int> dropped = 0;
    // Outlives the setup and is joined only after the run, so its result is read once it has
    // surely returned.
    std::thread worker;
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        // The loop is not turning during setup: the worker's task stays queued until the exit
        // (inline on the main thread) ends the loop and drops it unrun.
        worker = std::thread([&, app] {
            dropped = windows::run_on_main_thread_sync(app, [&] {
                ran = true;
                return 1;
            });
        });
        while (app.queued_tasks() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Reached only once the worker's task is queued, so the exit drops a task that was really
        // waiting.
        app.exit(0);
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    worker.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(error_of(dropped), "main thread dropped sender: receiving on a closed channel");

    // The harness's app is still there after the run, but its loop is closed: the closure must not
    // run and the answer is a different text.
    auto after = windows::run_on_main_thread_sync(*harness.app, [&] {
        ran = true;
        return 1;
    });
    EXPECT_EQ(error_of(after), "run_on_main_thread: event loop closed");
    // close_region_selection answers through the same hand-off, so it gives the same text.
    EXPECT_EQ(error_of(windows::close_region_selection(*harness.app)), "run_on_main_thread: event loop closed");
    EXPECT_FALSE(ran);
}

// A handle another thread holds (as a test's scenario thread holds one) may outlive the run and the
// harness: that thread then drops the last reference to the application, and WebKit's objects must
// not go with it there (WebKit aborts off its main thread).
TEST(MainThreadHandOff, AHandleHeldElsewhereMayOutliveTheRun) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    // Set only after the harness's scope ends, so the holder drops its reference with the harness
    // already gone.
    std::promise<void> harness_gone;
    std::thread holder;
    {
        testing_shell::ShellHarness harness;
        // A window whose page loaded: the web context has a web process to let go of.
        harness.page("/index.html", testing_shell::script_page("await ipc.invoke('loaded');"));
        harness.commands["loaded"] = [](shell::App& app, shell::Invocation& call) {
            call.resolver.json(nullptr);
            app.exit(0);
        };
        harness.setups.push_back([&](shell::App& app) -> base::Status {
            // The App is held in an optional so reset can drop this thread's reference at that
            // exact point; mutable lets the lambda change its own copy.
            holder = std::thread([held = std::optional<shell::App>(app), gone = harness_gone.get_future()]() mutable {
                gone.wait();
                held.reset();
            });
            // A window is made so the page loads and the web context has a web process to release
            // later.
            auto window = app.create_window({.label = "main"});
            if (!window) return base::fail(window.error());
            return {};
        });
        // The run ends when the page invokes "loaded", whose command answers and then exits with
        // 0.
        EXPECT_EQ(harness.run(), 0);
    }
    harness_gone.set_value();
    // The test passes when the holder's late release on its own thread does not abort the process.
    holder.join();
}

TEST(MainThreadHandOff, CloseAFamilyAndRebuildItUnderTheSameLabelsInOneStep) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    harness.page("/index.html", "<!doctype html><p>overlay</p>");
    std::vector<std::string> closing_in_step, live_in_step, final_labels;
    std::map<std::string, shell::WindowId> first_ids, second_ids;
    base::Status no_overlay;
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        // "region-overlayx" begins with the same text but, as the expected lists show, is kept,
        // while "region-overlay" and the -1 and -2 labels close.
        for (auto label : {"region-overlay", "region-overlay-1", "region-overlay-2", "region-overlayx", "main"})
            first_ids[label] = *app.create_window({.label = label, .visible = false});
        std::thread([&, app] {
            // Closing and rebuilding run in one main-thread step, so the old windows are still
            // listed as closing while new windows under the same labels are already live.
            auto rebuilt = windows::run_on_main_thread_sync(app, [&, app]() -> base::Status {
                windows::close_windows_with_label_prefix(app, "region-overlay");
                closing_in_step = labels(app, true);
                for (auto label : {"region-overlay-1", "region-overlay-2"}) {
                    auto made = app.create_window({.label = label, .visible = false});
                    if (!made) return base::fail(made.error());
                    second_ids[label] = *made;
                }
                live_in_step = labels(app, false);
                return {};
            });
            EXPECT_TRUE(rebuilt) << error_of(rebuilt);
            (void)windows::run_on_main_thread_sync(app, [&, app] { final_labels = labels(app, false); });
            // Called with no monitor selection open, it still answers success.
            no_overlay = windows::close_monitor_selection(app);
            app.exit(0);
        }).detach();
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    EXPECT_EQ(closing_in_step, (std::vector<std::string>{"region-overlay", "region-overlay-1", "region-overlay-2"}));
    EXPECT_EQ(live_in_step, (std::vector<std::string>{"main", "region-overlay-1", "region-overlay-2", "region-overlayx"}));
    EXPECT_EQ(final_labels, live_in_step);
    // The rebuilt window has a new id though its label is the same.
    EXPECT_NE(first_ids["region-overlay-1"], second_ids["region-overlay-1"]);
    EXPECT_TRUE(no_overlay);
}

TEST(MainThreadHandOff, RequestsForAClosedWindowDoNothing) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    harness.page("/index.html", "<!doctype html>");
    // Starts true so only the main thread's read can make it false.
    bool visible_after = true;
    harness.setups.push_back([&](shell::App& app) -> base::Status {
        // The old window is asked to close and a new one takes its label before the thread sends a
        // Show to the old id.
        auto old_id = *app.create_window({.label = "hud", .visible = false});
        (void)app.request(old_id, shell::Close{});
        auto new_id = *app.create_window({.label = "hud", .visible = false});
        std::thread([&, app, old_id, new_id] {
            // A request meant for the closed window must not reach its successor under the same label.
            (void)app.request(old_id, shell::Show{});
            (void)windows::run_on_main_thread_sync(app, [&, app, new_id] { visible_after = *app.is_visible(new_id); });
            app.exit(0);
        }).detach();
        return {};
    });
    ASSERT_EQ(harness.run(), 0);
    EXPECT_FALSE(visible_after);
}

}  // namespace

namespace {

TEST(ShellRunEvents, ReadyThenExitRequestsThatMayBePrevented) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    harness.page("/index.html", "<!doctype html>");
    std::vector<std::string> seen;
    // Counts exit requests without a code; only the first two are prevented.
    int prevented = 0;
    harness.run_handlers.push_back([&](shell::App& app, shell::RunEvent& event) {
        if (std::holds_alternative<shell::Ready>(event)) {
            seen.push_back("ready");
            // The last window closing asks to exit without a code; SIGTERM likewise; both prevented.
            auto id = app.create_window({.label = "only", .visible = false});
            (void)app.request(*id, shell::Close{});
            // SIGTERM after 300 ms, then exit(3) 300 ms later, from a thread so the handler
            // returns and the loop keeps turning.
            std::thread([app] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::kill(::getpid(), SIGTERM);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                app.exit(3);
            }).detach();
        } else if (auto* exit = std::get_if<shell::ExitRequested>(&event)) {
            // A request without a code shows as "exit", one with a code as "exit 3".
            seen.push_back(exit->code ? "exit " + std::to_string(*exit->code) : "exit");
            // The last window closing and the SIGTERM both ask without a code and are prevented;
            // exit(3) carries a code, is not prevented, and ends the run with 3.
            if (!exit->code && ++prevented <= 2) exit->prevent();
        }
    });
    EXPECT_EQ(harness.run(), 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"ready", "exit", "exit", "exit 3"}));
}

}  // namespace

namespace {

TEST(ShellRunEvents, ASecondLaunchReachesTheFirstWithItsCommandLine) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_shell::ShellHarness harness;
    // The process id in the id keeps parallel test runs from reaching each other's first instance.
    harness.application_id = "com.tarnwick.mivor.secondlaunch" + std::to_string(::getpid());
    harness.unique = true;
    std::vector<std::string> seen;
    std::vector<int> launch_status;
    harness.run_handlers.push_back([&](shell::App& app, shell::RunEvent& event) {
        if (std::holds_alternative<shell::Ready>(event)) {
            seen.push_back("ready");
            // Starts the program twice as a second launch with this id; each must reach this
            // instance and exit, and only then does the test end the run.
            std::thread([&, app, id = harness.application_id] {
                const std::string program = std::string(MIVOR_BUILD_DIR) + "/shell-window";
                for (auto args : {std::vector<std::string>{"--second-launch", id},
                                  std::vector<std::string>{"--second-launch", id, "mivor://open/abc?x=1"}}) {
                    // A launch that fails to run or ends without an exit code is recorded as -1,
                    // which fails the status check.
                    auto ran = base::run({.program = program, .args = args, .timeout = std::chrono::seconds(20)});
                    launch_status.push_back(ran ? ran->exit_code().value_or(-1) : -1);
                }
                app.exit(0);
            }).detach();
        } else if (auto* launch = std::get_if<shell::SecondLaunch>(&event)) {
            // The launch's own command line, program path first, as it was given.
            std::string line = "launch";
            // Starts at 1 to skip the program path, so the first launch, with no further argument,
            // shows as "launch" alone.
            for (std::size_t i = 1; i < launch->arguments.size(); ++i) line += " " + launch->arguments[i];
            // The markers show only when the argument list or the working folder came empty, so
            // the expected list proves both arrived.
            seen.push_back(line + (launch->arguments.empty() ? " <no program path>" : "") +
                           (launch->working_directory.empty() ? " <no folder>" : ""));
        } else if (std::holds_alternative<shell::Reopen>(event) || std::holds_alternative<shell::Opened>(event)) {
            // A Reopen or Opened event would add a line and fail the expected list: a second
            // launch must arrive as SecondLaunch only.
            seen.push_back("reopen or opened");
        }
    });
    ASSERT_EQ(harness.run(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"ready", "launch", "launch mivor://open/abc?x=1"}));
    EXPECT_EQ(launch_status, (std::vector<int>{0, 0}));
}

TEST(ShellRunEvents, RestartStartsTheProgramAgainWithItsCommandLine) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    auto ran = base::run({.program = std::string(MIVOR_BUILD_DIR) + "/shell-window",
                          .args = {"--restart-once"},
                          .timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(ran);
    EXPECT_TRUE(ran->success()) << ran->status_text() << ran->stderr_bytes;
    // Two lines on standard output mean the program started a second time and both runs wrote.
    EXPECT_EQ(ran->stdout_bytes, "started 1\nstarted 2\n");
}

// An update replaces the program's file while it runs: a restart must start the new file, never
// the deleted image the process still runs from.
TEST(ShellRunEvents, RestartAfterTheFileWasReplacedStartsTheNewFile) {
    ASSERT_EQ(testing_x11::outside_headless_session(), "");
    testing_media::TempDir dir;
    const auto program = dir.path() / "shell-window";
    // The program is copied into a temporary folder so the replaced file is this copy and never
    // the build's own.
    std::filesystem::copy_file(std::string(MIVOR_BUILD_DIR) + "/shell-window", program);
    auto ran = base::run({.program = program.string(), .args = {"--restart-once-replaced"},
                          .timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(ran);
    EXPECT_TRUE(ran->success()) << ran->status_text() << ran->stderr_bytes;
    // Both starts report they ran from their file; the second must come from the replacement on
    // disk.
    EXPECT_EQ(ran->stdout_bytes, "started 1 from its file\nstarted 2 from its file\n");
}

}  // namespace
