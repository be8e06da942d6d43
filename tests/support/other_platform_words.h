// Words a person reading our program's output on Linux must never meet: the names of another
// desktop system and of its parts (its capture, media and audio frameworks, its consent prompts,
// settings program, dock, keychain and file manager). Case matters: check names, JSON keys and
// stored values ("screen_recording_permission", "screencapturekit", "video/quicktime") stay.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_words {

// The words of that system found in `text`, each once, in the list's order.
inline std::vector<std::string> other_platform_words(std::string_view text) {
    static const char* const kWords[] = {
        "macOS",       "Mac OS",          "OS X",           "TCC",          "ScreenCaptureKit",
        "AVFoundation", "AVAsset",        "CoreAudio",      "Core Audio",   "CoreMedia",
        "System Settings", "System Preferences", "Privacy & Security", "Screen Recording",
        "Finder",      "Dock",            "Keychain",       "Library/Logs", "menu bar",
        "QuickTime",   "Built-in Display", "Apple",
    };
    // A word counts alone, not inside a longer one ("AppleM4A", a preset's name, is no word of it).
    const auto alone = [](std::string_view haystack, std::string_view word) {
        const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        for (size_t at = haystack.find(word); at != std::string_view::npos; at = haystack.find(word, at + 1)) {
            const size_t end = at + word.size();
            if ((at == 0 || !letter(haystack[at - 1])) && (end == haystack.size() || !letter(haystack[end])))
                return true;
        }
        return false;
    };
    std::vector<std::string> found;
    for (const char* word : kWords)
        if (alone(text, word)) found.emplace_back(word);
    return found;
}

}  // namespace testing_words
