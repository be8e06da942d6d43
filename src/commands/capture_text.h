// Capture results as command answers: a capture error becomes its text.
#pragma once

#include "base/result.h"
#include "capture/macos/capture_error.h"

namespace commands {

template <class T>
base::Result<T> as_text(capture::macos::CaptureResult<T> result) {
    if (!result) return std::unexpected(result.error().text());
    return std::move(*result);
}

}  // namespace commands
