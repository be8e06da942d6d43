// The resumable mode of storage uploads: the file goes in 8 MiB chunks, each a PUT with
// "content-range"; the service acknowledges what it holds with 308 and a "range" header, and
// after a failed attempt a status probe ("content-range: bytes */total") tells where to resume.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "commands/storage_upload.h"

namespace commands {

inline constexpr uint64_t kResumableChunkBytes = 8 * 1024 * 1024;
// 308 answers in a row that acknowledge nothing new before the chunk is given up.
inline constexpr int kStalledAcknowledgements = 5;

// The offset of the first byte the service lacks, from a "range" value "bytes=A-B" (blanks
// around it allowed): B + 1. None for anything else, and when B + 1 overflows.
std::optional<uint64_t> acknowledged_byte_count(const std::optional<std::string>& range);

// An empty PUT with "content-range: bytes */{total}" (no caller headers).
platform::http::Outcome<UploadHttpResponse> probe_resumable_upload(const UploadEnvironment& env,
                                                                    platform::http::Agent& agent,
                                                                    const std::string& url, uint64_t total);

// The chunks and probes after the common start, ending with the final probe.
UploadOutcome send_resumable(const UploadEnvironment& env, platform::http::Agent& agent, const std::string& url, int fd,
                             const std::map<std::string, std::string>& headers, const UploadProgressSink& sink,
                             const CancelFlag& flag);

}  // namespace commands
