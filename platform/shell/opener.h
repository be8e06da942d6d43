// The "opener" add-on: web links and mail addresses open in the desktop's own handler, and a file
// is shown in its folder. Nothing is ever handed to a shell or a program named by the page: URLs
// go to GIO's default handler for their scheme, paths to the file manager's D-Bus service (or the
// folder's default handler). Back-end: gio_opener.cpp.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/shell/shell.h"

namespace platform::shell {

inline constexpr std::string_view kOpenerAddOn = "opener";

// Only http, https and mailto URLs are opened on this desktop (scheme compared without case);
// refusal: "Not allowed to open url URL".
base::Status check_openable_url(std::string_view url);

// Paths to reveal: each absolute and existing; refusal "path is not absolute: P" or
// "path does not exist: P". An empty list is refused with "no path to reveal".
base::Status check_revealable_paths(const std::vector<std::string>& paths);

struct OpenerSettings {
    // The access table's word on the URL for this caller (its scopes); checked before our own rule.
    std::function<base::Status(const Caller& caller, std::string_view url)> url_allowed;
};

// "open_url" {url, with?}: `with` (a program of the page's choosing) is refused unless absent or
// null. "reveal_item_in_dir" {paths: [..]} or {path}. Both answer null once handed over; a reveal
// that nothing on the desktop takes answers "no file manager shows FOLDER: …".
AddOn opener_add_on(OpenerSettings settings);

// Opens a movie, sound or picture of the kinds the program writes (QuickTime and MPEG-4 movies and
// sound, PNG and JPEG pictures), judged by `head` alone, its first bytes as the caller read them,
// never by its name, with
// the desktop's default application for that type, the path one argument of its own. Anything
// else is refused ("{path} is not a movie, sound or picture"), as is a type no application takes
// ("no application opens {type}"). For the library's files only; pages get no path opening.
base::Status open_media_with_default_app(const std::string& path, std::string_view head);

// The launches themselves, for the add-on and tests (main thread).
base::Status open_url_with_default_handler(const std::string& url);
// The reveal: the file manager's D-Bus service (org.freedesktop.FileManager1) shows the items;
// without one the first path's folder opens with its default handler. `done` is called once, on
// the main thread, with the outcome.
using Revealed = std::function<void(const base::Status&)>;
void reveal_in_folder(const std::vector<std::string>& paths, Revealed done);

}  // namespace platform::shell
