// Events: to every listening web view and native listener, or to one window's page.
#include "base/json/write.h"
#include "platform/shell/gtk_internal.h"

namespace platform::shell {
namespace {

// Names pages and native code may use: letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_'))
            return false;
    return true;
}

// Checks the name, then queues the delivery on the core; a set label limits it to that window's
// page, and `sender` reaches only native listeners.
base::Status post_delivery(const std::shared_ptr<Core>& core, std::string event, base::json::Value payload,
                           std::optional<std::string> label, std::optional<std::string> sender = std::nullopt) {
    if (!valid_event_name(event)) return base::fail("invalid event name `", event, "`");
    // Queued even on the main thread: an emitter never waits for listeners, and a listener that
    // emits again cannot recurse.
    return core->post(
        [core, event = std::move(event), payload = std::move(payload), label = std::move(label),
         sender = std::move(sender)] { core->deliver(event, payload, label, sender); },
        false);
}

}  // namespace

// Main thread, from a queued task. A page counts only while its count for the event is above zero,
// and with `only_label` only the window of that label is tried.
void Core::deliver(const std::string& event, const base::json::Value& payload,
                   const std::optional<std::string>& only_label, const std::optional<std::string>& sender) {
    std::string script;
    for (auto& [id, window] : windows) {
        if (only_label && window->label != *only_label) continue;
        auto it = window->listened.find(event);
        if (it == window->listened.end() || it->second <= 0) continue;
        // The script is built once, for the first page that listens, and reused for the rest; when
        // no page listens, the payload is never serialised.
        if (script.empty())
            script = "window.__mivorIpc&&window.__mivorIpc.__deliver(" + base::json::to_compact(event) + "," +
                     base::json::to_compact(payload) + ")";
        // Fire and forget: no callback, so the page's result and errors are not seen here.
        webkit_web_view_evaluate_javascript(window->web_view, script.data(), gssize(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
    // Events sent to one label reach pages only, never native listeners.
    if (only_label) return;
    // Matching listeners are copied out first, so one that calls listen or unlisten while it runs
    // does not change this round.
    std::vector<App::SourcedListener> matching;
    for (auto& listener : *listeners.lock())
        if (listener.event == event) matching.push_back(listener.listener);
    for (auto& listener : matching) listener(payload, sender);
}

base::Status emit_from_window(const std::shared_ptr<Core>& core, std::string sender, std::string event,
                              base::json::Value payload) {
    return post_delivery(core, std::move(event), std::move(payload), std::nullopt, std::move(sender));
}

base::Status App::emit(std::string event, base::json::Value payload) const {
    return post_delivery(core_, std::move(event), std::move(payload), std::nullopt);
}

base::Status App::emit_to(std::string label, std::string event, base::json::Value payload) const {
    return post_delivery(core_, std::move(event), std::move(payload), std::move(label));
}

std::uint64_t App::listen(std::string event, Listener listener) const {
    // Wrapped as a sourced listener that drops the sender, so both kinds share one list.
    return listen_with_sender(std::move(event), [listener = std::move(listener)](
                                                    const base::json::Value& payload,
                                                    const std::optional<std::string>&) { listener(payload); });
}

std::uint64_t App::listen_with_sender(std::string event, SourcedListener listener) const {
    // Ids come from an atomic counter that starts at 1, so the first id is 1.
    const std::uint64_t id = core_->next_listener++;
    core_->listeners.lock()->push_back({id, std::move(event), std::move(listener)});
    return id;
}

bool App::page_listens(WindowId id, std::string_view event) const {
    core_->assert_main_thread();
    const ShellWindow* window = core_->find(id);
    if (window == nullptr) return false;
    // Takes the same view as deliver: a count of zero or less means the page does not listen.
    auto it = window->listened.find(std::string(event));
    return it != window->listened.end() && it->second > 0;
}

void App::unlisten(std::uint64_t id) const {
    auto all = core_->listeners.lock();
    // An unknown id removes nothing; every entry with this id goes.
    std::erase_if(*all, [id](const NativeListener& l) { return l.id == id; });
}

}  // namespace platform::shell
