#include "video/recording_files.h"

#include "base/files.h"
#include "base/paths.h"

namespace video {

std::filesystem::path recordings_folder(const std::filesystem::path& data_dir) {
    return data_dir / "recordings";
}

void remove_recording_file(const std::filesystem::path& data_dir, const std::filesystem::path& file) {
    // The path comes from the front end: only what the recorder wrote may go.
    if (base::lies_within(file, recordings_folder(data_dir))) (void)base::remove_file_if_exists(file);
}

}  // namespace video
