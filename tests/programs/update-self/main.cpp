// An installed program that updates itself the way mivor's update gate does: it finds its own
// executable through /proc/self/exe before anything changes, asks a loopback update service,
// installs the release over its own folder and relaunches the new executable by its path. Its
// version is the VERSION file beside it, so one build serves as both the old and the new release.
//   update-self --version          prints "mivor " and the version
//   update-self                    updates and relaunches (status 0), or prints the error (status 1)
// A copy started by the relaunch (MIVOR_RELAUNCHED_FROM_PID set) writes "<executable> <version>
// after <pid>" to $UPDATE_SELF_STARTED and ends.
// UPDATE_SELF_ENDPOINT: the service's https URL with the three placeholders (sent over plain
// http); UPDATE_SELF_KEY: the Base64 public key.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/utf8.h"
#include "commands/relaunch.h"
#include "support/loopback_agent.h"
#include "updater/updater.h"

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string version_beside(const std::filesystem::path& executable) {
    return std::string(base::utf8::trim(base::read_file(executable.parent_path() / "VERSION").value_or("?")));
}

}  // namespace

int main(int argc, char** argv) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return 1;
    const std::string version = version_beside(executable);
    if (argc > 1 && std::string(argv[1]) == "--version") {
        std::printf("mivor %s\n", version.c_str());
        return 0;
    }
    if (const std::string from = env("MIVOR_RELAUNCHED_FROM_PID"); !from.empty()) {
        const std::string line = executable.string() + " " + version + " after " + from + "\n";
        return base::write_file_atomic(env("UPDATE_SELF_STARTED"), line) ? 0 : 1;
    }
    const updater::Config config{
        .endpoint = env("UPDATE_SELF_ENDPOINT"),
        .public_key = env("UPDATE_SELF_KEY"),
        .current_version = version,
        .install_dir = executable.parent_path(),
        .executable_name = executable.filename().string(),
        .agent = std::make_shared<testing_http::LoopbackAgent>(platform::http::make_curl_agent()),
    };
    auto found = updater::check(config);
    if (!found || !*found) {
        std::fprintf(stderr, "check: %s\n", found ? "no update" : found.error().c_str());
        return 1;
    }
    if (auto installed = updater::download_and_install(config, **found); !installed) {
        std::fprintf(stderr, "install: %s\n", installed.error().c_str());
        return 1;
    }
    int code = 1;
    auto relaunched = commands::relaunch_installed(executable, [&](int exit_code) { code = exit_code; });
    if (!relaunched) std::fprintf(stderr, "relaunch: %s\n", relaunched.error().c_str());
    return code;
}
