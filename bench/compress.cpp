// Compresses one movie through the 1920x1080 export, as the compress command
// does, and reports what it cost.
//
//   bench_compress IN.mov OUT.mp4
//
// Prints one JSON line: wall seconds, the process's CPU seconds (user +
// system, every thread) and the output's size.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform_bindings/bindings.h"
#include "video/compress_macos/compress_to_mp4.h"

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_compress IN.mov OUT.mp4\n");
        return 2;
    }
    platform_bindings::bind_post_processing();
    const auto started = std::chrono::steady_clock::now();
    auto done = video::compress_macos::compress_to_mp4_with_gain(argv[1], argv[2], false, {}, 1.0f);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!done) {
        std::fprintf(stderr, "bench_compress: %s\n", done.error().c_str());
        return 1;
    }
    std::printf("{\"wall_seconds\":%.3f,\"cpu_seconds\":%.3f,\"size_bytes\":%llu}\n", wall, cpu_seconds(),
                (unsigned long long)std::filesystem::file_size(argv[2]));
    return 0;
}
