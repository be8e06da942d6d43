// The main view's account row in the dispatch table: where the services are, from the backend
// settings in force, and the web scheme that download links are checked against.
#include <gtest/gtest.h>

#include "backend/download_names.h"
#include "backend/environment.h"
#include "dispatch/dispatcher.h"
#include "dispatch/row_groups.h"
#include "dispatch/table.h"
#include "runtime/runtime.h"
#include "support/dispatch_fixture.h"

namespace {

using base::json::Value;

// Checks the row's shape in the table, not its answer: the group holds one row, and the table-wide
// select finds it by name.
TEST(AccountRows, BackendHostsIsASyncJsonRowWithoutArguments) {
    const auto rows = dispatch::account_rows();
    ASSERT_EQ(rows.size(), 1u);
    const dispatch::Row* row = dispatch::select("backend_hosts");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mode, dispatch::Mode::Sync);
    EXPECT_EQ(row->answer, dispatch::AnswerKind::Json);
    EXPECT_TRUE(row->args.empty());
}

// Runs the row through a real Dispatcher with a test host and null arguments. A false return means
// no row took the call, reported as unhandled; otherwise it blocks on the answer and renders it
// with describe, prefixed by its kind.
std::string call_backend_hosts() {
    runtime::Runtime rt;
    auto host = std::make_shared<testing_dispatch::TestHost>();
    dispatch::Dispatcher dispatcher(rt, host);
    auto answered = std::make_shared<testing_dispatch::Answered>();
    auto invocation = testing_dispatch::invocation("backend_hosts", Value(nullptr), answered);
    if (!dispatcher(invocation)) return "unhandled";
    return testing_dispatch::describe(answered->wait());
}

TEST(AccountRows, BackendHostsAnswersTheSettingsInForce) {
    EXPECT_EQ(call_backend_hosts(),
              R"(json:{"backend":"https://api.mivor.example","sign_in":"https://accounts.mivor.example","web":"https://www.mivor.example"})");

    auto env = backend::environment();
    env.hosts = {.backend = "http://127.0.0.1:4000", .sign_in = "http://127.0.0.1:4001", .web = "127.0.0.1:4002",
                 .web_scheme = "http"};
    backend::ScopedEnvironment scoped(env);
    EXPECT_EQ(call_backend_hosts(),
              R"(json:{"backend":"http://127.0.0.1:4000","sign_in":"http://127.0.0.1:4001","web":"http://127.0.0.1:4002"})");
}

// A link whose scheme differs from the one given is refused either way round, and the versioned
// path is accepted like the plain one.
TEST(AccountRows, DownloadLinksKeepToTheWebSchemeGiven) {
    struct Case {
        const char* url;
        const char* scheme;
        bool valid;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"https://127.0.0.1:4002/v/a/download", "https", true},
             {"http://127.0.0.1:4002/v/a/download", "https", false},
             {"http://127.0.0.1:4002/v/a/download", "http", true},
             {"https://127.0.0.1:4002/v/a/download", "http", false},
             {"http://127.0.0.1:4002/v/a/versions/2/download", "http", true},
         })
        EXPECT_EQ(bool(backend::validate_mivo_download_url(c.url, "127.0.0.1:4002", c.scheme)), c.valid)
            << c.url << " " << c.scheme;
}

}  // namespace
