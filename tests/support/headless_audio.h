// For integration tests in the headless session: the check that they run inside it, and tones
// played into its virtual microphone or speaker.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/process.h"
#include "platform/audio/source_reader.h"
#include "support/movie_checks.h"

namespace testing_recorder {

inline void require_headless_session() {
    const char* marker = std::getenv("MIVOR_HEADLESS_SESSION");
    ASSERT_TRUE(marker != nullptr && std::string(marker) == "1")
        << "run the integration tests inside scripts/headless-session";
}

// `target` "mic" or "speaker"; the tone plays while the child runs, with `latency_ms` of it
// buffered in the audio server.
inline std::optional<base::Child> play_tone(const char* target, double seconds, int frequency, int latency_ms = 20) {
    auto child = base::Child::spawn({.program = std::string(MIVOR_SOURCE_DIR) + "/scripts/play-tone",
                                     .args = {target, std::to_string(seconds), std::to_string(frequency),
                                              std::to_string(latency_ms)}},
                                    {});
    EXPECT_TRUE(child) << child.error();
    if (!child) return std::nullopt;
    return std::move(*child);
}

// Reads where a tone played on `target` is heard (the microphone, or the speaker's monitor) in
// tenths of a second until `frequency` is there, for `limit` at most: a busy machine may take a
// while to start the player. Answers whether it was heard.
inline bool wait_until_heard(const char* target, int frequency,
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const std::string source = std::string(target) == "speaker" ? "mivor_speaker.monitor" : "mivor_mic";
    auto reader = platform::audio::SourceReader::open(source, {.rate = 48'000, .channels = 1});
    EXPECT_TRUE(reader) << reader.error();
    if (!reader) return false;
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        auto samples = reader->read(0.1);
        if (!samples) return false;
        if (testing_media::tone_level(*samples, frequency) > 0.05) return true;
    }
    return false;
}

// A tone played on `target`, once it is heard there.
inline std::optional<base::Child> play_heard_tone(const char* target, double seconds, int frequency,
                                                  int latency_ms = 20) {
    auto tone = play_tone(target, seconds, frequency, latency_ms);
    EXPECT_TRUE(tone && wait_until_heard(target, frequency)) << "the " << target << " tone was never heard";
    return tone;
}

}  // namespace testing_recorder
