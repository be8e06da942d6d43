#include "commands/recorder_controls_replay.h"

#include <map>
#include <optional>
#include <variant>

#include "commands/recorder_controls.h"

namespace commands {

namespace shell = platform::shell;

namespace {

// Main thread only: written by the steps and by listeners, which all run there.
struct ControlsTold {
    std::optional<std::string> mode;
    bool shown = false;
    // The latest payload of each event kept during the showing, by event.
    std::map<std::string, base::json::Value, std::less<>> during_showing;
};

void tell(const shell::App& app, std::string_view event, base::json::Value payload) {
    (void)app.emit_to(std::string(kRecorderControlsLabel), std::string(event), std::move(payload));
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
        return;
    }
    if (auto kept = told.during_showing.find(event); kept != told.during_showing.end() && app.page_listens(controls, kControlsShownEvent))
        tell(app, event, kept->second);
}

}  // namespace

void replay_to_late_controls_page(const shell::App& app, shell::WindowId controls) {
    if (app.manage(ControlsTold{})) {
        for (auto event : {kRecorderPauseStateEvent, kRecorderNoticeEvent})
            (void)app.listen(std::string(event), [app, event = std::string(event)](const base::json::Value& payload) {
                auto told = app.state<ControlsTold>();
                if (told && told->shown) told->during_showing.insert_or_assign(event, payload);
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
    }
}

}  // namespace commands
