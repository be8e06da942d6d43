// Request bodies of the `ipc` scheme as the GTK back-end gets them from the web engine.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "base/result.h"
#include "platform/shell/invocation.h"

namespace platform::shell {

struct Core;

// The request's body as a stream (owned by the caller), or null when it has none. A body that holds
// a Blob (fetch or XMLHttpRequest with a Blob, or a FormData with one) cannot be read here: the
// engine keeps Blob contents in its network process, and asking for such a body in this process
// dereferences a missing blob registry. That fault is caught and answered as
// "the body of command <name> cannot be read: send its bytes, not a Blob". Main thread.
base::Result<GInputStream*> request_body(WebKitURISchemeRequest* request, const std::string& command);

// A raw body read on the calling thread in blocking reads, capped at kMaxRawBody. Takes `stream`;
// lets go of it on the main thread (the stream holds the engine's form data, which is not
// thread-safe to release), or where it is when the loop has ended.
std::shared_ptr<BodySource> streamed_body(GInputStream* stream, const std::shared_ptr<Core>& core,
                                          std::string command);

}  // namespace platform::shell
