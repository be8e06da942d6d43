/*
 * Resizes 32-bit BGRA or RGBA pixels with libswscale's bilinear filter, keeping the channel order.
 * The swscale context lives in State behind the pimpl, so repeated scale calls with the same sizes
 * and format reuse it, and every failure text starts with the two sizes.
 */
#include <string>

#include "platform/image/scaler.h"
#include "platform/media/ffmpeg/handles.h"

namespace platform::image {

namespace ffmpeg = platform::media::ffmpeg;

struct Scaler::State {
    ffmpeg::SwsPtr context;
};

Scaler::Scaler() : state_(std::make_unique<State>()) {}
// Defaulted here, where State is complete, because unique_ptr needs the full type to destroy it.
Scaler::Scaler(Scaler&&) noexcept = default;
Scaler& Scaler::operator=(Scaler&&) noexcept = default;
Scaler::~Scaler() = default;

base::Status Scaler::scale(const PixelView& from, const MutablePixelView& to) {
    const auto what = [&] {
        return "scale " + std::to_string(from.width) + "x" + std::to_string(from.height) + " to " +
               std::to_string(to.width) + "x" + std::to_string(to.height) + ": ";
    };
    if (from.order != to.order) return base::fail(what(), "channel orders differ");
    if (from.width == 0 || from.height == 0 || to.width == 0 || to.height == 0)
        return base::fail(what(), "empty image");
    if (from.stride < from.width * 4 || to.stride < to.width * 4)
        return base::fail(what(), "rows shorter than the width");
    ffmpeg::quiet_library_logs();
    // One format on both sides, so the orders must match and only the size changes.
    const AVPixelFormat format =
        from.order == ChannelOrder::Bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
    // The cached-context call frees the old context itself when it has to make a new one.
    state_->context.reset(sws_getCachedContext(state_->context.release(), int(from.width),
                                               int(from.height), format, int(to.width),
                                               int(to.height), format, SWS_BILINEAR, nullptr,
                                               nullptr, nullptr));
    // A refused size leaves the context empty, so the next call builds one afresh.
    if (!state_->context) return base::fail(what(), "the scaler refused these sizes");
    const uint8_t* source[4] = {from.data, nullptr, nullptr, nullptr};
    const int source_stride[4] = {int(from.stride), 0, 0, 0};
    uint8_t* target[4] = {to.data, nullptr, nullptr, nullptr};
    const int target_stride[4] = {int(to.stride), 0, 0, 0};
    sws_scale(state_->context.get(), source, source_stride, 0, int(from.height), target,
              target_stride);
    return {};
}

}  // namespace platform::image
