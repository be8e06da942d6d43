// For integration tests in the headless session: the check that they run inside it, and tones
// played into its virtual microphone or speaker.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/process.h"

namespace testing_recorder {

inline void require_headless_session() {
    const char* marker = std::getenv("MIVOR_HEADLESS_SESSION");
    ASSERT_TRUE(marker != nullptr && std::string(marker) == "1")
        << "run the integration tests inside scripts/headless-session";
}

// `target` "mic" or "speaker"; the tone plays while the child runs.
inline std::optional<base::Child> play_tone(const char* target, double seconds, int frequency) {
    auto child = base::Child::spawn({.program = std::string(MIVOR_SOURCE_DIR) + "/scripts/play-tone",
                                     .args = {target, std::to_string(seconds), std::to_string(frequency)}},
                                    {});
    EXPECT_TRUE(child) << child.error();
    if (!child) return std::nullopt;
    return std::move(*child);
}

}  // namespace testing_recorder
