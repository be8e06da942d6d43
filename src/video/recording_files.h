// Where recordings and the files made from them lie, and their removal on the front end's
// request.
#pragma once

#include <filesystem>

namespace video {

// D/recordings.
std::filesystem::path recordings_folder(const std::filesystem::path& data_dir);

// Unlinks `file` when it lies inside D/recordings: its canonical form (a link inside the folder
// is followed to what it names, which must lie inside too), reached through the folder's
// descriptor without following links, so a folder swapped for a link meanwhile leads nowhere.
// Anything else is left alone, and every failure is ignored.
void remove_recording_file(const std::filesystem::path& data_dir, const std::filesystem::path& file);

// True when `file` names a regular file (links followed) inside D/recordings, compared as
// base::lies_within does: the only files recovery may act on. An answer only; removals go
// through remove_recording_file.
bool is_recording_file(const std::filesystem::path& data_dir, const std::filesystem::path& file);

}  // namespace video
