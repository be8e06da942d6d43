// What the main window's page is asked from outside it: captures (shortcuts, the tray, the
// launcher), the tray's requests, links and the post-capture panel's hand-over. Until the page can
// act (its scripts have run and it listens) nothing sent to it would be heard, so everything is
// held here and handed over, in the order asked, once the page says it is ready. Only one capture
// is held: a later one replaces it, as a user pressing twice means the second. A new document in
// the main window (a reload, a replaced web process) or a new main window makes the page not ready
// again until it says so.
//
// Threads: any thread; the work runs on the main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/json/value.h"
#include "platform/shell/shell.h"

namespace lib {

// Main thread, before the main window's page can load: starts listening for the page's word
// (platform::shell::kPageReadyEvent, which the main page sends once it has its capture hook and
// listens for its requests).
// Idempotent.
void install_main_page_gate(const platform::shell::App& app);

// Runs the capture in the main page now when it is ready, else holds it (replacing a held one).
void capture_in_main_page(const platform::shell::App& app, std::string leaf_id);

// Emits the event now when the main page is ready, else holds it for the page.
void send_to_main_page(const platform::shell::App& app, std::string event, base::json::Value payload);

// Runs the step on the main thread once the main page has first said it is ready (after what was
// held for it has been handed over), or soon when it has already. Work that would compete with the
// main page's first paint and first answers waits here.
void after_main_page_first_ready(const platform::shell::App& app, std::function<void()> step);

}  // namespace lib
