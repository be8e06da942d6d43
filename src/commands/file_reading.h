// File commands of the front end around uploads: a file's size, and a whole file as a JSON
// array of byte values. Both reach only the recordings and the private "mivor-" files the asset
// protocol may serve (the upload staging files among them), opened as app_context::open_in_scope
// opens them and read from that descriptor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app_context/asset_scope.h"
#include "base/fd.h"
#include "base/json/value.h"
#include "base/result.h"
#include "video/derived_path.h"

namespace commands {

inline constexpr uint64_t kReadBytesLimit = 524'288'000;

// The regular file at `path` opened for reading when the front end may read it, or why not.
std::expected<app_context::ScopedFile, app_context::ScopeRefusal> open_readable(const std::string& path);
// The cause of a refusal: "outside the folders mivor may read", "not a regular file" or the
// system's text.
std::string refusal_cause(const app_context::ScopeRefusal& refusal);

// open_readable with its refusals as the file commands word them: "stat {path}: " + cause, and
// "{path} is not a file".
base::Result<app_context::ScopedFile> open_to_read(const std::string& path);

// A movie or picture a page names for the engine, opened as open_to_read opens it. The engine
// reads it through `reads` (the descriptor's /proc/self/fd link), never by the path again;
// `named` is its resolved path, after which derived files are named.
struct OpenedMedia {
    app_context::ScopedFile file;
    std::filesystem::path named;
    std::filesystem::path reads;
    // Derive: the recordings folder's folder that holds the file, reached without a link and
    // held open, where the derived files are made.
    std::shared_ptr<const base::Fd> folder;

    video::MediaInput input() const { return {named, reads, folder}; }
};
enum class MediaUse {
    Read,    // read only: any file open_to_read admits
    Derive,  // files are written next to it: only a file inside the recordings folder
};
// Errors as open_to_read's, and for Derive "{path} is not in the recordings folder".
base::Result<OpenedMedia> open_media(const std::string& path, MediaUse use);

// {"size_bytes": n} of a regular file (links inside the folders followed). Errors
// "stat {path}: " + cause, and "{path} is not a file".
base::Result<base::json::Value> file_metadata(const std::string& path);

// The file's bytes as the compact JSON text of an array of numbers ("[1,2,3]"), encoded block by
// block as the file is read and written to an answer file (see json_answer_file): a call holds one
// block's text, however large the file. Errors as file_metadata, "file too large ({size} bytes) —
// limit is 524288000 bytes", "read {path}: …".
base::Result<base::Fd> fs_read_bytes(const std::string& path);

// A JSON answer too large to hold, written as it is made into an unnamed file of the program's
// private folder, which is answered as its descriptor (the shell sends it from there). `fill` hands
// each piece of text to the writer it is given; a failure of either is "{what}: …".
using JsonWriter = std::function<base::Status(std::string_view)>;
base::Result<base::Fd> json_answer_file(std::string_view what,
                                        const std::function<base::Status(const JsonWriter&)>& fill);

// Appends the JSON numbers of `bytes`, each after a comma unless `first`.
void append_json_bytes(std::string& out, std::string_view bytes, bool first);

}  // namespace commands
