// Questions to the PulseAudio server (PipeWire's pipewire-pulse here) on a connection of their
// own: the default devices, the sources and whether one exists. Shared by the libpulse
// back-ends of platform/audio; only files under platform/audio include this header.
#pragma once

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>

#include "base/result.h"

namespace platform::audio::pulse {

inline constexpr const char* kClientName = "mivor";

struct FreeMainloop {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct FreeContext {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct FreeOperation {
    void operator()(pa_operation* operation) const {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
};

// A connected context on its own main loop, for a few questions to the server. A query and
// the answers it collects belong to one thread.
class ServerQuery {
public:
    // Fails with "connect to audio server: Connection refused" (the server's text).
    static base::Result<ServerQuery> connect();

    pa_context* context() const { return context_.get(); }

    // Runs the loop until `started` is done. One deadline (5 s) covers the connection and
    // every operation of this query together.
    base::Status wait(pa_operation* started);

    // The context's last error, in the server's words.
    std::string error() const;

private:
    ServerQuery();
    static void on_deadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* timed_out);
    base::Status iterate();

    // Destroyed bottom-up: the context, then the loop (with the time event it owns), then the
    // flag the time event points at (on the heap, so moving the query keeps its address).
    std::unique_ptr<bool> timed_out_;
    std::unique_ptr<pa_mainloop, FreeMainloop> loop_;
    std::unique_ptr<pa_context, FreeContext> context_;
};

// Fails unless the server has a source of this name ("No such entity" when it has none).
// PipeWire, unlike PulseAudio, connects a stream for an unknown source to the default one:
// ask first, so a recording never silently takes another microphone.
base::Status require_source(const std::string& source);

}  // namespace platform::audio::pulse
