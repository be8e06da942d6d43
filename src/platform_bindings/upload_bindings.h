// The real back-ends of the uploads and of the keychain, for the desktop program's main: a
// libcurl agent of its own for each upload (its connection kept from chunk to chunk, dropped
// after a failure), and the Secret Service for the token.
#pragma once

namespace platform_bindings {

void bind_uploads_and_keychain();

}  // namespace platform_bindings
