/*
 * Restarts the program. relaunch refuses while a recording runs, finds the executable, starts a
 * detached copy carrying this process id in its environment, sleeps the settle time and asks for
 * exit 0. Each step comes from RelaunchServices, so any of them can be replaced.
 * program_relaunch_services wires in the recording state, /proc/self/exe and posix_spawn.
 * relaunch_installed keeps those but swaps the executable lookup for the newly installed file,
 * which replaced_executable rejects while it is still the running image.
 */
#include "commands/relaunch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "commands/audio_only.h"
#include "commands/recording.h"

extern char** environ;

namespace commands {
namespace {

// The new copy gets this process's environment with the hand-over variable replaced, no
// descriptor beyond 0-2, stdin from /dev/null and a session of its own, so that it outlives us
// and no signal meant for our process group reaches it.
base::Status spawn_detached(const std::filesystem::path& executable, pid_t parent) {
    // Any inherited copy of the hand-over variable is dropped and one new entry is appended, so
    // the child sees exactly one; from parent 4321 it gets MIVOR_RELAUNCHED_FROM_PID=4321.
    const std::string marker = std::string(kRelaunchedFromVariable) + "=";
    std::vector<std::string> env_text;
    for (char** e = environ; e && *e; ++e)
        if (!std::string_view(*e).starts_with(marker)) env_text.emplace_back(*e);
    env_text.push_back(marker + std::to_string(parent));
    std::vector<char*> envp;
    // envp points into the strings of env_text, which must stay alive and unchanged until
    // posix_spawn returns.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask is set so the child starts with no signals blocked, whatever this thread
    // blocks.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int failed = posix_spawn(&child, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself rather than setting errno.
    if (failed != 0) return base::fail("spawn: ", std::strerror(failed), " (os error ", std::to_string(failed), ")");
    return {};
}

base::Result<std::filesystem::path> own_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return base::fail("current_exe: ", error.message());
    return path;
}

}  // namespace

base::Status relaunch(const RelaunchServices& services) {
    // An unset is_recording skips the check.
    if (services.is_recording && services.is_recording()) return base::fail(kRelaunchRefused);
    auto executable = services.current_exe();
    if (!executable) return std::unexpected(executable.error());
    // A failed start returns before the sleep, so the process keeps running.
    if (auto started = services.start_detached(*executable, ::getpid()); !started) return started;
    services.sleeper->sleep(services.settle);
    services.exit(0);
    return {};
}

RelaunchServices program_relaunch_services(std::function<void(int)> exit) {
    return {.is_recording = [] { return is_video_recording() || is_audio_only_recording(); },
            .current_exe = own_executable,
            .start_detached = spawn_detached,
            .exit = std::move(exit)};
}

base::Status relaunch_via_open_handle(std::function<void(int)> exit) {
    return relaunch(program_relaunch_services(std::move(exit)));
}

}  // namespace commands

namespace commands {

base::Result<std::filesystem::path> replaced_executable(const std::filesystem::path& executable) {
    struct stat installed {}, running {};
    if (::stat(executable.c_str(), &installed) != 0)
        return base::fail("current_exe: ", base::utf8::lossy_path(executable), ": ", base::last_os_error());
    // The same device and inode means the install did not replace the file; if /proc/self/exe
    // cannot be read, the path is accepted.
    if (::stat("/proc/self/exe", &running) == 0 && running.st_dev == installed.st_dev && running.st_ino == installed.st_ino)
        return base::fail("current_exe: ", base::utf8::lossy_path(executable), " is still the running copy");
    return executable;
}

base::Status relaunch_installed(const std::filesystem::path& executable, std::function<void(int)> exit) {
    auto services = program_relaunch_services(std::move(exit));
    services.current_exe = [executable] { return replaced_executable(executable); };
    return relaunch(services);
}

}  // namespace commands
