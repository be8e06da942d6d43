// The one way to end the process when nothing can go on: run the panic hooks
// (panic.log, crash report) and exit with status 101.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace base {

struct PanicInfo {
    std::string message;
    std::source_location location;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Installs a hook and answers the one it replaced, so a hook can chain to it.
// The default hook prints "thread panicked at file:line:column:\nmessage" to stderr.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

[[noreturn]] void panic(std::string_view message,
                        std::source_location location = std::source_location::current());

}  // namespace base
