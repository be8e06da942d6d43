// Synchronous commands called through the real dispatcher on a test host, answered as the
// dispatch fixture describes them ("json:…", "error:…"). Header-only, for GoogleTest tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/json/value.h"
#include "dispatch/dispatcher.h"
#include "runtime/runtime.h"
#include "support/dispatch_fixture.h"

namespace testing_dispatch {

struct SyncCalls {
    runtime::Runtime rt;
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
    dispatch::Dispatcher dispatcher{rt, host};

    std::string call(const std::string& name, base::json::Value payload = base::json::Object{}) {
        auto answered = std::make_shared<Answered>();
        auto invocation = testing_dispatch::invocation(name, std::move(payload), answered);
        EXPECT_TRUE(dispatcher(invocation)) << name;
        EXPECT_TRUE(answered->done()) << name << " is synchronous";
        return describe(answered->wait());
    }
};

}  // namespace testing_dispatch
