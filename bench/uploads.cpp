// The two halves of the upload bench (bench/uploads.sh):
//
//   bench_uploads serve                 a loopback storage service (no checksum); prints its URL
//                                       and serves until its standard input closes
//   bench_uploads upload URL FILE MODE  one upload_file_to_storage, MODE "whole" or "resumable";
//                                       prints {"wall_seconds", "status"}
//
// The upload runs in a process of its own so that its peak memory can be read on its own.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "commands/recording_emitter.h"
#include "commands/storage_upload.h"
#include "platform/http/transport.h"
#include "support/storage_server.h"

namespace {

int serve() {
    testing_http::StorageServer server({.hash = false});
    std::printf("%s\n", server.url().c_str());
    std::fflush(stdout);
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
}

// Counts events without keeping them: the bench measures the upload, not a recorder.
class CountingEmitter final : public commands::EventEmitter {
public:
    base::Status emit(std::string_view, base::json::Value) override {
        ++count;
        return {};
    }
    long count = 0;
};

int upload(const std::string& url, const std::string& file, bool resumable) {
    commands::UploadEnvironment env;
    env.make_agent = [] { return platform::http::make_curl_pooled_agent({}); };
    commands::set_upload_environment(env);
    auto events = std::make_shared<CountingEmitter>();
    const auto started = std::chrono::steady_clock::now();
    auto result = commands::upload_file_to_storage(events, url, file, {{"content-type", "video/mp4"}}, "bench", resumable);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!result) {
        std::fprintf(stderr, "bench_uploads: %s\n", result.error().c_str());
        return 1;
    }
    std::printf("{\"wall_seconds\":%.3f,\"status\":%d,\"events\":%ld}\n", wall, result->status, events->count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return serve();
    if (argc == 5 && std::strcmp(argv[1], "upload") == 0) return upload(argv[2], argv[3], std::strcmp(argv[4], "resumable") == 0);
    std::fprintf(stderr, "usage: bench_uploads serve | bench_uploads upload URL FILE whole|resumable\n");
    return 2;
}
