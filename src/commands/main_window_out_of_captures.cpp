/*
 * Keeps track of what needs the main window's capture mark (one recording flag and a count of live
 * screenshots) in one locked record. After each change it sets or clears the mark on the main
 * thread, but only when the wanted state differs from the one last applied.
 */
#include "commands/main_window_out_of_captures.h"

#include <mutex>
#include <variant>

#include "base/log_text.h"
#include "platform/shell/panels.h"
#include "windows/main_thread.h"

namespace commands {

namespace shell = platform::shell;

namespace {

constexpr std::string_view kMainLabel = "main";

// What holds the mark now. The lock stays held while the mark changes, so that two changes reach
// the window in the order they were made.
struct Holds {
    std::mutex mutex;
    bool recording = false;
    int shots = 0;
    bool marked = false;
};

Holds& holds() {
    static Holds shared;
    return shared;
}

void apply(const shell::App& app, Holds& h) {
    // For example, with a region recording and one screenshot running, ending the recording leaves
    // shots at 1, so the mark stays until the screenshot's destructor.
    const bool wanted = h.recording || h.shots > 0;
    if (wanted == h.marked) return;
    auto applied = windows::run_on_main_thread_sync(app, [app, wanted] {
        if (auto window = app.window_by_label(kMainLabel)) shell::set_excluded_from_capture(app, *window, wanted);
    });
    // On failure marked keeps its old value, so the next change tries again.
    if (!applied) {
        base::log_line("[window] main window capture mark: ", applied.error());
        return;
    }
    h.marked = wanted;
}

template <class Change>
void change(const shell::App& app, Change&& change_holds) {
    Holds& h = holds();
    std::lock_guard lock(h.mutex);
    change_holds(h);
    apply(app, h);
}

}  // namespace

void main_window_out_of_recording(const shell::App& app, const video::VideoScope& scope) {
    if (std::holds_alternative<video::VideoScope::Window>(scope.target)) return;
    change(app, [](Holds& h) { h.recording = true; });
}

void main_window_back_after_recording(const shell::App& app) {
    change(app, [](Holds& h) { h.recording = false; });
}

// Construction and destruction pair up, so shots returns to its earlier count.
MainWindowOutOfShot::MainWindowOutOfShot(const shell::App& app) : app_(app) {
    change(app, [](Holds& h) { ++h.shots; });
}

MainWindowOutOfShot::~MainWindowOutOfShot() {
    change(app_, [](Holds& h) { --h.shots; });
}

}  // namespace commands
