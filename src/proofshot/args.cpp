/*
 * Parses proofshot's arguments and names the default artifacts folder.
 */
#include "proofshot/args.h"

#include "base/utf8.h"

namespace proofshot {

base::Result<std::optional<std::filesystem::path>> parse_args(std::span<const std::string> args) {
    std::optional<std::filesystem::path> artifact_dir;
    for (size_t i = 0; i < args.size(); ++i) {
        // Every argument must be the option or the value it consumes; any other argument is
        // reported, lossily decoded, as the first unknown one.
        if (args[i] != "--artifacts-dir") return base::fail("unknown argument: ", base::utf8::lossy(args[i]));
        if (i + 1 == args.size()) return base::fail("--artifacts-dir requires a path");
        // A later option overwrites an earlier one: `--artifacts-dir a --artifacts-dir b` yields
        // b.
        artifact_dir = args[++i];
    }
    return artifact_dir;
}

std::filesystem::path default_artifact_dir(const base::Clock& clock) {
    // The folder name differs for each millisecond of the clock.
    return std::filesystem::path("apps/desktop/e2e/capture-artifacts") /
           ("native-" + std::to_string(base::unix_millis(clock)));
}

}  // namespace proofshot
