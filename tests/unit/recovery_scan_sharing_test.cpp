// Requests for one data directory, by any path to it, share one recovery scan while it runs;
// a scan that throws fails its leader and its followers, and the next request scans again.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include "recovery/recover.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_media::TempDir;

// A scan that reports its start and waits for the test to let it end.
class GatedScan {
public:
    // The returned scan counts its run, signals a start, then blocks on the gate until open().
    // After that it throws if asked, or returns outcome. It captures this, so the GatedScan must
    // outlive every call of the scan.
    recovery::Scan scan(recovery::Outcome outcome, bool throws = false) {
        return [this, outcome, throws](const fs::path&) -> recovery::Outcome {
            ++runs;
            started_.release();
            gate_.wait();
            if (throws) throw std::runtime_error("boom");
            return outcome;
        };
    }
    // Takes one start signal and fails after ten seconds; call it once per expected run.
    void await_start() { ASSERT_TRUE(started_.try_acquire_for(10s)); }
    void open() { opened_.set_value(); }

    std::atomic<int> runs = 0;

private:
    std::counting_semaphore<> started_{0};
    std::promise<void> opened_;
    // Shared so every run waits on the same one-shot promise. After open(), current and later
    // waits return at once, and open() may be called only once.
    std::shared_future<void> gate_ = opened_.get_future().share();
};

// How many hold the flight of `dir`: the registry, the leader and each follower.
long holders(const fs::path& dir) {
    // Looks up the flight under the registry's mutex by canonical path, so a link to the directory
    // finds the same entry. use_count is the number of shared owners.
    std::lock_guard lock(recovery::RECOVERY.mutex);
    auto found = recovery::RECOVERY.flights.find(fs::canonical(dir));
    return found == recovery::RECOVERY.flights.end() ? 0 : found->second.use_count();
}

// Polls every millisecond for up to ten seconds, since followers join on their own threads.
void await_holders(const fs::path& dir, long count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (holders(dir) != count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(holders(dir), count);
}

const video::RecoveryInfo kInfo{"/data/recordings/mivor-1.mov", 5000, 1700000000123, true, "draft"};

TEST(RecoveryScanSharing, CallersOfOneDirectoryShareOneScanAndTheNextCallScansAgain) {
    TempDir dir;
    const auto data = dir / "data";
    const auto link = dir / "link";
    fs::create_directory(data);
    fs::create_directory_symlink(data, link);
    GatedScan gated;
    const auto scan = gated.scan(kInfo);

    // The follower asks through the link only after the leader's scan has started. Three holders
    // then mean it joined the running flight instead of starting its own.
    auto leader = std::async(std::launch::async, [&] { return recovery::recover_from_dir(data, scan); });
    gated.await_start();
    auto follower = std::async(std::launch::async, [&] { return recovery::recover_from_dir(link, scan); });
    await_holders(data, 3);
    gated.open();

    for (auto* answer : {&leader, &follower}) {
        auto outcome = answer->get();
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(*outcome, kInfo);
    }
    EXPECT_EQ(gated.runs, 1);
    EXPECT_EQ(holders(data), 0) << "the flight is gone with its last caller";

    // Later requests scan again (the gate stays open).
    ASSERT_TRUE(recovery::recover_from_dir(link, scan));
    EXPECT_EQ(gated.runs, 2);
}

TEST(RecoveryScanSharing, DifferentDirectoriesScanAtTheSameTime) {
    TempDir one, two;
    GatedScan gated;
    const auto scan = gated.scan(std::nullopt);
    auto first = std::async(std::launch::async, [&] { return recovery::recover_from_dir(one.path(), scan); });
    auto second = std::async(std::launch::async, [&] { return recovery::recover_from_dir(two.path(), scan); });
    gated.await_start();
    // Both scans must start before either may end; if one directory's scan blocked the other, the
    // second wait would time out.
    gated.await_start();  // both run before either may end
    gated.open();
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
}

TEST(RecoveryScanSharing, AScanThatThrowsFailsEveryoneWaitingAndIsForgotten) {
    TempDir dir;
    GatedScan gated;
    const auto scan = gated.scan(std::nullopt, true);
    auto leader = std::async(std::launch::async, [&] { return recovery::recover_from_dir(dir.path(), scan); });
    gated.await_start();
    auto follower = std::async(std::launch::async, [&] { return recovery::recover_from_dir(dir.path(), scan); });
    await_holders(dir.path(), 3);
    gated.open();

    // The leader's error carries the exception text, while a follower gets a fixed message. The
    // failed flight is dropped, so the next call runs its own scan.
    auto led = leader.get();
    ASSERT_FALSE(led);
    EXPECT_EQ(led.error(), "recording recovery task: task panicked: boom");
    auto followed = follower.get();
    ASSERT_FALSE(followed);
    EXPECT_EQ(followed.error(), "recording recovery task panicked");

    const recovery::Scan fine = [](const fs::path&) -> recovery::Outcome { return kInfo; };
    auto next = recovery::recover_from_dir(dir.path(), fine);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, kInfo);
}

TEST(RecoveryScanSharing, ADirectoryThatCannotBeResolvedIsAnError) {
    TempDir dir;
    auto outcome = recovery::recover_from_dir(dir / "missing");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "canonical recovery directory: No such file or directory (os error 2)");
}

}  // namespace
