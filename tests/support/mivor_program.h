// Running the real desktop program in tests: a private home for its files, and waiting for a
// condition with a limit. Header-only.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_program {

inline const std::string kMivor = std::string(MIVOR_BUILD_DIR) + "/mivor";

// A private home: configuration, data, logs and caches land in the test's folder.
inline std::vector<std::pair<std::string, std::string>> private_home(
    const std::filesystem::path& root, std::vector<std::pair<std::string, std::string>> more = {}) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", root.string()},
        {"XDG_CONFIG_HOME", (root / "config").string()},
        {"XDG_DATA_HOME", (root / "data").string()},
        {"XDG_STATE_HOME", (root / "state").string()},
        {"XDG_CACHE_HOME", (root / "cache").string()},
    };
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace testing_program
