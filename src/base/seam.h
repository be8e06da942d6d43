// A seam is a std::function in a module's settings that each program's main binds to a real
// back-end (the composition root); modules hold no default back-end. A module used in a
// program that left a seam unbound answers a text saying so instead of throwing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace base {

// "no <what> is bound in this program"
std::string unbound_seam(std::string_view what);

// Calls the seam, or answers unbound_seam(what) when it is empty. For seams answering a Result.
template <class R, class... Params, class... Args>
R call_seam(const std::function<R(Params...)>& seam, std::string_view what, Args&&... args) {
    if (!seam) return std::unexpected(unbound_seam(what));
    return seam(std::forward<Args>(args)...);
}

}  // namespace base
