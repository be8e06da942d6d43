// The values of the context that a deployment chooses: the web hosts the
// front end talks to and the key that signs updates. Everything here is
// public; no secret is built into the program. The defaults name hosts under
// the reserved ".example" domain, so an unconfigured build never reaches a
// stranger's server; the program's composition root sets the real ones.
#pragma once

#include <string>

#include "base/result.h"

namespace app_context {

// Origins are "https://" + host (+ ":port"), without a path or a final slash.
struct HostSettings {
    // The product's backend: the update endpoint and the backend proxy.
    std::string backend = "https://api.mivor.example";
    // The hosted sign-in service and the host of its images.
    std::string sign_in = "https://accounts.mivor.example";
    std::string sign_in_images = "https://img.accounts.mivor.example";
    // A bare domain: every subdomain of it may serve avatar images.
    std::string avatar_image_domain = "avatars.mivor.example";
    // Receives the front end's crash reports.
    std::string crash_ingest = "https://crash.mivor.example";
    // The one further origin pages may show in a frame.
    std::string framed = "https://www.mivor.example";
};

// The Base64 text of the public half of the update signing key, in the form
// scripts/make-update-key prints: a minisign public key file of two
// lines (comment, key), Base64-encoded as a whole.
inline constexpr const char* kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjY3OTBBNkRBQUFFOTlGMApS"
    "V1R3bWE2cWJRcDVKdTA1cWo2QmY2REF2ZU9BR0hJOUpqSUZpeCtPa21qd3l6S3p4MWJxWXlONQo=";

struct ContextSettings {
    HostSettings hosts;
    std::string updater_public_key = kUpdaterPublicKey;
};

// Refuses a value that is not what its field says, since each one ends up in
// a Content-Security-Policy header or an update URL, where a blank, a ";" or a
// path would change the meaning. Error: the field's name, ": ", the value and why.
[[nodiscard]] base::Status check_settings(const ContextSettings& settings);

}  // namespace app_context
