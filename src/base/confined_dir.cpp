/*
 * Opens a folder once, checks that its canonical path names the same inode, and afterwards reaches
 * entries beneath it only through that descriptor. A relative path is split into plain components,
 * each folder but the last is opened with O_NOFOLLOW starting from a duplicate of the root
 * descriptor, and a final *at call acts on the last name in the folder reached. Opening, unlinking
 * and folder creation share this walk.
 */
#include "base/confined_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/paths.h"

namespace base {
namespace fs = std::filesystem;
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The components of a relative path, refused when one would climb or stay in place.
Result<std::vector<std::string>> components(const fs::path& relative) {
    std::vector<std::string> parts;
    if (relative.is_absolute()) return fail("path is not relative to the folder");
    for (const auto& part : relative) {
        const auto& name = part.native();
        if (name.empty()) continue;  // a trailing slash
        // Refusing "." as well as ".." keeps every component a real entry name, so "a/./b" fails
        // rather than being walked.
        if (name == "." || name == "..") return fail("path climbs out of the folder");
        parts.push_back(name);
    }
    // An empty path lands here; without this check walk would call back() on an empty vector.
    if (parts.empty()) return fail("path names the folder itself");
    return parts;
}

// Opens each folder of `parts` but the last from `root` without following links; the errno of
// the first step that fails.
std::expected<ConfinedDir::Parent, int> walk(int root, const std::vector<std::string>& parts) {
    // A duplicate, so the first move into `folder` never closes the ConfinedDir's own descriptor;
    // with one component the loop is skipped and the duplicate itself is the parent.
    Fd folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!folder) return std::unexpected(errno);
    // For "a/b/c": opens a from the root, then b from a, and answers {b, "c"}.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Fd next(::openat(folder.get(), parts[i].c_str(), kFolderFlags));
        if (!next) return std::unexpected(errno);
        folder = std::move(next);
    }
    return ConfinedDir::Parent{std::move(folder), parts.back()};
}

}  // namespace

Result<ConfinedDir> ConfinedDir::open(const fs::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(last_os_error());
    std::error_code error;
    auto canonical = fs::canonical(folder, error);
    if (error) return fail(os_error(error.value()));
    // The canonical path must name what was opened: relative paths are measured against it.
    struct stat held {}, named {};
    // fstat reads what the descriptor holds and stat what the canonical path names now; a link or
    // rename swapped in between makes the two differ.
    if (::fstat(fd.get(), &held) != 0) return fail(last_os_error());
    if (::stat(canonical.c_str(), &named) != 0) return fail(last_os_error());
    if (!same_inode(held, named)) return fail("the folder was replaced while it was opened");
    return ConfinedDir(std::move(fd), std::move(canonical));
}

std::optional<fs::path> ConfinedDir::relative(const fs::path& path) const {
    std::error_code error;
    const auto canonical = fs::canonical(path, error);
    // fs::canonical fails for a path that does not exist, so a missing file has no relative form.
    if (error) return std::nullopt;
    return relative_canonical(canonical);
}

std::optional<fs::path> ConfinedDir::relative_canonical(const fs::path& canonical) const {
    return relative_within(canonical, path_);
}

Result<ConfinedDir::Parent> ConfinedDir::open_parent(const fs::path& relative) const {
    auto parts = components(relative);
    if (!parts) return std::unexpected(parts.error());
    auto parent = walk(fd_.get(), *parts);
    if (!parent) return fail(os_error(parent.error()));
    return std::move(*parent);
}

Result<Fd> ConfinedDir::open_entry(const fs::path& relative, int flags, mode_t mode) const {
    auto parent = open_parent(relative);
    if (!parent) return std::unexpected(parent.error());
    // O_NOFOLLOW on the last name too: a link there fails instead of being opened through.
    Fd entry(::openat(parent->folder.get(), parent->name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!entry) return fail(last_os_error());
    return entry;
}

Result<bool> ConfinedDir::unlink(const fs::path& relative) const {
    auto parts = components(relative);
    if (!parts) return std::unexpected(parts.error());
    auto parent = walk(fd_.get(), *parts);
    // A missing folder on the way means nothing is there to unlink, the same answer as a missing
    // final entry.
    if (!parent && parent.error() == ENOENT) return false;
    if (!parent) return fail(os_error(parent.error()));
    // Flag 0 makes unlinkat refuse a folder, which then comes back as an error rather than false.
    if (::unlinkat(parent->folder.get(), parent->name.c_str(), 0) == 0) return true;
    if (errno == ENOENT) return false;
    return fail(last_os_error());
}

Result<Fd> ConfinedDir::open_or_create_folder(const fs::path& relative) const {
    auto parent = open_parent(relative);
    if (!parent) return std::unexpected(parent.error());
    // EEXIST is tolerated; the openat below then refuses anything at the name that is a link or
    // not a folder.
    if (::mkdirat(parent->folder.get(), parent->name.c_str(), 0777) != 0 && errno != EEXIST)
        return fail(last_os_error());
    Fd folder(::openat(parent->folder.get(), parent->name.c_str(), kFolderFlags));
    if (!folder) return fail(last_os_error());
    return folder;
}

bool remove_within(const fs::path& folder, const fs::path& file) {
    auto confined = ConfinedDir::open(folder);
    if (!confined) return false;
    const auto relative = confined->relative(file);
    if (!relative) return false;
    auto removed = confined->unlink(*relative);
    return removed && *removed;
}

}  // namespace base
