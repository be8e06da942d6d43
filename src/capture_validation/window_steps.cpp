/*
 * Window steps for the validation run, each handed to the main thread and awaited. The overlay
 * wait registers two listeners that feed one shared ReportChannel, shows the overlay, then blocks
 * on the channel, and Listening removes both listeners on every return path. Main-window steps
 * look the window up by label inside the main-thread call, so a missing window becomes an error.
 */
#include "capture_validation/window_steps.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "windows/main_thread.h"

namespace capture_validation {
namespace {

namespace json = base::json;
namespace shell = platform::shell;

// The reports of one wait, first in first out. Listeners send from the main thread; a report sent
// once the wait is over is dropped.
struct ReportChannel {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<StreamReport> reports;
    // Set by the first wait that ends; after that, send drops reports, so a listener firing late
    // cannot fill a deque no one reads.
    bool closed = false;

    void send(StreamReport report) {
        std::lock_guard lock(mutex);
        if (closed) return;
        reports.push_back(std::move(report));
        arrived.notify_all();
    }
    std::optional<StreamReport> first_within(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wakeups, and a report already queued returns at once, so a
        // report sent during the show is not lost.
        arrived.wait_for(lock, limit, [&] { return !reports.empty(); });
        std::optional<StreamReport> first;
        if (!reports.empty()) first = std::move(reports.front());
        // Only the first report decides the outcome: an error report that follows a ready report
        // is discarded.
        reports.clear();
        closed = true;
        return first;
    }
};

// Removes the listeners however the wait ends.
struct Listening {
    const shell::App& app;
    std::uint64_t ready = 0;
    std::uint64_t error = 0;
    ~Listening() {
        app.unlisten(ready);
        app.unlisten(error);
    }
};

std::uint64_t listen_to_overlay(const shell::App& app, const char* event, const std::shared_ptr<ReportChannel>& channel,
                                StreamReport (*report)(const json::Value&)) {
    // The closure holds the channel by shared_ptr, so a callback arriving after the wait has
    // returned still finds a live, closed channel and its report is dropped.
    return app.listen_with_sender(event, [channel, report](const json::Value& payload,
                                                           const std::optional<std::string>& sender) {
        // Any page may emit any event; only the overlay's own page speaks for its camera.
        if (sender == kOverlayLabel) channel->send(report(payload));
    });
}

std::string flag(bool value) { return value ? "true" : "false"; }

base::Result<shell::WindowId> main_window(const shell::App& app) {
    if (auto id = app.window_by_label(kMainLabel)) return *id;
    return base::fail("main window not available");
}

}  // namespace

// Example: 2560x1600 at scale 2.0 gives 1280.0 x 800.0.
std::pair<double, double> logical_size(std::uint32_t width, std::uint32_t height, double scale) {
    return {double(width) / scale, double(height) / scale};
}

base::Status visibility_matches(bool read, bool asked) {
    if (read == asked) return {};
    return base::fail("main visible=", flag(read), ", expected ", flag(asked));
}

StreamReport ready_report(const json::Value& payload) { return {.ready = true, .value = payload}; }

StreamReport error_report(const json::Value& payload) {
    if (const auto* object = payload.object())
        if (const json::Value* message = json::find(*object, "message"); message && message->string())
            return {.ready = false, .error = *message->string()};
    return {.ready = false, .error = "camera stream error"};
}

base::Result<json::Value> show_camera_and_wait(const shell::App& app, const video::VideoScope& scope,
                                               const ShowOverlay& show, std::chrono::milliseconds limit) {
    // The wait below blocks this thread while the main thread delivers the listener callbacks, so
    // on the main thread the wait could never be satisfied.
    if (app.on_main_thread()) return base::fail("show_camera_and_wait: must not run on the main thread");
    auto channel = std::make_shared<ReportChannel>();
    Listening listening{app};
    listening.ready = listen_to_overlay(app, kStreamReadyEvent, channel, ready_report);
    listening.error = listen_to_overlay(app, kStreamErrorEvent, channel, error_report);
    // A failed show returns its error, and the Listening destructor still removes both listeners.
    if (auto shown = show(app, scope); !shown) return std::unexpected(shown.error());
    // The limit starts only once show has returned, so a slow show does not use up any of it.
    auto first = channel->first_within(limit);
    if (!first) return base::fail("camera overlay did not report a ready stream within 6s");
    // An error report fails with its text, e.g. a payload of {"message":"denied"} fails with
    // "denied".
    if (!first->ready) return base::fail(first->error);
    return std::move(first->value);
}

base::Status focus_main(const shell::App& app) {
    // The lambda captures app by reference, which holds only because this call waits for the
    // lambda to finish.
    return windows::run_on_main_thread_sync(app, [&app]() -> base::Status {
        auto id = main_window(app);
        if (!id) return std::unexpected(id.error());
        return app.request(*id, shell::SetFocus{});
    });
}

base::Status set_main_visible(const shell::App& app, bool visible) {
    return windows::run_on_main_thread_sync(app, [&app, visible]() -> base::Status {
        auto id = main_window(app);
        if (!id) return std::unexpected(id.error());
        // Visibility is read back after the request, so a request the shell accepts but does not
        // apply shows up as a mismatch.
        auto requested = visible ? app.request(*id, shell::Show{}) : app.request(*id, shell::Hide{});
        if (!requested) return requested;
        auto read = app.is_visible(*id);
        if (!read) return std::unexpected(read.error());
        return visibility_matches(*read, visible);
    });
}

base::Result<std::pair<double, double>> camera_overlay_logical_size(const shell::App& app) {
    return windows::run_on_main_thread_sync(app, [&app]() -> base::Result<std::pair<double, double>> {
        auto id = app.window_by_label(kOverlayLabel);
        if (!id) return base::fail("camera-overlay window not available");
        auto scale = app.scale_factor(*id);
        if (!scale) return std::unexpected(scale.error());
        auto size = app.outer_size(*id);
        if (!size) return std::unexpected(size.error());
        return logical_size(size->width, size->height, *scale);
    });
}

}  // namespace capture_validation
