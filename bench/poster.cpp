// Makes one poster of a movie the way the poster command does (the
// `qlmanage` helper beside this program, then the scaling) and reports what
// it cost.
//
//   bench_poster MOVIE MAX_DIM
//
// Prints one JSON line: wall seconds and the PNG's size.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "video/poster_macos/poster.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_poster MOVIE MAX_DIM\n");
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    auto poster = video::poster_macos::generate_poster(argv[1], uint32_t(std::strtoul(argv[2], nullptr, 10)));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!poster || !*poster) {
        std::fprintf(stderr, "bench_poster: %s\n", poster ? "no poster" : poster.error().c_str());
        return 1;
    }
    std::printf("{\"wall_seconds\":%.3f,\"size_bytes\":%zu}\n", wall, (*poster)->size());
    return 0;
}
