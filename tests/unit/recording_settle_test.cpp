// Waiting for a stopped recording's movie to settle on disk, against scripted looks at the file.
#include <gtest/gtest.h>

#include "support/recorder_fixtures.h"
#include "video/macos/stop.h"

namespace {

using namespace std::chrono_literals;
using namespace video::macos;
using testing_recorder::CountingSleeper;
using testing_recorder::error_of;

// One look at the file: its size, or missing, or another failure.
struct Look {
    enum Kind { Size, Missing, Denied } kind = Size;
    uint64_t size = 0;
};
constexpr Look missing{Look::Missing};
constexpr Look denied{Look::Denied};
Look size(uint64_t s) { return {Look::Size, s}; }

// Answers the looks in order; the last one repeats for ever.
struct ScriptedFile {
    std::vector<Look> looks;
    size_t next = 0;
    int calls = 0;

    StatFile stat() {
        return [this](const std::filesystem::path&) -> std::expected<FileMetadata, StatError> {
            ++calls;
            const Look look = looks[std::min(next++, looks.size() - 1)];
            if (look.kind == Look::Missing)
                return std::unexpected(StatError{true, "No such file or directory (os error 2)"});
            if (look.kind == Look::Denied) return std::unexpected(StatError{false, "Permission denied (os error 13)"});
            return FileMetadata{look.size};
        };
    }
};

struct Outcome {
    std::string answer;  // the size, or the error
    int looks;
    std::chrono::milliseconds slept;
};

Outcome settle(std::vector<Look> looks, std::optional<std::string> note = std::nullopt) {
    ScriptedFile file{std::move(looks)};
    CountingSleeper sleeper;
    auto settled = metadata_after_recording_flush("/d/m.mov", note, file.stat(), sleeper);
    return Outcome{settled ? std::to_string(settled->size) : settled.error(), file.calls,
                   std::chrono::duration_cast<std::chrono::milliseconds>(sleeper.total())};
}

TEST(RecordingSettle, Table) {
    struct Case {
        const char* name;
        std::vector<Look> looks;
        std::string answer;
        int looks_taken;
        std::chrono::milliseconds slept;
    };
    const std::string gone = "The recording stopped before a movie was written: output file missing";
    const Case cases[] = {
        // Four equal looks 100 ms apart, then 1.5 s, then the same size once more.
        {"settled at once", {size(500)}, "500", 5, 1800ms},
        {"appears late", {missing, missing, size(500)}, "500", 7, 2000ms},
        {"grows, then settles", {size(100), size(200), size(300)}, "300", 7, 2000ms},
        // The size moved during the 1.5 s: looking goes on at once, and the count starts again.
        {"moves at the check", {size(500), size(500), size(500), size(500), size(600)}, "600", 9, 3500ms},
        // Gone at the check: forgotten, and a file that stays gone is missing (the check is
        // not one of the 100 looks).
        {"gone at the check", {size(500), size(500), size(500), size(500), missing}, gone, 101, 11400ms},
        {"never grows past zero", {size(0)}, "0", 100, 10000ms},
        {"never appears", {missing}, gone, 100, 10000ms},
        {"cannot be looked at", {size(5), denied}, "stat output file: Permission denied (os error 13)", 2, 100ms},
        {"cannot be looked at during the check", {size(5), size(5), size(5), size(5), denied},
         "stat output file: Permission denied (os error 13)", 5, 1800ms},
    };
    for (const auto& c : cases) {
        const Outcome out = settle(c.looks);
        EXPECT_EQ(out.answer, c.answer) << c.name;
        EXPECT_EQ(out.looks, c.looks_taken) << c.name;
        EXPECT_EQ(out.slept, c.slept) << c.name;
    }
}

TEST(RecordingSettle, KeepsGrowingIsAnsweredWithTheLastSize) {
    std::vector<Look> growing;
    for (uint64_t i = 1; i <= 100; ++i) growing.push_back(size(i * 1000));
    const Outcome out = settle(growing);
    EXPECT_EQ(out.answer, "100000");
    EXPECT_EQ(out.looks, 100);
}

TEST(RecordingSettle, MissingFileNamesTheStopNote) {
    EXPECT_EQ(settle({missing}, "screencapture child exited with exit status: 0").answer,
              "The recording stopped before a movie was written: output file missing (screencapture child exited "
              "with exit status: 0)");
}

}  // namespace
