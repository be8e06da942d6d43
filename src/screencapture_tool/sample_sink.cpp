/*
 * Routes captured screen pictures and microphone buffers through the pause timeline to the live
 * writer. Samples that fall in a pause are dropped. Before attach, only the latest complete
 * picture is kept and sound is discarded; attach writes that picture first. All writer state is
 * guarded by mutex_, and has_frame_ is atomic so it can be read without the lock.
 */
#include "screencapture_tool/sample_sink.h"

#include "video/macos/sck_stream.h"

namespace screencapture_tool {
namespace {

bool is_picture(const platform::capture::ScreenSample& sample) {
    // A sample without a status counts as complete, but one without an image never does.
    return sample.image && (!sample.status || *sample.status == platform::capture::FrameStatus::Complete);
}

}  // namespace

void SampleSink::screen(const platform::capture::ScreenSample& sample) {
    // Placed before the lock is taken; the timeline has its own mutex.
    const auto at = timeline_.place(sample.pts);
    if (!at) return;
    platform::capture::ScreenSample moved = sample;
    moved.pts = *at;
    // The image keeps its own timestamp, so it is moved with the sample.
    if (moved.image) moved.image->pts = *at;
    std::lock_guard lock(mutex_);
    if (!writer_) {
        // Replaces any earlier kept picture: only the newest becomes the first frame.
        if (is_picture(moved)) pending_ = std::move(moved);
        return;
    }
    video::macos::route_screen_sample(*writer_, moved);
    if (is_picture(moved)) has_frame_ = true;
}

void SampleSink::microphone(const platform::media::AudioBuffer& buffer) {
    const auto at = buffer.pts ? timeline_.place(*buffer.pts) : std::nullopt;
    if (!at) return;
    platform::media::AudioBuffer moved = buffer;
    moved.pts = *at;
    std::lock_guard lock(mutex_);
    // Before the movie exists there is no picture to start it: sound before it would be cut.
    if (writer_) writer_->append_audio(video::fragmented_writer_macos::AudioSource::Microphone, moved);
}

void SampleSink::attach(video::fragmented_writer_macos::LiveWriter writer) {
    std::lock_guard lock(mutex_);
    writer_ = std::move(writer);
    if (!pending_) return;
    // The kept picture already lies on the cut timeline, so it goes to the writer as is.
    video::macos::route_screen_sample(*writer_, *pending_);
    pending_.reset();
    has_frame_ = true;
}

}  // namespace screencapture_tool
