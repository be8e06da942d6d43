// Where a build of the program looks for its updates and whose signature it trusts: the context
// settings (the backend's origin carries the update endpoint, and the update key) and the
// transport the updater uses. The shipped program's channel is in update_channel.cpp; a test
// build of the same main links a channel of its own in its place, so the shipped program has no
// switch that would point it elsewhere.
#pragma once

#include <memory>

#include "app_context/settings.h"
#include "platform/http/transport.h"

namespace mivor_program {

struct UpdateChannel {
    app_context::ContextSettings settings;
    std::shared_ptr<platform::http::Agent> agent;
};

UpdateChannel update_channel();

}  // namespace mivor_program
