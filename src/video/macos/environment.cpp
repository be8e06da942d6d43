/*
 * Keeps one process-wide Environment behind a guard, built from the defaults on first use. Readers
 * get copies, and set_environment swaps in a replacement and returns the old one.
 */
#include "video/macos/environment.h"

#include <system_error>

#include "base/guarded.h"

namespace video::macos {
namespace {

std::filesystem::path program_folder() {
    std::error_code error;
    // When /proc/self/exe cannot be read, the folder is empty and the tool paths become bare file
    // names.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

base::Guarded<Environment>& current() {
    static base::Guarded<Environment> settings(default_environment());
    return settings;
}

}  // namespace

Environment default_environment() {
    const auto folder = program_folder();
    return Environment{
        .screencapture_tool = folder / "screencapture",
        .sw_vers_tool = folder / "sw_vers",
    };
}

Environment environment() {
    return current().with([](const Environment& e) { return e; });
}

Environment set_environment(Environment environment) {
    return current().with([&](Environment& e) { return std::exchange(e, std::move(environment)); });
}

}  // namespace video::macos
