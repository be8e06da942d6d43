// The application context is built on a thread of its own with an 8 MiB stack: its generated
// constructor holds large tables on the stack, more than a default thread may offer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "app_context/app_context.h"

namespace lib {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "gen-app-context";
inline constexpr const char* kContextPanicLine =
    "mivor: the generated application context panicked during creation\n";

// Runs `make` on a new thread with a kContextThreadStack stack and joins it at once. A thread
// that cannot be created panics with "unable to create thread with 8MiB stack: " and the
// system's text; a `make` that throws writes kContextPanicLine to standard error and ends the
// process with status 101.
std::shared_ptr<const app_context::AppContext> build_context_on_thread(
    const std::function<app_context::AppContext()>& make);

}  // namespace lib
