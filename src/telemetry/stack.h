// The calling thread's stack as text, and type names as a reader knows them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace telemetry {

// Up to `max_frames` frames of the calling thread, innermost first, leaving out the `skip`
// innermost (this function is never among them). Each frame reads "module(function+offset)
// [address]" with the function demangled when it has a symbol.
std::vector<std::string> capture_stack(std::size_t max_frames, std::size_t skip = 0);

// The readable form of a mangled name; the name itself when it does not demangle.
std::string demangle(const char* mangled);

}  // namespace telemetry
