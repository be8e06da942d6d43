#include "base/panic.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/log_text.h"

namespace base {
namespace {

void default_hook(const PanicInfo& info) {
    // The message may carry outside text: it stays one line.
    std::fprintf(stderr, "thread panicked at %s:%u:%u:\n%s\n", info.location.file_name(),
                 info.location.line(), info.location.column(), log_escaped(info.message).c_str());
    std::fflush(stderr);
}

std::mutex hook_mutex;
PanicHook& hook_slot() {
    static PanicHook hook = default_hook;
    return hook;
}

}  // namespace

PanicHook take_panic_hook() {
    std::lock_guard lock(hook_mutex);
    PanicHook previous = std::move(hook_slot());
    hook_slot() = default_hook;
    return previous ? previous : PanicHook(default_hook);
}

void set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex);
    hook_slot() = hook ? std::move(hook) : PanicHook(default_hook);
}

void panic(std::string_view message, std::source_location location) {
    // A panic inside a hook must not recurse into the hooks again.
    static std::atomic<bool> panicking{false};
    if (panicking.exchange(true)) std::_Exit(101);
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = hook_slot();
    }
    hook(PanicInfo{std::string(message), location});
    std::fflush(nullptr);
    std::_Exit(101);
}

}  // namespace base
