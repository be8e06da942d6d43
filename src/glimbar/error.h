// The errors of the status-item library's operations.
#pragma once

#include <expected>
#include <string>

namespace glimbar {

struct Error {
    enum class Kind {
        OsError,           // the desktop refused or failed; `text` is its own
        PngEncodingError,  // an icon could not be encoded; `text` is the encoder's
        NotMainThread,     // "not on the main thread"
    };
    Kind kind = Kind::OsError;
    std::string text;

    static Error not_main_thread() { return {Kind::NotMainThread, "not on the main thread"}; }
    static Error os(std::string cause) { return {Kind::OsError, std::move(cause)}; }
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace glimbar
