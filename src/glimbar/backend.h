// The desktop back-end status items are made with. Empty until the program's main binds it
// (platform_bindings::bind_status_items); tests may put their own in place for a scope.
#pragma once

#include <functional>
#include <memory>

#include "base/result.h"
#include "base/scoped_setting.h"
#include "platform/status_item/status_item.h"

namespace glimbar {

struct Backend {
    std::function<base::Result<std::unique_ptr<platform::status_item::StatusItem>>(
        const platform::status_item::Appearance&, platform::status_item::Callbacks)>
        create_item;
};

// A copy of the bound back-end; binding answers the previous one. Thread-safe.
Backend backend();
Backend set_backend(Backend backend);

using ScopedBackend = base::ScopedSetting<Backend, set_backend>;

}  // namespace glimbar
