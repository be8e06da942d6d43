// File commands of the front end around uploads: a file's size, and a whole file as a JSON
// array of byte values. Both reach only the recordings and the temporary "mivor-" files the
// asset protocol may serve (the upload staging folder among them), judged by the canonical path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/json/value.h"
#include "base/result.h"

namespace commands {

inline constexpr uint64_t kReadBytesLimit = 524'288'000;

// The canonical path of `path` when the front end may read it. Errors "stat {path}: " + cause,
// where a path outside those folders is "outside the folders mivor may read".
base::Result<std::filesystem::path> readable_path(const std::string& path);

// {"size_bytes": n} of a regular file (links followed). Errors "stat {path}: …", "{path} is not a file".
base::Result<base::json::Value> file_metadata(const std::string& path);

// The file's bytes as the compact JSON text of an array of numbers ("[1,2,3]"), encoded block by
// block as the file is read, never as a document. Errors "stat {path}: …", "file too large
// ({size} bytes) — limit is 524288000 bytes", "read {path}: …".
base::Result<std::string> fs_read_bytes(const std::string& path);

// Appends the JSON numbers of `bytes`, each after a comma unless `first`.
void append_json_bytes(std::string& out, std::string_view bytes, bool first);

}  // namespace commands
