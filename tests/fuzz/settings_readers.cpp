// Mutation fuzzing of the two settings readers: no crash, no sanitizer report, and every record
// that reads writes back to text that reads to the same record.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hotkey_config/binding.h"
#include "mivo_defaults/record.h"

// argv[1] is the round count (default 1000000, and 0 when it is not a number) and argv[2] the seed
// (default 42), so a failing run repeats with the same two numbers.
int main(int argc, char** argv) {
    const long rounds = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::mt19937_64 rng(argc > 2 ? std::atoll(argv[2]) : 42);
    const std::vector<std::string> seeds = {
        R"([{"leaf_id":"video.capture","preset":"tray:rec:window","mods":["Super","Shift"],"code":"KeyK","enabled":true}])",
        R"([["a",null,["Alt"],"F5",false],{"mods":[],"code":"","enabled":false,"label":{"x":[1,2.5e3,-7]}}])",
        R"({"video.capture":{"source":"window","camera_device_id":"c","mic_device_id":null},"audio.capture":["m",true,null],"camera.overlay":{"shape":"circle","visible_on_start":false,"device_id":"d"},"main.window":[true]})",
        R"([[],{},[],{}])", "{}", "[]", "[[]]",
    };
    const std::vector<std::string> tokens = {"{", "}", "[", "]", ",", ":", "null", "true", "false", "\"", "\\u0000",
                                             "\"leaf_id\"", "\"mods\"", "\"code\"", "\"enabled\"", "\"preset\"",
                                             "\"video.capture\"", "\"audio.capture\"", "\"camera.overlay\"",
                                             "\"main.window\"", "\"source\"", "\"shape\"", "\"visible_on_start\"",
                                             "\"include_system_audio\"", "\"mic_on_start\"", "1e999", "-0", "\xff",
                                             "\xc3\xa9", " ", "\n", "18446744073709551616"};
    long read_hotkeys = 0, read_defaults = 0;
    for (long i = 0; i < rounds; ++i) {
        std::string text = seeds[rng() % seeds.size()];
        // Each round mutates a fresh copy of one seed with 1 to 8 edits.
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            // at runs from 0 to the text's size inclusive, so an insert may append; the overwrite,
            // erase and duplicate cases check at < size first.
            const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
            switch (rng() % 5) {
                case 0: if (!text.empty() && at < text.size()) text[at] = char(rng()); break;
                case 1: text.insert(at, tokens[rng() % tokens.size()]); break;
                case 2: if (at < text.size()) text.erase(at, 1 + rng() % 8); break;
                // Splices up to 40 bytes of a seed; substr clamps the length at the seed's end,
                // and from stays inside because every seed is non-empty.
                case 3: { const auto& s = seeds[rng() % seeds.size()]; const std::size_t from = rng() % s.size();
                          text.insert(at, s.substr(from, rng() % 40)); } break;
                // Duplicates up to 16 bytes starting at at, inserted right before themselves.
                default: if (at < text.size()) text.insert(at, text.substr(at, rng() % 16)); break;
            }
        }
        if (auto b = hotkey_config::read_bindings(text)) {
            ++read_hotkeys;
            // Presets are cleared before writing back, so the round trip compares the records
            // without them.
            for (auto& x : *b) x.preset.reset();
            auto back = hotkey_config::read_bindings(hotkey_config::bindings_file_text(*b));
            // The first broken round trip ends the run with status 1 and prints the mutated text
            // that caused it.
            if (!back || *back != *b) { std::fprintf(stderr, "hotkeys round trip broke: %s\n", text.c_str()); return 1; }
        }
        if (auto d = mivo_defaults::parse_defaults(text)) {
            ++read_defaults;
            auto back = mivo_defaults::parse_defaults(mivo_defaults::file_text(*d));
            if (!back || *back != *d) { std::fprintf(stderr, "defaults round trip broke: %s\n", text.c_str()); return 1; }
        }
    }
    // One text may count under both readers; neither count changes the exit status.
    std::printf("%ld inputs; %ld read as bindings, %ld as defaults\n", rounds, read_hotkeys, read_defaults);
}
