// Audio placed on a movie's timeline as float planar samples at one rate and
// channel count, whatever format it arrives in: resampled, gaps filled with
// silence however long they last, overlaps cut, and whatever lies before time
// zero dropped. The AAC encoder reads its frames from here; the remux mixes
// several of these. Silence is kept as a count and made only as it is read,
// in the reader's blocks, so an hour-long gap costs no memory.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "base/result.h"
#include "platform/media/ffmpeg/handles.h"
#include "platform/media/samples.h"

namespace platform::media::ffmpeg {

// PCM as FFmpeg lays it out: one plane when interleaved, one per channel when planar.
struct PcmView {
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    int sample_rate = 0;
    int channels = 0;
    int frames = 0;
    const uint8_t* const* planes = nullptr;
};

class AudioTimeline {
public:
    // A jump forward longer than this is filled with silence; a jump back
    // longer than this is cut. Smaller ones are clock jitter and are ignored.
    static constexpr int64_t kJitterSamples = 1024;

    static base::Result<std::unique_ptr<AudioTimeline>> create(int sample_rate, int channels);

    // Adds audio whose first sample belongs at `position` (in samples at this
    // timeline's rate, from time zero).
    base::Status add(const PcmView& pcm, int64_t position);
    // Moves the samples still inside the resampler onto the timeline.
    base::Status drain();

    int sample_rate() const { return sample_rate_; }
    int channels() const { return channels_; }
    // Samples waiting to be read, silence included.
    int64_t available() const { return queued_; }
    // Where the next added sample would land: everything before is placed.
    int64_t end() const;
    // Position of the next sample `read` hands out.
    int64_t read_position() const { return read_position_; }
    // Reads up to `count` samples into float planes; answers how many.
    int read(float* const* planes, int count);
    // Appends silence so that at least `count` samples are waiting.
    base::Status pad_to(int count);
    // Fills the timeline with silence up to `position`, when it ends before.
    base::Status fill_to(int64_t position);
    // Multiplies the samples added from now on, clipping them to full scale.
    void set_gain(float gain) { gain_ = gain; }

private:
    AudioTimeline(int sample_rate, int channels, FifoPtr fifo);
    base::Status configure(const PcmView& pcm);
    base::Status convert(const PcmView& pcm, int offset, int frames);
    void add_silence(int64_t samples);
    base::Status write(uint8_t* const* planes, int frames);
    void queue(int64_t frames, bool silence);

    int sample_rate_;
    int channels_;
    FifoPtr fifo_;  // the samples that are not silence, in order
    // What is waiting, in order: runs of silence and runs of samples from the fifo.
    struct Run {
        int64_t frames = 0;
        bool silence = false;
    };
    std::deque<Run> runs_;
    int64_t queued_ = 0;
    SwrPtr resampler_;
    AVSampleFormat in_format_ = AV_SAMPLE_FMT_NONE;
    int in_rate_ = 0;
    int in_channels_ = 0;
    std::optional<double> expected_;  // where the next input sample lands
    int64_t read_position_ = 0;
    float gain_ = 1.0f;
};

AVSampleFormat sample_format_of(const AudioBuffer& buffer);

}  // namespace platform::media::ffmpeg
