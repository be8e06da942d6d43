// Where recordings and the files made from them lie, and their removal on the front end's
// request.
#pragma once

#include <filesystem>

namespace video {

// D/recordings.
std::filesystem::path recordings_folder(const std::filesystem::path& data_dir);

// Unlinks `file` when it lies inside D/recordings (compared canonically, component by
// component); anything else is left alone, and every failure is ignored.
void remove_recording_file(const std::filesystem::path& data_dir, const std::filesystem::path& file);

}  // namespace video
