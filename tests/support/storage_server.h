// A storage service on 127.0.0.1 for upload tests and benches: whole-file PUTs, and resumable
// uploads in the chunk protocol (PUTs with "content-range: bytes S-E/T", 308 with "Range:
// bytes=0-N" for what it holds, status probes "bytes */T"). It keeps no bytes, only how many
// arrived in order and their SHA-256, so any file size fits. A test's plan makes a request
// misbehave: an error status, a reset part-way through the body, a stall, an acknowledgement
// short of the chunk or of nothing new.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback_connections.h"
#include "support/sha256.h"

namespace testing_http {

// One request as the server saw it.
struct StorageRequest {
    int index = 0;              // order of arrival among all requests
    int data_index = -1;        // order among the PUTs that carry data (chunks or whole files)
    bool probe = false;         // "content-range: bytes */T"
    std::string content_range;  // as sent; empty for a whole-file PUT
    std::optional<uint64_t> content_length;
    uint64_t start = 0, end = 0;  // the chunk's byte range [start, end)
    uint64_t total = 0;
    uint64_t body_bytes = 0;  // how many body bytes arrived
    std::vector<std::pair<std::string, std::string>> headers;
};

// What the server does with one request instead of its usual answer.
struct StorageFault {
    enum class Kind { none, status, reset_after, stall, acknowledge_only } kind = Kind::none;
    int status = 0;     // status: answered after reading the body, nothing kept
    uint64_t bytes = 0;  // reset_after: body bytes read before the reset (kept in whole 256 KiB
                         // steps, as services keep partial chunks); acknowledge_only: bytes kept
    static StorageFault answer(int status) { return {Kind::status, status, 0}; }
    static StorageFault reset_after(uint64_t bytes) { return {Kind::reset_after, 0, bytes}; }
    static StorageFault stall() { return {Kind::stall, 0, 0}; }
    static StorageFault acknowledge_only(uint64_t bytes) { return {Kind::acknowledge_only, 0, bytes}; }
};

class StorageServer {
public:
    struct Options {
        bool hash = true;  // benches turn the checksum off
        uint16_t done_status = 200;
        std::string done_body = R"({"name":"recording.mp4"})";
        // Consulted for every request (probes included); Kind::none answers as usual.
        std::function<StorageFault(const StorageRequest&)> plan;
        // How long a stall holds the connection at most.
        int stall_seconds = 30;
    };

    // A slow or stuck storage service: the first PUT of data is held unanswered for at most
    // this long; everything after it is answered as usual.
    static Options first_put_held(int seconds) {
        return {.plan = [](const StorageRequest& r) {
                    return r.data_index == 0 ? StorageFault::stall() : StorageFault{};
                },
                .stall_seconds = seconds};
    }

    explicit StorageServer(Options options);
    ~StorageServer();

    // The upload URL; its query stands for the signature a real one carries.
    std::string url() const;
    // Bytes held in order (resumable), or the bytes of the last whole-file PUT that completed.
    uint64_t held() const;
    // SHA-256 (hex) of the bytes held.
    std::string sha256() const;
    std::vector<StorageRequest> requests() const;
    int connections() const;

private:
    void serve(Connection& connection);
    // Serves one request; false ends the connection.
    bool handle(Connection& connection, const RequestHead& head);

    struct State;
    Options options_;
    std::unique_ptr<State> state_;
    std::unique_ptr<ConnectionServer> server_;
};

}  // namespace testing_http
