// Small helpers the add-ons share for reading a command's arguments and answering it.
#pragma once

#include <string>
#include <string_view>

#include "base/json/read.h"
#include "platform/shell/invocation.h"

namespace platform::shell::kit {

// The named member of an arguments object, or null.
inline const base::json::Value* arg(const base::json::Value& args, std::string_view name) {
    const auto* object = args.object();
    return object ? base::json::find(*object, name) : nullptr;
}
inline const base::json::Value* arg(const Invocation& call, std::string_view name) { return arg(call.args(), name); }

// The member of an "options" object when the arguments have one, else the top-level member: the
// page's calling code sends either form.
inline const base::json::Value* option(const base::json::Value& args, std::string_view name) {
    if (const auto* options = arg(args, "options"); options && options->object())
        if (const auto* value = base::json::find(*options->object(), name)) return value;
    return arg(args, name);
}

// Text of a member that may be missing or null.
inline std::string text_or(const base::json::Value* value, std::string fallback = {}) {
    return value && value->string() ? *value->string() : std::move(fallback);
}

inline void answer(Invocation& call, const base::Status& status) {
    status ? call.resolver.json(nullptr) : call.resolver.error(status.error());
}

}  // namespace platform::shell::kit
