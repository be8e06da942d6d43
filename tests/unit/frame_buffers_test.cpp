// Frame buffers come back for reuse when their frames are dropped, and frames outlive the pool.
#include "platform/media/frame_buffers.h"

#include <gtest/gtest.h>


namespace {

using platform::media::FrameBuffers;

TEST(FrameBuffers, DroppedFramesAreReusedAtTheSameSize) {
    auto pool = FrameBuffers::make();
    const uint8_t* first = nullptr;
    {
        auto frame = pool->take(4096);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.get()) % FrameBuffers::kAlignment, 0u);
        first = frame.get();
    }
    auto again = pool->take(4096);
    EXPECT_EQ(again.get(), first) << "the dropped buffer is handed out again";
    auto held_too = pool->take(4096);
    EXPECT_NE(held_too.get(), again.get()) << "a buffer in use is not handed out twice";
}

TEST(FrameBuffers, FramesOutliveThePool) {
    auto pool = FrameBuffers::make();
    auto frame = pool->take(256);
    ASSERT_NE(frame, nullptr);
    pool.reset();
    const_cast<uint8_t*>(frame.get())[255] = 1;  // still the frame's memory
    frame.reset();                               // freed, not given back to a gone pool
}

TEST(FrameBuffers, RowsAreAlignedTo64Bytes) {
    EXPECT_EQ(FrameBuffers::stride_for(1), 64u);
    EXPECT_EQ(FrameBuffers::stride_for(16), 64u);
    EXPECT_EQ(FrameBuffers::stride_for(17), 128u);
    EXPECT_EQ(FrameBuffers::stride_for(1920), 7680u);
}

}  // namespace
