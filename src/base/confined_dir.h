// A folder whose files are reached only through a descriptor of the folder, one path component
// at a time and never through a symbolic link, so a folder swapped for a link between a check
// and an action cannot lead the action outside.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/fd.h"
#include "base/result.h"

namespace base {

class ConfinedDir {
public:
    // Opens `folder`; links in its own path are followed (the folder is wherever the user put
    // it), links below it never are. The error is the system's text.
    static Result<ConfinedDir> open(const std::filesystem::path& folder);

    // The folder's canonical path, checked to be the folder the descriptor holds.
    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_.get(); }

    // Where `path` lies relative to the folder, when its canonical form lies strictly inside it
    // (links, "..", repeated slashes and look-alike prefixes resolved first); none when it lies
    // elsewhere or cannot be resolved. A relative answer is only where the file was: every
    // action below walks it again without following links.
    std::optional<std::filesystem::path> relative(const std::filesystem::path& path) const;
    // The same for a path that is already canonical.
    std::optional<std::filesystem::path> relative_canonical(const std::filesystem::path& canonical) const;

    // Opens the entry at `relative` with `flags` (plus O_NOFOLLOW and O_CLOEXEC); each folder on
    // the way is opened with O_NOFOLLOW, so a link anywhere on the path fails with the system's
    // text ("Too many levels of symbolic links", "Not a directory").
    Result<Fd> open_entry(const std::filesystem::path& relative, int flags, mode_t mode = 0) const;
    // Unlinks the entry at `relative` (a link goes, not what it names; never a folder). False
    // when nothing was there.
    Result<bool> unlink(const std::filesystem::path& relative) const;
    // Opens the folder at `relative`, creating it (0777 less the umask) when it is missing.
    Result<Fd> open_or_create_folder(const std::filesystem::path& relative) const;

    // The folder holding the last component of `relative` (reached as open_entry reaches it),
    // and that component: for the *at calls the methods above do not cover.
    struct Parent {
        Fd folder;
        std::string name;
    };
    Result<Parent> open_parent(const std::filesystem::path& relative) const;

private:
    ConfinedDir(Fd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

    Fd fd_;
    std::filesystem::path path_;
};

// Unlinks `file` when its canonical form lies strictly inside `folder`: the file a link inside
// the folder names goes when it lies inside too, never anything outside. Every failure is
// ignored. True when something was unlinked.
bool remove_within(const std::filesystem::path& folder, const std::filesystem::path& file);

}  // namespace base
