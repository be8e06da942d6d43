// The library's files: how long a movie plays, and import. A file the user chose in the import dialog is copied into the
// recordings folder, where the library lists it and the post-processing commands reach it. Only a
// path the dialog itself answered may be copied, once: a page cannot pull in files of its choosing.
#pragma once

#include <filesystem>
#include <string>

#include "base/json/value.h"
#include "base/result.h"

namespace commands {

// Remembers a path the import dialog answered, until it is imported.
void grant_import(const std::string& path);

// Copies the granted file at `path` into `recordings_dir` as "imported-{ms}-{name}" (a regular
// file, links not followed) and answers {"path", "size_bytes", "duration_ms"}, the duration null
// when the file holds no readable movie or sound. A file named as a movie or sound (".mov",
// ".mp3", …) that holds none is refused, nothing copied: "Mivor can’t read {name} as a movie or
// sound, so it was not imported." Other errors: "import_picked_file: {path} was not chosen in the
// import dialog", "open {path}: …", "{path} is not a file", "copy {path}: …".
base::Result<base::json::Value> import_picked_file(const std::string& path, const std::filesystem::path& recordings_dir);

// The same into the program's recordings folder.
base::Result<base::json::Value> import_picked_file(const std::string& path);

// {"duration_ms": n} of the movie or sound at `path` (null when it holds none that plays), read
// from the file opened as file_metadata opens it: only the recordings and the private files.
// Errors as file_metadata.
base::Result<base::json::Value> media_duration(const std::string& path);

// Plays a file of the recordings folder in the desktop's player (a movie, sound or picture only,
// judged by its content). Errors as open_media's (MediaUse::Derive), and the opener's.
base::Status open_recording(const std::string& path);

}  // namespace commands
