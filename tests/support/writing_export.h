// An export session that completes at once after writing given bytes to its
// destination: what an export of a damaged source looks like to its callers
// (an empty file, bytes that are no movie), or a small real movie.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "video/asset_export.h"

namespace testing_media {

// bytes none: the session writes nothing at all.
inline video::ExportEnv completing_with(std::optional<std::string> bytes) {
    struct Writes final : platform::media::ExportSession {
        platform::media::ExportRequest request;
        std::optional<std::string> bytes;
        void start(std::function<void()> done) override {
            if (bytes) std::ofstream(request.destination, std::ios::binary) << *bytes;
            done();
        }
        float progress() const override { return 1; }
        void cancel() override {}
        platform::media::ExportStatus status() const override { return platform::media::ExportStatus::Completed; }
        std::optional<std::string> error_description() const override { return std::nullopt; }
    };
    return {.make_session = [bytes](const platform::media::ExportRequest& request) {
        auto session = std::make_unique<Writes>();
        session->request = request;
        session->bytes = bytes;
        return std::unique_ptr<platform::media::ExportSession>(std::move(session));
    }};
}

}  // namespace testing_media
