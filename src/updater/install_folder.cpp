/*
 * Decides whether a folder may be replaced wholesale by comparing what it holds with the names in
 * its install list. read_install_list turns the list into plain names, entries reads the folder's
 * actual entries (minus the list itself), and the two checks compare them. An installed folder may
 * hold fewer entries than listed but nothing unlisted, while an unpacked release must hold exactly
 * the listed set, including a regular executable.
 */
#include "updater/install_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "base/files.h"
#include "base/utf8.h"

namespace updater {
namespace {

// Cap passed to read_regular_file when reading the install list: 64 KiB.
constexpr uint64_t kListCap = 64 * 1024;

// A name is plain only if it is non-empty, not "." or "..", and holds no "/" or NUL, so each
// listed name stays a direct child of the folder.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Every entry of the folder but the list itself; none when the folder cannot be read.
base::Result<std::set<std::string>> entries(const std::filesystem::path& folder) {
    // Iteration stops at the first error, and any error discards the names gathered so far.
    std::error_code error;
    std::set<std::string> names;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename() != kInstallListName) names.insert(it->path().filename().string());
    if (error) return base::fail(base::utf8::lossy_path(folder), ": ", error.message());
    return names;
}

}  // namespace

base::Result<std::vector<std::string>> read_install_list(const std::filesystem::path& folder) {
    auto text = base::read_regular_file(folder / kInstallListName, kListCap);
    if (!text) return base::fail(kInstallListName, ": ", text.error());
    std::vector<std::string> names;
    std::string_view rest = *text;
    // Splits on "\n", skips blank lines and keeps repeated names; "a\n\nb\n" gives {"a","b"}.
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view name = rest.substr(0, end);
        if (!name.empty()) {
            // One bad name fails the whole list; it is not skipped.
            if (!plain_name(name)) return base::fail(kInstallListName, ": not a plain file name: ", base::utf8::clip(name));
            names.emplace_back(name);
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return names;
}

base::Status check_installed_folder(const std::filesystem::path& folder) {
    const std::string shown = base::utf8::lossy_path(folder);
    auto listed = read_install_list(folder);
    if (!listed)
        return base::fail("update install: ", shown, " is not a folder of mivor's own (", listed.error(),
                          "); mivor updates itself only where its release package installed it");
    auto present = entries(folder);
    if (!present) return base::fail("update install: ", present.error());
    // Only entries that are present but unlisted are refused; a listed name missing from the
    // folder passes.
    for (const auto& name : *present)
        if (std::find(listed->begin(), listed->end(), name) == listed->end())
            return base::fail("update install: ", shown, " also holds ", base::utf8::clip(name),
                              ", which is not part of mivor; an update replaces the whole folder, so mivor does not "
                              "update itself there");
    return {};
}

base::Status check_unpacked_release(const std::filesystem::path& folder, std::string_view executable) {
    auto listed = read_install_list(folder);
    if (!listed) return base::fail("update unpack: the package has no valid ", listed.error());
    auto present = entries(folder);
    if (!present) return base::fail("update unpack: ", present.error());
    // The set drops repeated names, so a list with duplicates can still match; because entries
    // leaves out the list file, a list that names itself never matches.
    const std::set<std::string> named(listed->begin(), listed->end());
    if (named != *present) return base::fail("update unpack: the package's ", kInstallListName, " does not list what it holds");
    struct stat info {};
    const auto program = folder / executable;
    // lstat is used rather than stat, so a symlink in the executable's place fails S_ISREG; the
    // owner execute bit is the only permission required.
    if (!named.contains(std::string(executable)) || ::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & S_IXUSR) == 0)
        return base::fail("update unpack: the package holds no executable ", executable);
    return {};
}

}  // namespace updater
