/*
 * Holds the one process-wide Backend behind a guard: reads copy it out, and binds swap in the new
 * one and answer the old.
 */
#include "glimbar/backend.h"

#include <utility>

#include "base/guarded.h"

namespace glimbar {
namespace {

base::Guarded<Backend>& bound() {
    static base::Guarded<Backend> backend;
    return backend;
}

}  // namespace

Backend backend() {
    return bound().with([](const Backend& b) { return b; });
}

Backend set_backend(Backend backend) {
    return bound().with([&](Backend& b) { return std::exchange(b, std::move(backend)); });
}

}  // namespace glimbar
