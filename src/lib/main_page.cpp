#include "lib/main_page.h"

#include <deque>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/log_text.h"
#include "lib/fire_capture.h"
#include "lib/main_window.h"

namespace lib {
namespace {

namespace shell = platform::shell;

// Requests held beyond this many (a page that never loads) drop the oldest, said in the log.
constexpr std::size_t kMaxHeldEvents = 32;

// Main thread only.
struct MainPageGate {
    // The main window whose page said it is ready, until a new document starts in it.
    std::optional<shell::WindowId> ready_window;
    std::set<shell::WindowId> watched;
    std::optional<std::string> capture;
    std::deque<std::pair<std::string, base::json::Value>> events;
    // Steps waiting for the page's first word; none once it came.
    std::vector<std::function<void()>> after_first_ready;
    bool was_ready = false;
};

void run_capture(const shell::App& app, shell::WindowId window, const std::string& leaf_id) {
    if (auto evaluated = app.eval(window, capture_script(leaf_id)); evaluated)
        base::log_line("[capture] handed to the main page preset=", leaf_id);
    else
        base::log_line("[capture] eval failed: ", evaluated.error());
}

void emit_now(const shell::App& app, const std::string& event, base::json::Value payload) {
    if (auto sent = app.emit(event, std::move(payload)); !sent)
        base::log_line("[main-page] emit ", event, " failed: ", sent.error());
}

// Whether the page of the live main window has said it is ready.
bool page_ready(const shell::App& app, const MainPageGate& gate) {
    return gate.ready_window && app.window_by_label(kMainWindowLabel) == gate.ready_window;
}

// A new document in the window (a reload, a replaced web process) has not said it is ready.
void watch_new_documents(const shell::App& app, const std::shared_ptr<MainPageGate>& gate, shell::WindowId window) {
    if (!gate->watched.insert(window).second) return;
    (void)app.on_window_event(window, [weak = std::weak_ptr(gate), window](shell::App&, shell::WindowEvent& event) {
        auto held = weak.lock();
        if (held && std::holds_alternative<shell::PageLoading>(event) && held->ready_window == window)
            held->ready_window.reset();
    });
}

void on_ready(const shell::App& app, const std::shared_ptr<MainPageGate>& held,
              const std::optional<std::string>& sender) {
    if (sender != kMainWindowLabel) return;
    const auto window = app.window_by_label(kMainWindowLabel);
    if (!window) return;
    auto& gate = *held;
    watch_new_documents(app, held, *window);
    gate.ready_window = window;
    auto events = std::exchange(gate.events, {});
    auto capture = std::exchange(gate.capture, std::nullopt);
    if (!events.empty() || capture) base::log_line("[main-page] ready; handing over what was held");
    for (auto& [event, payload] : events) emit_now(app, event, std::move(payload));
    // Queued behind the events' deliveries, so the page hears everything in the order it was held.
    if (capture) (void)app.post_queued([app, window = *window, leaf_id = *capture] { run_capture(app, window, leaf_id); });
    gate.was_ready = true;
    for (auto& step : std::exchange(gate.after_first_ready, {})) (void)app.post_queued(std::move(step));
}

std::shared_ptr<MainPageGate> gate_of(const shell::App& app) {
    if (auto gate = app.state<MainPageGate>()) return gate;
    app.manage_in_place<MainPageGate>();
    auto gate = app.state<MainPageGate>();
    // The listener lives in the application: it holds it weakly, or the application would never end.
    app.listen_with_sender(std::string(shell::kPageReadyEvent),
                           [core = std::weak_ptr(app.core()), weak = std::weak_ptr(gate)](
                               const base::json::Value&, const std::optional<std::string>& sender) {
                               auto alive = core.lock();
                               auto held = weak.lock();
                               if (alive && held) on_ready(shell::App(std::move(alive)), held, sender);
                           });
    return gate;
}

void on_main_thread_with_gate(const shell::App& app, std::function<void(MainPageGate&)> step) {
    (void)app.post([app, step = std::move(step)] { step(*gate_of(app)); });
}

}  // namespace

void install_main_page_gate(const shell::App& app) { (void)gate_of(app); }

void capture_in_main_page(const shell::App& app, std::string leaf_id) {
    on_main_thread_with_gate(app, [app, leaf_id = std::move(leaf_id)](MainPageGate& gate) {
        const auto window = ensure_main_window(app);
        if (!window) {
            base::log_line("[capture] main window missing");
            return;
        }
        if (page_ready(app, gate)) return run_capture(app, *window, leaf_id);
        if (gate.capture) base::log_line("[capture] replaces the held preset=", *gate.capture);
        base::log_line("[capture] held until the main page is ready preset=", leaf_id);
        gate.capture = leaf_id;
    });
}

void after_main_page_first_ready(const shell::App& app, std::function<void()> step) {
    on_main_thread_with_gate(app, [app, step = std::move(step)](MainPageGate& gate) mutable {
        if (gate.was_ready) return (void)app.post_queued(std::move(step));
        gate.after_first_ready.push_back(std::move(step));
    });
}

void send_to_main_page(const shell::App& app, std::string event, base::json::Value payload) {
    on_main_thread_with_gate(app, [app, event = std::move(event), payload = std::move(payload)](MainPageGate& gate) mutable {
        if (page_ready(app, gate)) return emit_now(app, event, std::move(payload));
        if (gate.events.size() == kMaxHeldEvents) {
            base::log_line("[main-page] too many requests held; dropped ", gate.events.front().first);
            gate.events.pop_front();
        }
        base::log_line("[main-page] held until the page is ready: ", event);
        gate.events.emplace_back(std::move(event), std::move(payload));
    });
}

}  // namespace lib
