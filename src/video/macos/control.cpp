/*
 * Pause and resume share set_paused, which holds RECORDING, requires a recorder-tool session in
 * the slot, and signals its child. The status queries read the published summary instead of
 * locking. set_active_share_id rewrites the session's breadcrumb atomically, changing only the
 * share id.
 */
#include "video/macos/control.h"

#include <csignal>

#include "base/files.h"
#include "video/macos/persisted_state.h"
#include "video/macos/recording_slot.h"

namespace video::macos {
namespace {

constexpr const char* kPauseUnsupported = "Pause is not supported yet for computer-audio recordings.";

// Stops or continues the recorder tool; `pause` is the state it should end in.
base::Status set_paused(bool pause) {
    auto slot = RECORDING.lock();
    if (!*slot) return base::fail("Not recording");
    auto* session = std::get_if<ScreencaptureActive>(&**slot);
    if (session == nullptr) return base::fail(kPauseUnsupported);
    // Already in the requested state, so no signal is sent and a repeated pause or resume
    // succeeds.
    if (session->paused == pause) return {};
    const int sig = pause ? SIGSTOP : SIGCONT;
    if (auto sent = session->child.signal(sig); !sent) {
        // The call's result as kill(2) gives it.
        return base::fail(pause ? "SIGSTOP" : "SIGCONT", " screencapture pid ", std::to_string(session->child.pid()),
                          " failed (rc=-1)");
    }
    // Set only after the signal succeeded, so a failed kill leaves the stored state matching the
    // process.
    session->paused = pause;
    (void)session->child.take_stderr();  // what the tool said while running is not kept
    return {};
}

}  // namespace

base::Status pause() { return set_paused(true); }
base::Status resume() { return set_paused(false); }

bool is_recording() { return RECORDING.summary().recording; }

bool is_paused() { return RECORDING.summary().paused; }

base::Status set_active_share_id(const std::string& share_id) {
    auto slot = RECORDING.lock();
    if (!*slot) return base::fail("No recording is active");
    const auto& state_path =
        std::visit([](const auto& session) -> const std::filesystem::path& { return session.state_path; }, **slot);
    // Read back from disk rather than rebuilt, so every other field the start wrote is kept as
    // stored.
    auto bytes = base::read_regular_file(state_path, base::kStateFileCap);
    if (!bytes) return base::fail("read recording state: ", bytes.error());
    auto state = decode_persisted_state(*bytes);
    if (!state) return base::fail("parse recording state: ", state.error());
    state->share_id = share_id;
    if (auto written = base::write_file_atomic(state_path, encode_persisted_state(*state)); !written)
        return base::fail("write recording state: ", written.error());
    return {};
}

}  // namespace video::macos
