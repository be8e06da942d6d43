// The real back-ends of the uploads and of the keychain, for the desktop program's main: a
// fresh-connection libcurl agent per storage request, and the Secret Service for the token.
#pragma once

namespace platform_bindings {

void bind_uploads_and_keychain();

}  // namespace platform_bindings
