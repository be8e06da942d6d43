/*
 * Turns the tool's argument list into a Request in a single left-to-right pass. Any argument that
 * is not an option becomes the one output path. Each option letter either sets a flag, reads a
 * device id, or picks the single capture target. The -v check and the path check come only after
 * the whole list has been read.
 */
#include "screencapture_tool/command_line.h"

#include <charconv>
#include <cstdio>

#include "base/numeric.h"

namespace screencapture_tool {
namespace {

std::optional<int32_t> parse_i32(std::string_view text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects trailing characters and out-of-range values too: "12x" and "99999999999" both give
    // nullopt.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<video::VideoScope::Region> parse_region(std::string_view text) {
    std::vector<std::string_view> parts;
    // Splits on every comma. When find returns npos, substr takes the rest, which ends the loop.
    // "10,20,300,200" gives four parts. "1,2,3" and "1,2,3,4," give three and five parts, so both
    // are rejected.
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (parts.size() != 4) return std::nullopt;
    // x and y are signed so a region may start left of or above the origin (-1440,0,…); w and h
    // must be unsigned.
    const auto x = parse_i32(parts[0]), y = parse_i32(parts[1]);
    const auto w = base::parse_u32(parts[2]), h = base::parse_u32(parts[3]);
    if (!x || !y || !w || !h) return std::nullopt;
    return video::VideoScope::Region{*x, *y, *w, *h};
}

}  // namespace

base::Result<Request> parse_command_line(const std::vector<std::string>& args) {
    Request request;
    bool video = false;
    bool target_set = false;
    std::optional<std::string> path;
    bool options_ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options_ended && arg == "--") {
            options_ended = true;
            continue;
        }
        // An argument shorter than two characters is a path, so a lone "-" is taken as the output
        // path. Anything after "--" is a path too.
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            if (path) return base::fail("more than one output path: ", *path, " and ", arg);
            path = arg;
            continue;
        }
        const char option = arg[1];
        // The value of an option that takes one: glued on, or the next argument.
        auto value = [&]() -> std::optional<std::string> {
            if (arg.size() > 2) return arg.substr(2);
            // Consumes the next argument whatever it looks like: in "-G -v" the "-v" is read as
            // the device id and fails to parse.
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        switch (option) {
            case 'v':
            case 'C':
            case 'k':
            case 'g':
                // Flags take no glued text, so "-vC" is an unknown option rather than two flags.
                // -k is accepted but sets nothing in the request.
                if (arg.size() != 2) return base::fail("unknown option ", arg);
                if (option == 'v') video = true;
                if (option == 'C') request.cursor = true;
                if (option == 'g') request.microphone = true;
                break;
            case 'G': {
                const auto text = value();
                const auto id = text ? base::parse_u32(*text) : std::nullopt;
                if (!id) return base::fail("-G wants an input device id");
                // A device id implies the microphone, whether or not -g was given.
                request.microphone = true;
                request.microphone_device = id;
                break;
            }
            case 'R':
            case 'l':
            case 'D': {
                // Checked before the value is read, so a second target option fails even when the
                // first had a bad value.
                if (target_set) return base::fail("only one of -R, -l and -D may be given");
                target_set = true;
                const auto text = value();
                if (option == 'R') {
                    const auto region = text ? parse_region(*text) : std::nullopt;
                    if (!region) return base::fail("-R wants x,y,w,h");
                    request.target = *region;
                } else {
                    const auto number = text ? base::parse_u32(*text) : std::nullopt;
                    if (!number) return base::fail(option == 'l' ? "-l wants a window id" : "-D wants a display number");
                    if (option == 'l')
                        request.target = video::VideoScope::Window{*number};
                    else
                        request.target = *number;
                }
                break;
            }
            default:
                return base::fail("unknown option ", arg);
        }
    }
    // Both requirements are checked only after the loop, so an option error earlier in the list is
    // reported first.
    if (!video) return base::fail("-v is required: only video recording is supported");
    if (!path) return base::fail("no output path");
    request.path = *path;
    return request;
}

std::optional<Request> read_command_line(int argc, char** argv) {
    // argv + 1 skips the program's own name.
    auto request = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    if (request) return std::move(*request);
    // The reason comes first, then the usage line.
    std::fprintf(stderr, "%s\n%s\n", request.error().c_str(), kUsage);
    return std::nullopt;
}

sigset_t block_recorder_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int sig : kRecorderSignals) sigaddset(&signals, sig);
    // A mask set with pthread_sigmask is inherited by threads created afterwards and kept across
    // exec. The same set is returned so the caller can pass it to sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

}  // namespace screencapture_tool
