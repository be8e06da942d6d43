/*
 * Turns the calling thread's backtrace into text lines. capture_stack gets addresses from
 * backtrace and their text from backtrace_symbols. It then rewrites each frame through
 * readable_frame, which passes the mangled part between '(' and '+' to demangle. FreeDeleter
 * releases the malloc'd buffers of backtrace_symbols and __cxa_demangle with std::free.
 */
#include "telemetry/stack.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace telemetry {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// "module(_ZN3fooEv+0x12) [0x…]" → "module(foo()+0x12) [0x…]".
std::string readable_frame(const std::string& frame) {
    const auto open = frame.find('(');
    const auto plus = frame.find('+', open);
    // A frame with no '(' or no '+' after it, or with '+' right after '(' (no symbol, as in
    // "module(+0x12)"), comes back unchanged.
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return frame;
    const std::string symbol = frame.substr(open + 1, plus - open - 1);
    return frame.substr(0, open + 1) + demangle(symbol.c_str()) + frame.substr(plus);
}

}  // namespace

std::string demangle(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, FreeDeleter> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status));
    return status == 0 && plain ? std::string(plain.get()) : std::string(mangled);
}

std::vector<std::string> capture_stack(std::size_t max_frames, std::size_t skip) {
    // One slot more than max_frames + skip, because address 0 is capture_stack itself. The loop
    // below starts past it, at skip + 1.
    std::vector<void*> addresses(max_frames + skip + 1);
    const int count = ::backtrace(addresses.data(), static_cast<int>(addresses.size()));
    std::unique_ptr<char*, FreeDeleter> symbols(::backtrace_symbols(addresses.data(), count));
    std::vector<std::string> frames;
    if (!symbols) return frames;
    for (int i = static_cast<int>(skip) + 1; i < count && frames.size() < max_frames; ++i)
        frames.push_back(readable_frame(symbols.get()[i]));
    return frames;
}

}  // namespace telemetry
