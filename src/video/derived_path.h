// Files derived from a recording lie next to it, named after it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/fd.h"

namespace video {

// A recording to derive files from: the path they are named after, and where its bytes are read.
// The two differ when the caller has opened the file itself and hands over its descriptor's
// /proc/self/fd link, so that what is read is what was checked, whatever the path names later.
struct MediaInput {
    MediaInput(std::filesystem::path path) : named(path), reads(std::move(path)) {}
    MediaInput(const std::string& path) : MediaInput(std::filesystem::path(path)) {}
    MediaInput(const char* path) : MediaInput(std::filesystem::path(path)) {}
    MediaInput(std::filesystem::path named_as, std::filesystem::path read_from,
               std::shared_ptr<const base::Fd> folder_held = {})
        : named(std::move(named_as)), reads(std::move(read_from)), folder(std::move(folder_held)) {}

    std::filesystem::path named;
    std::filesystem::path reads;
    // The folder `named` lay in when it was checked, held open: files derived from it are made
    // in this folder, so one swapped for a link meanwhile cannot lead them elsewhere. Empty: the
    // folder `named` names at each export.
    std::shared_ptr<const base::Fd> folder;
};

// The input's path with its last extension replaced by `suffix`
// (mivor-1.mov + "audio.m4a" -> mivor-1.audio.m4a); a name without an
// extension gets the suffix after a dot.
std::filesystem::path sibling_path(const std::filesystem::path& input, std::string_view suffix);

// The path a file derived from `input` (named as `sibling_path` names it) is reached by: through
// the folder `input` holds open when it holds one, so a look at the file or its removal after it
// was made cannot be led into a folder swapped in under the name meanwhile.
std::filesystem::path reached_path(const MediaInput& input, const std::filesystem::path& derived);

}  // namespace video
