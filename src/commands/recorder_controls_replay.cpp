#include "commands/recorder_controls_replay.h"

#include <algorithm>
#include <map>
#include <optional>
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

// Main thread only: written by the steps and by listeners, which all run there.
struct ControlsTold {
    const base::Clock* clock = nullptr;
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

// The main page's paused state, as the controls show it: a refused pause or resume repeats the
// state the recording stays in, so only a change moves the clock.
void follow_pause(ControlsTold& told, const base::json::Value& payload) {
    const auto* fields = payload.object();
    const auto* field = fields ? base::json::find(*fields, "paused") : nullptr;
    const bool* paused = field ? std::get_if<bool>(&field->data) : nullptr;
    if (!paused) return;
    auto& recorded = told.recorded;
    const auto now = told.clock->monotonic();
    if (*paused && recorded.since) recorded = {.before = recorded.at(now), .since = std::nullopt};
    else if (!*paused && !recorded.since) recorded.since = now;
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
                if (event == kRecorderPauseStateEvent) follow_pause(*told, payload);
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

void remember_controls_shown(const shell::App& app, bool shown) {
    if (auto told = app.state<ControlsTold>()) {
        told->shown = shown;
        told->during_showing.clear();
        // Each show is a new recording, counted from now; the controls' page does the same.
        told->recorded = {.since = shown ? std::optional(told->clock->monotonic()) : std::nullopt};
    }
}

}  // namespace commands
