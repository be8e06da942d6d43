/*
 * Wraps the platform movie writer's finish in a bounded wait, and opens new writers over a cleared
 * path after checking that the path is valid UTF-8.
 */
#include "video/fragmented_writer_macos/finish_wait.h"

#include "base/files.h"
#include "base/utf8.h"

namespace video::fragmented_writer_macos {

using platform::media::MovieWriter;
using platform::media::WriterStatus;

base::Status finish_and_wait(MovieWriter& writer, const WriterEnvironment& env) {
    auto completion = std::make_shared<base::Completion>();
    writer.finish(base::signaller(completion));
    // Waits for the completion in env.slice steps, and gives up once kFinishLimit has passed on
    // env.clock.
    const auto end = base::wait_in_slices(*completion, {.slice = env.slice, .limit = kFinishLimit, .clock = env.clock});
    if (end == base::WaitEnd::TimedOut) {
        // Abandoning on timeout keeps the writer from touching its file again, so the caller may
        // handle the file after this failure.
        writer.abandon();
        return base::fail("AVAssetWriter did not finish within ", std::to_string(kFinishLimit.count()), "s");
    }
    if (writer.status() != WriterStatus::Completed) return base::fail("finish writing: ", writer.error_text());
    return {};
}

base::Result<std::unique_ptr<MovieWriter>> new_writer(const platform::media::MovieWriterOptions& options) {
    (void)base::remove_file_if_exists(options.path);
    if (!base::utf8::is_valid(options.path.native())) return base::fail("recording path is not valid UTF-8");
    return platform::media::open_movie_writer(options);
}

}  // namespace video::fragmented_writer_macos
