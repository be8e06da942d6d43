// The backend module against the curl command line, in the same run, on one scripted server on
// 127.0.0.1:
//   download  a 256 MiB answer streamed into a file (the download of a shared recording)
//             against `curl -o FILE`
//   raw       a 256 MiB request body sent with the proxy (the raw-body command's routine)
//             against `curl --data-binary @FILE`
//   small     a small GET through the proxy's shared agent, per request, against one curl
//             process fetching the same URL many times on one kept connection
// Each round runs both sides one after the other; the medians are reported with the ratio
// curl / ours (throughput: >= 0.9 is the goal; per request: below 1 means ours is slower).
//
//   bench_backend_proxy [ROUNDS] [MIB] [SMALL_REQUESTS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/download.h"
#include "backend/environment.h"
#include "backend/send.h"
#include "platform_bindings/backend.h"
#include "support/scripted_http.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_of(const std::function<bool()>& run) {
    auto start = Clock::now();
    if (!run()) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
    const int small = argc > 3 ? std::atoi(argv[3]) : 500;
    const uint64_t size = mib << 20;
    ::setenv("no_proxy", "*", 1);
    platform_bindings::bind_backend();

    testing_http::ServerOptions options;
    options.keep_body_bytes = 0;
    options.digest_bodies = false;
    testing_http::ScriptedServer server(
        [&](const testing_http::RecordedRequest& r) {
            if (r.target == "/big") {
                testing_http::Reply reply;
                reply.streamed_size = size;
                reply.piece = 1 << 20;
                reply.fill = [](uint64_t, std::span<char>) {};  // the same bytes each piece: the client's cost is measured
                return reply;
            }
            if (r.target == "/upload") return testing_http::Reply::text(200, std::to_string(r.body_size));
            return testing_http::Reply::text(200, R"({"ok":true,"items":[1,2,3]})");
        },
        options);
    testing_media::TempDir dir;
    const auto body_file = dir / "body.bin";
    {
        std::ofstream out(body_file, std::ios::binary);
        std::string piece(1 << 20, 'm');
        for (uint64_t i = 0; i < mib; ++i) out.write(piece.data(), std::streamsize(piece.size()));
    }
    std::vector<uint8_t> body(size, 'm');

    std::vector<double> ours_down, curl_down, ours_up, curl_up, ours_small, curl_small;
    for (int round = 0; round < rounds; ++round) {
        ours_down.push_back(seconds_of([&] {
            auto saved = backend::save_mivo_download_in_dir(server.url("/big"), "big.bin", dir.path() / "ours");
            bool ok = saved && fs::file_size(*saved) == size;
            fs::remove_all(dir.path() / "ours");
            return ok;
        }));
        curl_down.push_back(seconds_of([&] {
            bool ok = shell("curl -sf -o '" + (dir / "curl.bin").string() + "' " + server.url("/big"));
            ok = ok && fs::file_size(dir / "curl.bin") == size;
            fs::remove(dir / "curl.bin");
            return ok;
        }));
        ours_up.push_back(seconds_of([&] {
            auto answer = backend::send_backend_http("POST", server.url("/upload"), {}, body);
            return answer && std::string(answer->body.begin(), answer->body.end()) == std::to_string(size);
        }));
        curl_up.push_back(seconds_of([&] {
            return shell("curl -sf -o /dev/null -H 'Expect:' --data-binary '@" + body_file.string() + "' " +
                         server.url("/upload"));
        }));
        ours_small.push_back(seconds_of([&] {
                                 for (int i = 0; i < small; ++i)
                                     if (!backend::send_backend_http("GET", server.url("/small"), {}, {})) return false;
                                 return true;
                             }) /
                             small);
        // One process, one kept connection: the URL list goes in a config file.
        const auto config = dir / "urls.txt";
        {
            std::ofstream list(config);
            for (int i = 0; i < small; ++i) list << "url = \"" << server.url("/small") << "\"\noutput = /dev/null\n";
        }
        curl_small.push_back(seconds_of([&] { return shell("curl -sf -K '" + config.string() + "'"); }) / small);
    }
    const double mib_d = double(mib);
    std::printf("download %llu MiB: ours %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (goal >= 0.9)\n",
                (unsigned long long)mib, mib_d / median(ours_down), mib_d / median(curl_down),
                median(curl_down) / median(ours_down));
    std::printf("raw request %llu MiB: ours %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (goal >= 0.9)\n",
                (unsigned long long)mib, mib_d / median(ours_up), mib_d / median(curl_up),
                median(curl_up) / median(ours_up));
    std::printf("small request: ours %.1f us, curl %.1f us, ratio %.2f\n", median(ours_small) * 1e6,
                median(curl_small) * 1e6, median(curl_small) / median(ours_small));
    return 0;
}
