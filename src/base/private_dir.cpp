#include "base/private_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "base/dirs.h"

namespace base {
namespace fs = std::filesystem;
namespace {

// Opens `path` as a folder of this user, never through a link, and narrows it to 0700.
Result<PrivateDir> open_owned(const fs::path& path) {
    PrivateDir dir{Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), path};
    if (!dir.fd) return fail(path.string(), ": ", last_os_error());
    struct stat info {};
    if (::fstat(dir.fd.get(), &info) != 0) return fail(path.string(), ": ", last_os_error());
    if (info.st_uid != ::geteuid()) return fail(path.string(), " belongs to another user");
    if ((info.st_mode & 077) != 0 && ::fchmod(dir.fd.get(), 0700) != 0) return fail(path.string(), ": ", last_os_error());
    return dir;
}

// "$XDG_RUNTIME_DIR/mivor" with the runtime folder's own path resolved, when it is set and exists.
std::optional<fs::path> runtime_dir() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || value[0] != '/') return std::nullopt;
    std::error_code error;
    auto folder = fs::canonical(value, error);
    if (error) return std::nullopt;
    return folder / "mivor";
}

// The mkdtemp folder of this process, for the temporary folder it was made in, and every such
// folder this process made (the temporary folder can change while it runs).
struct MadeDir {
    std::mutex mutex;
    fs::path parent;
    fs::path path;
    std::vector<fs::path> all;
};

MadeDir& made_dir() {
    // Never destroyed: the exit handler below runs after static destructors may have.
    static auto* made = new MadeDir;
    return *made;
}

void remove_at_exit() { remove_private_dirs_made(); }

Result<PrivateDir> open_made_dir() {
    auto& made = made_dir();
    std::lock_guard lock(made.mutex);
    std::error_code error;
    fs::path parent = fs::weakly_canonical(temp_dir(), error);
    if (error) parent = temp_dir();
    if (made.parent == parent && !made.path.empty()) {
        if (auto dir = open_owned(made.path)) return dir;
    }
    // A temporary folder that does not exist yet is made, as the system's would be.
    if (auto parents = make_dirs(parent); !parents) return fail(parent.string(), ": ", parents.error());
    std::string pattern = (parent / "mivor-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return fail(parent.string(), ": ", last_os_error());
    if (made.all.empty()) {
        // Programs that return from main run the atexit list; the desktop program ends with
        // quick_exit, which runs only its own.
        std::atexit(remove_at_exit);
        std::at_quick_exit(remove_at_exit);
    }
    made.parent = parent;
    made.path = pattern;
    made.all.push_back(made.path);
    return open_owned(made.path);
}

}  // namespace

Result<PrivateDir> open_private_dir() {
    // A runtime folder that cannot hold ours (read-only, full) leaves the mkdtemp folder; one
    // that holds a "mivor" of someone else's is refused, never worked around.
    if (auto runtime = runtime_dir()) {
        if (::mkdir(runtime->c_str(), 0700) == 0 || errno == EEXIST) return open_owned(*runtime);
    }
    return open_made_dir();
}

void remove_private_dirs_made() {
    auto& made = made_dir();
    std::lock_guard lock(made.mutex);
    for (const auto& path : made.all) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    made.all.clear();
    made.path.clear();
}

Result<fs::path> private_dir_path() {
    auto dir = open_private_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return std::move(dir->path);
}

}  // namespace base
