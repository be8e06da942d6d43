// Encodes a live screen through the live movie writer and reports what it
// cost: BGRA frames of WIDTHxHEIGHT arrive on stdin (from a screen grabber),
// each stamped with the monotonic clock on arrival like a capture stream's
// sample, and go to a real-time writer with its bounded queue, so a writer
// that cannot keep up drops frames and says so.
//
//   bench_live_writer OUT.mov WIDTH HEIGHT
//
// Prints one JSON line: frames read, the writer's counters, the process's
// CPU seconds (user + system) and the recorded seconds.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "video/fragmented_writer_macos/live_writer.h"

namespace {

namespace fw = video::fragmented_writer_macos;
using platform::media::MediaTime;

// A fixed set of frame buffers, handed out and taken back like a capture
// stream's pixel-buffer pool; when all are in use the frame is skipped.
class FramePool {
public:
    FramePool(size_t count, size_t bytes) {
        for (size_t i = 0; i < count; ++i) free_.push_back(new uint8_t[bytes]);
    }
    ~FramePool() {
        std::lock_guard lock(mutex_);
        for (auto* b : free_) delete[] b;
    }
    std::shared_ptr<uint8_t> take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) return nullptr;
        uint8_t* bytes = free_.back();
        free_.pop_back();
        return std::shared_ptr<uint8_t>(bytes, [this](uint8_t* b) {
            std::lock_guard lock(mutex_);
            free_.push_back(b);
        });
    }

private:
    std::mutex mutex_;
    std::vector<uint8_t*> free_;
};

bool read_exactly(uint8_t* into, size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = ::read(0, into, bytes);
        if (n <= 0) return false;
        into += n;
        bytes -= size_t(n);
    }
    return true;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_live_writer OUT.mov WIDTH HEIGHT < bgra-frames\n");
        return 2;
    }
    const uint32_t width = uint32_t(std::atoi(argv[2])), height = uint32_t(std::atoi(argv[3]));
    const size_t bytes = size_t(width) * height * 4;
    auto writer = fw::LiveWriter::create(argv[1], width, height, false, false);
    if (!writer) {
        std::fprintf(stderr, "%s\n", writer.error().c_str());
        return 1;
    }
    FramePool pool(8, bytes);
    std::vector<uint8_t> spare(bytes);
    uint64_t read = 0, pool_empty = 0;
    MediaTime first{}, last{};
    for (;;) {
        auto buffer = pool.take();
        uint8_t* into = buffer ? buffer.get() : spare.data();
        if (!read_exactly(into, bytes)) break;
        const MediaTime now = std::chrono::steady_clock::now().time_since_epoch();
        if (read++ == 0) first = now;
        last = now;
        if (!buffer) {
            ++pool_empty;
            continue;
        }
        writer->append_video_frame({width, height, width * 4, std::shared_ptr<const uint8_t>(buffer), now});
    }
    auto stats = writer->finish();
    if (!stats) {
        std::fprintf(stderr, "%s\n", stats.error().c_str());
        return 1;
    }
    std::printf("{\"frames_read\": %llu, \"frames_written\": %llu, \"dropped_not_ready\": %llu, "
                "\"pool_empty\": %llu, \"cpu_seconds\": %.3f, \"recorded_seconds\": %.3f}\n",
                (unsigned long long)read, (unsigned long long)stats->video_frames,
                (unsigned long long)stats->video_dropped_not_ready, (unsigned long long)pool_empty, cpu_seconds(),
                std::chrono::duration<double>(last - first).count());
    return 0;
}
