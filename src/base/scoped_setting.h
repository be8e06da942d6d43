// Puts a process-wide setting in place for its life and restores the one it replaced: the
// environments of the recorders in tests. `Set` stores a value and answers the previous one.
#pragma once

#include <utility>

namespace base {

template <class T, T (*Set)(T)>
class ScopedSetting {
public:
    explicit ScopedSetting(T value) : previous_(Set(std::move(value))) {}
    ~ScopedSetting() { Set(std::move(previous_)); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    T previous_;
};

}  // namespace base
