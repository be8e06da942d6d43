// The recording indicator with an injected tick, the quit flow with scripted dialogs and stops,
// the start-up smoke receipt, and the two icons.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/json/write.h"
#include "support/recorder_fixtures.h"
#include "tray/icons.h"
#include "tray/indicator.h"
#include "tray/quit_flow.h"
#include "tray/startup_smoke.h"

namespace {

using namespace std::chrono_literals;
using namespace tray;
using Entry = telemetry::RecordingClient::Entry;
using telemetry::Level;

// A sleeper whose sleeps end only at the test's ticks. A tick waits until `n` blinks sleep in the
// current round, then wakes them all; each sleeps again in the next round.
class TickSleeper final : public base::Sleeper {
public:
    // The duration is ignored, so a sleep ends only when tick advances round_ past the round it
    // saw on entry; notify_all before waiting lets a pending wait_for_sleepers see the new
    // sleeper.
    void sleep(std::chrono::nanoseconds) override {
        std::unique_lock lock(mutex_);
        const uint64_t round = round_;
        ++sleeping_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return round_ > round; });
    }
    // Advancing round_ wakes every sleeper of the current round, and zeroing sleeping_ makes the
    // next wait count only blinks that have gone back to sleep; for example, tick(2) first waits
    // until two blinks are asleep.
    void tick(int n = 1) {
        wait_for_sleepers(n);
        std::lock_guard lock(mutex_);
        ++round_;
        sleeping_ = 0;
        changed_.notify_all();
    }
    // The 10s bound turns a blink that never sleeps into a test failure instead of a hang;
    // ASSERT_TRUE only returns from this helper, so a caller such as tick still advances the
    // round.
    void wait_for_sleepers(int n) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return sleeping_ >= n; }));
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Generation of sleeps; a sleeper compares against the value it read on entry, so a wakeup
    // meant for an earlier round cannot release it.
    uint64_t round_ = 0;
    // Count of sleepers in the current round only, reset by every tick.
    int sleeping_ = 0;
};

// Bundles a tray state with services that record each icon and refresh under a mutex, because the
// blink thread writes them while the test thread reads them.
struct Indicator {
    std::shared_ptr<TrayState> state = std::make_shared<TrayState>();
    TickSleeper sleeper;
    std::mutex mutex;
    std::vector<std::string> icons;
    int refreshes = 0;
    IndicatorServices services() {
        IndicatorServices s;
        // Each icon kind is recorded as "idle" or "rec", and the call always reports success.
        s.set_icon = [this](IconKind k) {
            std::lock_guard lock(mutex);
            icons.push_back(k == IconKind::Idle ? "idle" : "rec");
            return true;
        };
        s.refresh = [this] {
            std::lock_guard lock(mutex);
            ++refreshes;
        };
        // Runs the task at once on the calling thread; the main_thread mutex only keeps two tasks
        // from running together.
        s.on_main_thread = [this](std::function<void()> task) {
            std::lock_guard lock(main_thread);  // one task at a time, as on the main thread
            task();
        };
        s.sleeper = &sleeper;
        return s;
    }
    // Returns a copy taken under the lock, so a comparison never races a blink that is still
    // appending.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return icons;
    }
    std::mutex main_thread;
};

TEST(RecordingIndicator, BlinksRefreshesEverySeventhTickAndStopsOnTheIdleIcon) {
    Indicator ind;
    set_recording_kind(ind.state, ind.services(), "Screen");
    EXPECT_EQ(ind.state->snapshot().recording_kind, "Screen");
    EXPECT_GT(ind.state->snapshot().recording_started_ms, 0u);
    // After the start's "rec", each of the seven ticks flips the icon once, giving eight entries
    // in all.
    for (int i = 0; i < 7; ++i) ind.sleeper.tick();
    // Waiting for the blink to sleep again ensures the seventh tick's icon and refresh are
    // recorded before they are read.
    ind.sleeper.wait_for_sleepers(1);
    EXPECT_EQ(ind.seen(), (std::vector<std::string>{"rec", "idle", "rec", "idle", "rec", "idle", "rec", "idle"}));
    EXPECT_EQ(ind.refreshes, 2);  // the start's, then tick 7's

    set_recording_kind(ind.state, ind.services(), std::nullopt);
    ind.sleeper.tick();  // the old blink wakes, sees the new generation and ends without an icon
    // No sleeper is left to wait on, so a fixed pause gives the ended blink and the stop's idle
    // icon time to land.
    std::this_thread::sleep_for(100ms);
    auto icons = ind.seen();
    EXPECT_EQ(icons.back(), "idle");
    // Nine icons: the eight from the blink plus the single idle icon set by the stop.
    EXPECT_EQ(icons.size(), 9u);
    EXPECT_EQ(ind.state->snapshot().recording_kind, std::nullopt);
}

TEST(RecordingIndicator, ASecondStartEndsTheFirstBlinkAndKeepsTheUploadFlag) {
    Indicator ind;
    // The upload flag is set before any start, to show that a later start does not clear it.
    ind.state->update([](TrayStateInner& s) { s.uploading = true; });
    set_recording_kind(ind.state, ind.services(), "Screen");
    set_recording_kind(ind.state, ind.services(), "Window");
    ind.sleeper.tick(2);  // both blinks wake once: the first ends, the second shows the idle icon
    ind.sleeper.wait_for_sleepers(1);
    // Both starts set the recording icon; exactly one blink went on to the idle icon.
    EXPECT_EQ(ind.seen(), (std::vector<std::string>{"rec", "rec", "idle"}));
    EXPECT_TRUE(ind.state->snapshot().uploading);
    // Stopping and ticking once more ends the remaining blink, so it is not left waiting on a
    // sleeper that is destroyed with ind.
    set_recording_kind(ind.state, ind.services(), std::nullopt);
    ind.sleeper.tick();
    std::this_thread::sleep_for(50ms);
}

// --- quit flow ---

struct Quit {
    // Captures telemetry messages, so the tests can check what the finaliser reported.
    testing_recorder::BoundTelemetry telemetry;
    // Atomic because the finaliser may read these flags on a thread other than the test's.
    std::atomic<bool> video{false}, audio{false};
    std::mutex mutex;
    std::vector<int> exits;
    std::vector<std::string> dialogs, events;
    std::function<void(const std::string&)> answer;
    // Succeeds at once by default; individual tests replace it with a slow or failing stop.
    std::function<base::Status()> stop = [] { return base::Status{}; };
    std::shared_ptr<QuitFlow> flow;
    std::shared_ptr<TrayState> state = std::make_shared<TrayState>();

    explicit Quit(std::chrono::milliseconds wait = 2000ms) {
        QuitServices s;
        s.video_recording = [this] { return video.load(); };
        s.audio_recording = [this] { return audio.load(); };
        // Records the status under the mutex, because exit may be called from the finaliser thread
        // while exited polls.
        s.exit = [this](int status) {
            std::lock_guard lock(mutex);
            exits.push_back(status);
        };
        // Joins the title, message and first three buttons into one string and keeps the answer
        // callback, so a test can reply later; it indexes three buttons and assumes all are given.
        s.show_dialog = [this](const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                               std::function<void(const std::string&)> a) {
            dialogs.push_back(title + "|" + message + "|" + buttons[0] + "," + buttons[1] + "," + buttons[2]);
            answer = std::move(a);
        };
        s.emit = [this](std::string_view event) -> base::Status {
            events.push_back(std::string(event));
            return {};
        };
        s.stop_video = [this] { return stop(); };
        // Fails with a message if called; every quit test expects only the video stop to run.
        s.stop_audio = [this] { return base::Status(base::fail("audio stop should not run")); };
        // The deadline the finaliser allows the stop before it exits anyway.
        s.finalize_wait = wait;
        flow = std::make_shared<QuitFlow>(s);
    }
    // Polls every 5ms until an exit is recorded or the deadline passes, then returns whatever was
    // recorded, possibly nothing.
    std::vector<int> exited(std::chrono::milliseconds within) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex);
                if (!exits.empty()) return exits;
            }
            std::this_thread::sleep_for(5ms);
        }
        std::lock_guard lock(mutex);
        return exits;
    }
};

TEST(QuitFlow, NothingToLoseExitsAtOnce) {
    Quit q;
    // Nothing is recording or uploading, so the exit happens synchronously with status 0 and exits
    // can be read directly.
    EXPECT_TRUE(q.flow->request_quit(q.state));
    EXPECT_EQ(q.exits, std::vector<int>{0});
    EXPECT_TRUE(q.dialogs.empty());
}

TEST(QuitFlow, RecordingAsksOnceAndStopAndSaveEmitsOnce) {
    Quit q;
    q.audio = true;
    q.flow->request_quit(q.state);
    q.flow->request_quit(q.state);  // the dialog is open: no second one
    ASSERT_EQ(q.dialogs.size(), 1u);
    EXPECT_EQ(q.dialogs[0], "Quit Mivor|A recording is in progress. Stop and save it before quitting?|Stop and Save,Quit Anyway,Cancel");
    q.audio = false;  // ended meanwhile: the flag was taken when the dialog opened
    q.answer("Stop and Save");
    // Stop and Save emits the event without exiting; quitting is left to whatever handles that
    // event.
    EXPECT_EQ(q.events, std::vector<std::string>{"mivor:quit-stop-and-save"});
    EXPECT_TRUE(q.exits.empty());
}

TEST(QuitFlow, UploadOnlyStopAndSaveDoesNothingAndQuitAnywayExits) {
    Quit q;
    q.state->update([](TrayStateInner& s) { s.uploading = true; });
    q.flow->request_quit(q.state);
    ASSERT_EQ(q.dialogs.size(), 1u);
    EXPECT_NE(q.dialogs[0].find("An upload is in progress. Keep Mivor open until it finishes?"), std::string::npos);
    // With only an upload there is nothing to stop, so this answer emits no event.
    q.answer("Stop and Save");
    EXPECT_TRUE(q.events.empty());
    // The previous answer closed the dialog, so this request opens a new one.
    q.flow->request_quit(q.state);
    q.answer("Quit Anyway");
    // The exit after Quit Anyway comes from another thread, hence the polling.
    EXPECT_EQ(q.exited(2s), std::vector<int>{0});
    EXPECT_EQ(q.telemetry.client().messages(),
              (std::vector<Entry>{{"quit_anyway_finalize", Level::Info, "recording finalized before forced quit"}}));
}

TEST(QuitFlow, QuitAnywayStopsTheScreenRecordingWithinTheDeadline) {
    // A 150ms deadline against a 600ms stop forces the timeout path.
    Quit slow(150ms);
    slow.video = true;
    slow.audio = true;
    slow.stop = [] {
        std::this_thread::sleep_for(600ms);
        return base::Status{};
    };
    slow.flow->request_quit(slow.state);
    slow.answer("Quit Anyway");
    slow.flow->finalize_and_exit();  // a second finaliser is not started
    EXPECT_EQ(slow.exited(2s), std::vector<int>{0});
    // A timeout is logged as an error rather than the info message of a finished finalise.
    EXPECT_EQ(slow.telemetry.client().messages(),
              (std::vector<Entry>{{"quit_anyway_finalize_timeout", Level::Error,
                                   "recording finalization did not finish within 0s; output may be truncated"}}));
    std::this_thread::sleep_for(700ms);  // the abandoned stop ends before its services go
    // The late-finishing stop adds no second exit.
    EXPECT_EQ(slow.exits.size(), 1u);
}

TEST(QuitFlow, AFailedStopIsReportedAndTheProgramStillExits) {
    Quit q;
    q.video = true;
    // The stop's error text is carried into the warning message.
    q.stop = [] { return base::Status(base::fail("Not recording")); };
    q.flow->request_quit(q.state);
    q.answer("Quit Anyway");
    EXPECT_EQ(q.exited(2s), std::vector<int>{0});
    EXPECT_EQ(q.telemetry.client().messages(),
              (std::vector<Entry>{{"quit_anyway_finalize", Level::Warning,
                                   "recording finalize failed before forced quit: Not recording"}}));
    Quit cancelled;
    cancelled.video = true;
    cancelled.flow->request_quit(cancelled.state);
    // An empty answer behaves like Cancel: no exit, and the dialog counts as closed.
    cancelled.answer("");
    EXPECT_TRUE(cancelled.exits.empty());
    cancelled.flow->request_quit(cancelled.state);  // closed dialog: a new quit asks again
    EXPECT_EQ(cancelled.dialogs.size(), 2u);
}

// --- smoke receipt ---

TEST(StartupSmoke, ReceiptsAndFailures) {
    // Starts with no hotkey rows, so the receipt's global_hotkeys list is empty.
    auto hotkeys = std::make_shared<hotkey_config::HotkeyState>();
    int menus = 0, shown = 0;
    // Fields in order: hotkey state, native menu builder, the function that shows the tray, and
    // the version string echoed into the receipt.
    SmokeServices s{hotkeys, [&](const Menu&) {
                        ++menus;
                        return base::Status{};
                    },
                    [&] {
                        ++shown;
                        return base::Status{};
                    },
                    "0.0.673"};
    auto receipt = startup_smoke(s);
    ASSERT_TRUE(receipt) << receipt.error();
    // The expected JSON lists its keys in alphabetical order.
    EXPECT_EQ(base::json::to_compact(*receipt),
              R"({"actual_login_tested":false,"global_hotkeys":[],"global_hotkeys_unchanged":true,)"
              R"("normal_setup_completed":true,"passed":true,"platform":"linux","quit_dispatch":"requested_after_receipt",)"
              R"("signed_in_native_menu_created":true,"signed_out_native_menu_created":true,"version":"0.0.673"})");
    // One native menu for the signed-in state and one for the signed-out state.
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(shown, 1);

    // A registration that rewrites a row while the menus are made fails the check.
    hotkeys->replace(hotkey_config::pending_rows({{"video.capture", std::nullopt, {"Super"}, "KeyR", true}}));
    // This builder rewrites the row's status, so the bindings after menu construction differ from
    // those before.
    s.make_native_menu = [&](const Menu&) {
        auto rows = hotkeys->snapshot();
        rows[0].status = "ok";
        hotkeys->replace(rows);
        return base::Status{};
    };
    EXPECT_EQ(startup_smoke(s).error(), "native menu construction changed global hotkey bindings");

    // A failing builder's message is returned unchanged.
    s.make_native_menu = [](const Menu&) { return base::Status(base::fail("no menu layer")); };
    EXPECT_EQ(startup_smoke(s).error(), "no menu layer");
    EXPECT_EQ(shown, 1);  // not shown after a failure
    // With no hotkey state the smoke run fails before anything else; smoke_failure wraps the
    // message with passed set to false.
    s.hotkeys = nullptr;
    EXPECT_EQ(base::json::to_compact(smoke_failure(startup_smoke(s).error())),
              R"({"error":"global hotkey state was not initialized","passed":false})");
}

TEST(TrayIcons, TwoBadgesThatDifferOnlyInTheirLightParts) {
    const auto idle = icon(IconKind::Idle), rec = icon(IconKind::Recording);
    ASSERT_EQ(idle.width, 44u);
    ASSERT_EQ(idle.height, 44u);
    // The low byte is treated as alpha.
    EXPECT_EQ(idle.at(0, 0) & 0xff, 0u);  // transparent corner
    EXPECT_EQ(idle.at(22, 40) & 0xff, 255u);
    size_t differ = 0, red = 0;
    for (uint32_t y = 0; y < 44; ++y)
        for (uint32_t x = 0; x < 44; ++x) {
            differ += idle.at(x, y) != rec.at(x, y);
            const uint32_t p = rec.at(x, y);
            // Counts opaque pixels whose top byte is above 200 and whose next byte is below 90,
            // taking the top byte as red.
            red += (p >> 24) > 200 && ((p >> 16) & 0xff) < 90 && (p & 0xff) == 255;
        }
    // Over a hundred differing pixels show that the two icons are not the same image.
    EXPECT_GT(differ, 100u);
    EXPECT_GT(red, 100u);
}

}  // namespace
