// Uploading bytes the front end holds in one PUT, without retries or progress.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/storage_upload.h"

namespace commands {

// Limits of the one PUT: 15 s to resolve and to connect, and 60 s without a byte moving either
// way, so a dead service cannot hold the command for ever.
platform::http::Limits bytes_upload_limits();

// One PUT of `bytes` to `url` with the caller's headers; redirects followed, any status of 400
// or more an error. Errors "upload cancelled" (the id's flag already set) and "PUT failed: " +
// the client's description ("HTTP status 403" for a refused upload).
base::Result<UploadResult> upload_to_storage(const std::string& url, const std::map<std::string, std::string>& headers,
                                             std::vector<uint8_t> bytes, const std::optional<std::string>& temp_id);

}  // namespace commands
