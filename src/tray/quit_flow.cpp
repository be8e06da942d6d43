/*
 * Runs the user's quit. request_quit exits at once when nothing records or uploads; otherwise it
 * shows a three-button dialog, and on_answer then emits the stop-and-save event or starts
 * finalize_and_exit. The atomic flags dialog_open_ and finalizing_ turn repeated quit requests
 * into no-ops while a dialog or a finalisation is under way. finalize runs on its own thread: it
 * starts a stop worker, waits at most finalize_wait, and exits 0 whatever the outcome. Callbacks
 * capture shared_from_this, so the flow must be owned by a shared_ptr.
 */
#include "tray/quit_flow.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/panic.h"
#include "telemetry/telemetry.h"

namespace tray {

namespace {

using telemetry::Level;

// The stop worker's one result, waited for with a limit; a late result is dropped.
struct StopChannel {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<base::Status> result;
    // The flag the wait's predicate tests, so spurious wake-ups are ignored.
    bool closed = false;
};

// Threads are detached; a failure to create one panics.
template <class F>
void spawn(F&& f) {
    try {
        std::thread(std::forward<F>(f)).detach();
    } catch (const std::system_error&) {
        base::panic("failed to spawn thread");
    }
}

}  // namespace

bool QuitFlow::request_quit(const std::shared_ptr<TrayState>& state) {
    // A dialog already open or a finalisation under way makes this a no-op.
    if (dialog_open_.load() || finalizing_.load()) return true;
    const bool recording = services_.video_recording() || services_.audio_recording();
    // A null state counts as not uploading.
    const bool uploading = state && state->snapshot().uploading;
    if (!recording && !uploading) {
        services_.exit(0);
        return true;
    }
    // Closes the race where two callers both pass the load check above; only one shows the dialog.
    if (dialog_open_.exchange(true)) return true;
    const std::string message = recording ? "A recording is in progress. Stop and save it before quitting?"
                                          : "An upload is in progress. Keep Mivor open until it finishes?";
    services_.show_dialog("Quit Mivor", message, {"Stop and Save", "Quit Anyway", "Cancel"},
                          [self = shared_from_this(), recording](const std::string& answer) {
                              // Cleared before acting, so after Cancel a later quit asks again.
                              self->dialog_open_ = false;
                              self->on_answer(answer, recording);
                          });
    return true;
}

void QuitFlow::on_answer(const std::string& answer, bool recording) {
    // Every other answer, Cancel included, leaves the program running.
    if (answer == "Stop and Save" && recording) {
        if (auto emitted = services_.emit(kQuitStopAndSaveEvent); !emitted)
            telemetry::report_message("quit_stop_and_save_emit", Level::Error,
                                      "failed to request recording stop: " + emitted.error());
    } else if (answer == "Quit Anyway") {
        finalize_and_exit();
    }
}

void QuitFlow::finalize_and_exit() {
    if (finalizing_.exchange(true)) return;
    spawn([self = shared_from_this()] { self->finalize(); });
}

void QuitFlow::finalize() {
    // The channel is shared with the worker, so a worker that finishes after the timeout still
    // writes into live memory.
    auto channel = std::make_shared<StopChannel>();
    spawn([channel, services = services_] {
        base::Status outcome;
        // Video is checked before audio, and only one of them is stopped.
        if (services.video_recording()) outcome = services.stop_video();
        else if (services.audio_recording()) outcome = services.stop_audio();
        std::lock_guard lock(channel->mutex);
        channel->result = std::move(outcome);
        channel->closed = true;
        channel->done.notify_all();
    });
    std::optional<base::Status> result;
    {
        std::unique_lock lock(channel->mutex);
        // Returns when the worker closes the channel or the wait runs out. With the default 60000
        // ms, a timeout is reported as "60s".
        channel->done.wait_for(lock, services_.finalize_wait, [&] { return channel->closed; });
        // Copied under the lock; an empty result means the wait timed out.
        result = channel->result;
    }
    if (!result) {
        telemetry::report_message("quit_anyway_finalize_timeout", Level::Error,
                                  "recording finalization did not finish within " +
                                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(services_.finalize_wait).count()) +
                                      "s; output may be truncated");
    } else if (*result) {
        telemetry::report_message("quit_anyway_finalize", Level::Info, "recording finalized before forced quit");
    } else {
        telemetry::report_message("quit_anyway_finalize", Level::Warning,
                                  "recording finalize failed before forced quit: " + result->error());
    }
    // Exits whether the stop succeeded, failed or timed out.
    services_.exit(0);
}

}  // namespace tray
