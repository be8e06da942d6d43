#include "video/recording_files.h"

#include "base/confined_dir.h"
#include "base/paths.h"

namespace video {

std::filesystem::path recordings_folder(const std::filesystem::path& data_dir) {
    return data_dir / "recordings";
}

void remove_recording_file(const std::filesystem::path& data_dir, const std::filesystem::path& file) {
    // The path comes from the front end: only what the recorder wrote may go.
    (void)base::remove_within(recordings_folder(data_dir), file);
}

bool is_recording_file(const std::filesystem::path& data_dir, const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) && base::lies_within(file, recordings_folder(data_dir));
}

}  // namespace video
