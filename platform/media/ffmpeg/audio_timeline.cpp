/*
 * Places incoming PCM on a timeline with one fixed rate and channel count, stored as float planar
 * samples. `add` drops anything before time zero or overlapping the previous buffer, and queues
 * silence for forward gaps. It then has `configure` reuse or rebuild the resampler, `convert`
 * resample, and `write` apply gain and push the real samples into the fifo. Every write and every
 * stretch of silence is recorded by `queue` as a run, so `runs_` always counts exactly what the
 * fifo holds plus the silence. `read` walks those runs in order, zero-filling silence and pulling
 * samples from the fifo. Before any silence is queued, `drain` must move the resampler's buffered
 * tail out ahead of it.
 */
#include "platform/media/ffmpeg/audio_timeline.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/log_text.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace platform::media::ffmpeg {
namespace {

// A scratch buffer of float planes.
class Planes {
public:
    // Each plane gets at least one zeroed frame, so every plane pointer lands inside `data_` even
    // when zero frames are asked for.
    Planes(int channels, int frames) : data_(size_t(channels) * size_t(std::max(frames, 1)), 0.0f) {
        // The pointers are taken after `data_` reaches its final size; it never grows afterwards,
        // so they stay valid.
        for (int c = 0; c < channels; ++c) pointers_.push_back(data_.data() + size_t(c) * std::max(frames, 1));
    }
    // Exposes the float planes as the byte-plane array type that swr_convert and the fifo
    // functions take.
    uint8_t* const* bytes() { return reinterpret_cast<uint8_t* const*>(pointers_.data()); }

private:
    std::vector<float> data_;
    std::vector<float*> pointers_;
};

}  // namespace

// Any format other than F32 is mapped to signed 16-bit.
AVSampleFormat sample_format_of(const AudioBuffer& buffer) {
    if (buffer.format == SampleFormat::F32) return buffer.planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    return buffer.planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
}

AudioTimeline::AudioTimeline(int sample_rate, int channels, FifoPtr fifo)
    : sample_rate_(sample_rate), channels_(channels), fifo_(std::move(fifo)) {}

base::Result<std::unique_ptr<AudioTimeline>> AudioTimeline::create(int sample_rate, int channels) {
    // The fifo holds only FLTP at the timeline's channel count, with room for one second to start;
    // av_audio_fifo_write grows it as needed.
    FifoPtr fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, sample_rate));
    if (!fifo) return base::fail(av_error(AVERROR(ENOMEM)));
    return std::unique_ptr<AudioTimeline>(new AudioTimeline(sample_rate, channels, std::move(fifo)));
}

base::Status AudioTimeline::configure(const PcmView& pcm) {
    // A resampler is reused only while input format, rate and channel count all match.
    if (resampler_ && pcm.format == in_format_ && pcm.sample_rate == in_rate_ && pcm.channels == in_channels_)
        return {};
    // Whatever the old resampler still buffers goes onto the timeline before input in the new
    // format.
    if (resampler_)
        if (auto drained = drain(); !drained) return drained;
    AVChannelLayout in_layout{}, out_layout{};
    // Layouts come from channel counts alone; the frame's own layout is not consulted.
    av_channel_layout_default(&in_layout, pcm.channels);
    av_channel_layout_default(&out_layout, channels_);
    SwrContext* raw = nullptr;
    int err = swr_alloc_set_opts2(&raw, &out_layout, AV_SAMPLE_FMT_FLTP, sample_rate_, &in_layout,
                                  pcm.format, pcm.sample_rate, 0, nullptr);
    SwrPtr resampler(raw);
    av_channel_layout_uninit(&in_layout);
    av_channel_layout_uninit(&out_layout);
    if (err >= 0) err = swr_init(resampler.get());
    // On failure `resampler_` stays empty, because drain took the old one, so the next add tries
    // again.
    if (err < 0) return base::fail("audio resampler: ", av_error(err));
    resampler_ = std::move(resampler);
    in_format_ = pcm.format;
    in_rate_ = pcm.sample_rate;
    in_channels_ = pcm.channels;
    return {};
}

base::Status AudioTimeline::write(uint8_t* const* planes, int frames) {
    if (frames <= 0) return {};
    // Gain is applied in place to the caller's float planes before they enter the fifo; for
    // example, with gain 2 a sample of 0.7 becomes 1.0 after clamping.
    if (gain_ != 1.0f) {
        for (int c = 0; c < channels_; ++c) {
            float* samples = reinterpret_cast<float*>(planes[c]);
            for (int i = 0; i < frames; ++i) samples[i] = std::clamp(samples[i] * gain_, -1.0f, 1.0f);
        }
    }
    // A short write is reported as out of memory.
    if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(const_cast<uint8_t**>(planes)), frames) < frames)
        return base::fail(av_error(AVERROR(ENOMEM)));
    // Queued only after a full write, which keeps the runs equal to the fifo's contents.
    queue(frames, false);
    return {};
}

void AudioTimeline::queue(int64_t frames, bool silence) {
    if (frames <= 0) return;
    // Adjacent runs of the same kind merge: writes of 1024 and 1024 followed by 500 silence give
    // runs {2048 samples}, {500 silence}.
    if (!runs_.empty() && runs_.back().silence == silence)
        runs_.back().frames += frames;
    else
        runs_.push_back({frames, silence});
    queued_ += frames;
}

base::Status AudioTimeline::convert(const PcmView& pcm, int offset, int frames) {
    const int bytes = av_get_bytes_per_sample(pcm.format);
    const bool planar = av_sample_fmt_is_planar(pcm.format);
    std::vector<const uint8_t*> in(size_t(planar ? pcm.channels : 1));
    for (size_t p = 0; p < in.size(); ++p)
        in[p] = pcm.planes[p] + size_t(offset) * bytes * (planar ? 1 : pcm.channels);
    // swr_get_out_samples bounds the output for `frames` inputs plus what the resampler buffers.
    Planes out(channels_, swr_get_out_samples(resampler_.get(), frames));
    const int made = swr_convert(resampler_.get(), const_cast<uint8_t**>(out.bytes()),
                                 swr_get_out_samples(resampler_.get(), frames), in.data(), frames);
    if (made < 0) return base::fail("audio resampler: ", av_error(made));
    // `made` can be 0 while the resampler buffers; write then does nothing.
    return write(out.bytes(), made);
}

void AudioTimeline::add_silence(int64_t samples) {
    // Silence is only counted here; zeros are produced by read.
    queue(samples, true);
}

base::Status AudioTimeline::add(const PcmView& pcm, int64_t position) {
    // Empty or malformed buffers are ignored and leave `expected_` untouched.
    if (pcm.frames <= 0 || pcm.sample_rate <= 0 || pcm.channels <= 0) return {};
    // Converts timeline samples into input frames. For example, 44100 Hz input on a 48000 Hz
    // timeline gives 0.91875.
    const double in_per_out = double(pcm.sample_rate) / sample_rate_;
    // Whatever lies before time zero is dropped exactly; then the buffer is
    // compared with where the previous one ended.
    const int64_t before_zero = position < 0 ? -position : 0;
    const int64_t start = position + before_zero;
    // On the first add, any positive start becomes leading silence whatever its size, since the
    // jitter threshold applies only later.
    const bool first = !expected_;
    const double jump = double(start) - expected_.value_or(0.0);
    double cut = double(before_zero);
    if (!expected_) expected_ = 0.0;
    // Example: with expected at 48000 and start at 49500, the jump of 1500 exceeds 1024, so 1500
    // samples of silence are queued and expected becomes 49500. A start of 48500 (jump 500) is
    // treated as jitter and the audio follows straight on.
    if (jump > 0 && (first || jump > kJitterSamples)) {
        // A gap within the sound (not its late start) is a hole the listener hears: worth a line
        // when a recording's sound is found broken.
        if (!first)
            base::log_line("[audio] the sound's stamps jumped ", std::llround(jump * 1000 / sample_rate_),
                           " ms ahead: filled with silence");
        // Silence goes through the resampler too, after what it still holds.
        if (auto drained = drain(); !drained) return drained;
        add_silence(int64_t(std::llround(jump)));
        expected_ = double(start);
    } else if (jump < -double(kJitterSamples)) {
        cut += -jump;
    }
    // Example: position -300 at 44100 into 48000 gives cut 300 and skip llround(275.625) = 276
    // input frames. If the cut covers the whole buffer, nothing is queued and expected stays where
    // it was.
    const int skip = int(std::min<double>(pcm.frames, std::llround(cut * in_per_out)));
    if (skip >= pcm.frames) return {};
    // After configuring, expected advances by the kept input frames at timeline rate, so output
    // the resampler still buffers is already counted in end().
    if (auto configured = configure(pcm); !configured) return configured;
    *expected_ += (pcm.frames - skip) / in_per_out;
    return convert(pcm, skip, pcm.frames - skip);
}

// A flushed resampler cannot take more input, so the next add makes a new one.
base::Status AudioTimeline::drain() {
    // Without a resampler there is nothing held.
    if (!resampler_) return {};
    // The resampler is moved out first, so a flushed one is never fed again, even after an error.
    SwrPtr resampler = std::move(resampler_);
    for (;;) {
        const int pending = swr_get_out_samples(resampler.get(), 0);
        if (pending <= 0) return {};
        Planes out(channels_, pending);
        // Null input asks the resampler for what it holds.
        const int made = swr_convert(resampler.get(), const_cast<uint8_t**>(out.bytes()), pending, nullptr, 0);
        if (made < 0) return base::fail("audio resampler: ", av_error(made));
        // Stops if the estimate promised more than the resampler gives, instead of looping.
        if (made == 0) return {};
        if (auto written = write(out.bytes(), made); !written) return written;
    }
}

int64_t AudioTimeline::end() const {
    // Before any add the timeline ends at 0.
    return expected_ ? int64_t(std::llround(*expected_)) : 0;
}

int AudioTimeline::read(float* const* planes, int count) {
    std::vector<void*> at(static_cast<size_t>(channels_));
    int done = 0;
    // One read can span several runs. Example: runs {300 silence}, {1000 samples} read with count
    // 1024 give 300 zeros then 724 fifo frames, leaving 276 in the front run.
    while (done < count && !runs_.empty()) {
        Run& run = runs_.front();
        const int n = int(std::min<int64_t>(count - done, run.frames));
        if (run.silence) {
            for (int c = 0; c < channels_; ++c) std::fill_n(planes[c] + done, n, 0.0f);
        } else {
            for (int c = 0; c < channels_; ++c) at[size_t(c)] = planes[c] + done;
            if (av_audio_fifo_read(fifo_.get(), at.data(), n) < n) break;  // cannot happen: the runs count the fifo
        }
        done += n;
        // `queued_` and `read_position_` move only by what was handed out.
        queued_ -= n;
        if ((run.frames -= n) == 0) runs_.pop_front();
    }
    read_position_ += done;
    return done;
}

base::Status AudioTimeline::pad_to(int count) {
    // Example: count 1024 with 600 available adds 424 silence; nothing is added when enough is
    // waiting. This does not move `expected_`, so end() stays put.
    add_silence(std::max<int64_t>(0, count - available()));
    return {};
}

base::Status AudioTimeline::fill_to(int64_t position) {
    const int64_t at = end();
    if (position <= at) return {};
    // After what the resampler still holds.
    if (auto drained = drain(); !drained) return drained;
    // Drained output was already counted in `expected_` by add, so the silence starts at end().
    // Example: end 1000 and position 1500 give 500 silence.
    add_silence(position - at);
    expected_ = double(position);
    return {};
}

}  // namespace platform::media::ffmpeg
