#include "commands/recorder_controls_replay.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "commands/recorder_controls.h"

namespace commands {

namespace shell = platform::shell;
using Clock = std::chrono::steady_clock;

namespace {

// The time recorded during one showing: what earlier runs recorded, and when the current run
// began (none while paused).
struct RecordedTime {
    Clock::duration before{};
    std::optional<Clock::time_point> since;

    Clock::duration at(Clock::time_point now) const { return before + (since ? now - *since : Clock::duration{}); }
};

// When the recorder last came up, stamped by the start's worker thread as the start answers;
// the next show takes it.
struct StartStamp {
    std::mutex mutex;
    std::optional<Clock::time_point> at;

    void set(std::optional<Clock::time_point> value) {
        std::lock_guard lock(mutex);
        at = value;
    }
    std::optional<Clock::time_point> take() {
        std::lock_guard lock(mutex);
        return std::exchange(at, std::nullopt);
    }
};

// Main thread only (but `started`, guarded of its own): written by the steps and by listeners,
// which all run there.
struct ControlsTold {
    const base::Clock* clock = nullptr;
    std::shared_ptr<StartStamp> started = std::make_shared<StartStamp>();
    std::optional<std::string> mode;
    bool shown = false;
    RecordedTime recorded;
    // The latest payload of each event kept during the showing, by event.
    std::map<std::string, base::json::Value, std::less<>> during_showing;
};

void tell(const shell::App& app, std::string_view event, base::json::Value payload) {
    (void)app.emit_to(std::string(kRecorderControlsLabel), std::string(event), std::move(payload));
}

void tell_clock(const shell::App& app, const ControlsTold& told) {
    const auto elapsed = told.recorded.at(told.clock->monotonic());
    tell(app, kControlsClockEvent,
         controls_clock_payload(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed), !told.recorded.since));
}

// A refused pause or resume repeats the state the recording stays in, so only a change moves the
// clock; the recorder's own pause, and the main page's paused state after it, are one change.
void follow_pause(ControlsTold& told, bool paused) {
    auto& recorded = told.recorded;
    const auto now = told.clock->monotonic();
    if (paused && recorded.since) recorded = {.before = recorded.at(now), .since = std::nullopt};
    else if (!paused && !recorded.since) recorded.since = now;
}

// The main page's paused state, as the controls show it.
void follow_pause(ControlsTold& told, const base::json::Value& payload) {
    const auto* fields = payload.object();
    const auto* field = fields ? base::json::find(*fields, "paused") : nullptr;
    const bool* paused = field ? std::get_if<bool>(&field->data) : nullptr;
    if (paused) follow_pause(told, *paused);
}

void on_page_listens(const shell::App& app, ControlsTold& told, shell::WindowId controls, const std::string& event) {
    if (event == kControlsConfigureEvent) {
        if (told.mode) tell(app, event, base::json::Object{{"mode", *told.mode}});
        return;
    }
    if (!told.shown) return;
    if (event == kControlsShownEvent) {
        tell(app, event, nullptr);
        // What the page listened for before it heard of the showing.
        for (const auto& [kept, payload] : told.during_showing)
            if (app.page_listens(controls, kept)) tell(app, kept, payload);
        if (app.page_listens(controls, kControlsClockEvent)) tell_clock(app, told);
        return;
    }
    if (!app.page_listens(controls, kControlsShownEvent)) return;
    if (event == kControlsClockEvent) tell_clock(app, told);
    else if (auto kept = told.during_showing.find(event); kept != told.during_showing.end()) tell(app, event, kept->second);
}

}  // namespace

base::json::Value controls_clock_payload(std::chrono::milliseconds elapsed, bool paused) {
    return base::json::Object{{"elapsedMs", uint64_t(std::max<int64_t>(elapsed.count(), 0))}, {"paused", paused}};
}

void replay_to_late_controls_page(const shell::App& app, shell::WindowId controls, const base::Clock& clock) {
    if (app.manage(ControlsTold{.clock = &clock})) {
        for (auto event : {kRecorderPauseStateEvent, kRecorderNoticeEvent})
            (void)app.listen(std::string(event), [app, event = std::string(event)](const base::json::Value& payload) {
                auto told = app.state<ControlsTold>();
                if (!told || !told->shown) return;
                told->during_showing.insert_or_assign(event, payload);
                if (event == kRecorderPauseStateEvent) {
                    follow_pause(*told, payload);
                    tell_clock(app, *told);
                }
            });
    }
    (void)app.on_window_event(controls, [controls](shell::App& app, shell::WindowEvent& event) {
        const auto* listens = std::get_if<shell::PageListens>(&event);
        if (auto told = app.state<ControlsTold>(); told && listens) on_page_listens(app, *told, controls, listens->event);
    });
}

void remember_controls_configured(const shell::App& app, const std::string& mode) {
    if (auto told = app.state<ControlsTold>()) told->mode = mode;
}

void remember_recording_started(const shell::App& app) {
    if (auto told = app.state<ControlsTold>()) told->started->set(told->clock->monotonic());
}

void remember_controls_shown(const shell::App& app, bool shown) {
    if (auto told = app.state<ControlsTold>()) {
        told->shown = shown;
        told->during_showing.clear();
        // Each show is a new recording, counted from when its recorder came up (from now when no
        // start was stamped since the last show or hide).
        const auto started = told->started->take();
        told->recorded = {.since = shown ? std::optional(started.value_or(told->clock->monotonic())) : std::nullopt};
    }
}

void remember_recording_paused(const shell::App& app, bool paused) {
    if (auto told = app.state<ControlsTold>(); told && told->shown) {
        follow_pause(*told, paused);
        tell_clock(app, *told);
    }
}

void tell_controls_clock(const shell::App& app) {
    if (auto told = app.state<ControlsTold>(); told && told->shown) tell_clock(app, *told);
}

}  // namespace commands
