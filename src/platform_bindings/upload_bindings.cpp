/*
 * Installs a libcurl agent factory for uploads, keeping the rest of the upload environment, and
 * sets the Secret Service entry opener as the keychain's store.
 */
#include "platform_bindings/upload_bindings.h"

#include "commands/keychain.h"
#include "commands/storage_upload.h"
#include "platform/http/transport.h"
#include "platform/keychain/secret_store.h"

namespace platform_bindings {

void bind_uploads_and_keychain() {
    auto env = commands::upload_environment();
    // Each call makes a new pooled agent with default options, so separate uploads share no
    // connection.
    env.make_agent = [] { return platform::http::make_curl_pooled_agent({}); };
    commands::set_upload_environment(std::move(env));
    commands::set_secret_store(platform::keychain::open_secret_service_entry);
}

}  // namespace platform_bindings
