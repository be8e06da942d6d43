// The main view's account flows in a real window on the built front end, the program's dispatch
// behind it, against loopback servers for the backend, the web service and storage, with the
// real Secret Service of the headless session: a refused and an accepted sign-in, a download
// that is not found and one that is saved into Downloads, a recording made in the window and
// uploaded (cancelled while the storage service holds the body, then uploaded again); and at the
// next start the kept sign-in is restored and signed out.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "backend/environment.h"
#include "base/json/parse.h"
#include "commands/keychain.h"
#include "commands/storage_upload.h"
#include "platform/keychain/secret_store.h"
#include "support/backend_fixture.h"
#include "support/front_end_window.h"
#include "support/headless_display.h"
#include "support/loopback_http.h"
#include "support/scoped_env.h"
#include "support/storage_server.h"
#include "support/temp_dir.h"
#include "support/upload_fixture.h"
#include "video/macos/control.h"
#include "video/macos/stop.h"

namespace {

namespace fs = std::filesystem;
using testing_front_end::field;
using testing_front_end::text_field;
using testing_front_end::FrontEndWindow;

const std::string kSharedBytes = "the bytes of a shared recording";

// The backend and the web service on one loopback server: the account endpoints the front end
// calls through the proxy, and the web service's download links.
class Backend {
public:
    Backend() : server_([this](const testing_http::Request& r) { return answer(r); }) {}

    std::string origin() const { return server_.origin(); }
    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    std::string storage_url;
    std::vector<std::string> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    testing_http::Response answer(const testing_http::Request& r) {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body));
        }
        auto json = [](int status, std::string body) { return testing_http::Response{status, "application/json", std::move(body)}; };
        auto bearer = [&](const std::string& token) {
            auto it = r.headers.find("authorization");
            return it != r.headers.end() && it->second == "Bearer " + token;
        };
        if (r.path == "/v1/auth/sign-in")
            return r.body == R"({"email":"ada@test.example","password":"correct"})"
                       ? json(200, R"({"refresh_token":"refresh-1","access_token":"access-1","email":"ada@test.example"})")
                       : json(401, R"({"error":"wrong"})");
        if (r.path == "/v1/auth/refresh")
            return r.body == R"({"refresh_token":"refresh-1"})"
                       ? json(200, R"({"refresh_token":"refresh-2","access_token":"access-2","email":"ada@test.example"})")
                       : json(401, "{}");
        if (r.path == "/v1/auth/sign-out") return json(200, "{}");
        if (r.path == "/v1/uploads" && bearer("access-1"))
            return json(200, R"({"upload_url":")" + storage_url +
                                 R"(","headers":{"content-type":"video/quicktime"},"resumable":false,"share_url":")" +
                                 origin() + R"(/v/up1"})");
        if (r.method == "GET" && r.path == "/v/abc/download") return {200, "video/mp4", kSharedBytes};
        return json(404, "{}");
    }

    mutable std::mutex mutex_;
    std::vector<std::string> seen_;
    testing_http::LoopbackServer server_;
};

// Drives the page like a user and reports what each step showed; a step that does not come
// within its time reports where it stopped.
std::string driver(const std::string& steps) {
    return R"JS(
const seen = { violations: [], errors: [] };
document.addEventListener('securitypolicyviolation', e => seen.violations.push(e.violatedDirective + ' ' + e.blockedURI));
window.addEventListener('error', e => seen.errors.push(String(e.message)));
const sleep = ms => new Promise(r => setTimeout(r, ms));
const panel = () => document.querySelector('.account-panel');
const shown = () => (panel() ? panel().innerText : '');
const until = async (what, cond, ms = 45000) => {
  for (let t = 0; t < ms; t += 100) { const v = cond(); if (v) return v; await sleep(100); }
  const status = document.querySelector('.page-notice');
  throw new Error('no ' + what + ' in: ' + shown() + ' / status: ' + (status ? status.innerText : ''));
};
const button = label => [...document.querySelectorAll('button')].find(b => b.textContent.trim() === label && !b.disabled);
const click = async label => (await until('button ' + label, () => button(label))).click();
const fill = async (name, value) => {
  const input = await until('field ' + name, () => document.querySelector(`input[name="${name}"]`));
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await sleep(50);
};
const has = text => () => shown().includes(text);
window.addEventListener('load', async () => {
  const r = { steps: [] };
  try {
)JS" + steps + R"JS(
  } catch (e) {
    r.failure = String(e.message || e);
  }
  if (panel()) panel().scrollIntoView();
  await sleep(300);
  r.account = shown();
  r.violations = seen.violations;
  r.errors = seen.errors;
  await window.__mivorIpc.invoke('report', r);
});
)JS";
}

class AccountFlows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(testing_x11::outside_headless_session(), "");
        ASSERT_TRUE(fs::exists(kDist / "index.html")) << "build the mivor_web target first";
        ASSERT_TRUE(commands::clear_refresh_token());
        backend_.storage_url = storage_.url();
        auto env = testing_backend::test_environment(backend_sleeper_);
        env.hosts = {.backend = backend_.origin(), .sign_in = backend_.origin(), .web = backend_.host(), .web_scheme = "http"};
        env.downloads_dir = [this]() -> base::Result<fs::path> { return downloads_; };
        backend_env_.emplace(env);
    }
    void TearDown() override {
        (void)commands::clear_refresh_token();
        if (video::macos::is_recording()) (void)video::macos::stop();
    }

    // One start of the main window running `steps`; the report it sent.
    base::json::Value run(const std::string& steps, const std::string& shot) {
        FrontEndWindow window(pages_, csp_, driver(steps));
        window.screenshot = shots_ / shot;
        fs::remove(window.screenshot);
        EXPECT_EQ(window.harness.run(std::chrono::seconds(180)), 0) << base::json::to_compact(window.report);
        return window.report;
    }

    const fs::path kDist = MIVOR_WEB_DIST;
    testing_media::TempDir dir_;
    testing_support::ScopedEnv data_home_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
    testing_support::ScopedEnv tmpdir_{"TMPDIR", fs::canonical(dir_.path()).string()};
    testing_support::ScopedEnv no_proxy_{"no_proxy", "*"};
    fs::path downloads_ = dir_.path() / "Downloads";
    commands::ScopedSecretStore keychain_{platform::keychain::open_secret_service_entry};
    testing_upload::RecordingSleeper upload_sleeper_;
    testing_upload::TestClock upload_clock_;
    commands::ScopedUploadEnvironment upload_env_{testing_upload::test_environment(upload_clock_, upload_sleeper_)};
    // The first PUT is held unanswered, as a stuck storage service does, until the cancel ends it
    // (30 s at most, far longer than a busy machine takes to click "Cancel upload"; a cancel that
    // never lands shows as the retry after the hold).
    testing_http::StorageServer storage_{testing_http::StorageServer::first_put_held(30)};
    Backend backend_;
    testing_backend::RecordingSleeper backend_sleeper_;
    std::optional<backend::ScopedEnvironment> backend_env_;
    std::map<std::string, platform::shell::Asset> pages_ = testing_front_end::dist_pages(kDist);
    std::string csp_ = testing_front_end::policy_for(pages_, dir_.path());
    fs::path shots_ = [] {
        fs::path folder = fs::path(MIVOR_BUILD_DIR) / "web-screens";
        fs::create_directories(folder);
        return folder;
    }();
};

TEST_F(AccountFlows, SignInDownloadUploadWithCancelAndTheSignInKeptForTheNextStart) {
    const std::string web = backend_.origin();
    const auto first = run(R"JS(
    await until('the sign-in form', () => document.querySelector('input[name="email"]'));
    await fill('email', 'ada@test.example');
    await fill('password', 'wrong');
    await click('Sign in');
    await until('the refusal', has('Wrong email or password.'));
    r.steps.push('refused');
    await fill('password', 'correct');
    await click('Sign in');
    await until('the signed-in line', has('Signed in as ada@test.example'));
    r.steps.push('signed in');

    await fill('share-link', ')JS" + web + R"JS(/v/missing');
    await click('Download');
    await until('the not-found line', has('The recording was not found (HTTP 404).'));
    await fill('share-link', ')JS" + web + R"JS(/v/abc?t=3');
    await click('Download');
    r.saved = (await until('the saved line', () => shown().match(/Saved to (\S+)/)))[1];
    r.steps.push('downloaded');

    await click('Start recording');
    await until('a running recording', () => button('Stop'));
    await sleep(1500);
    await click('Stop');
    await click('Upload');
    await until('upload progress', () => document.querySelector('.upload-uploading progress'));
    await click('Cancel upload');
    await until('the cancelled line', has('Upload cancelled.'));
    r.steps.push('cancelled');
    await click('Upload again');
    r.uploaded = (await until('the uploaded line', () => shown().match(/Uploaded: (\S+)/)))[1];
    r.steps.push('uploaded');
)JS",
                           "account-signed-in.png");
    ASSERT_EQ(field(first, "failure"), "<absent>") << base::json::to_compact(first);
    EXPECT_EQ(field(first, "steps"), R"(["refused","signed in","downloaded","cancelled","uploaded"])");
    EXPECT_EQ(field(first, "violations"), "[]");
    EXPECT_EQ(field(first, "errors"), "[]");

    // The download landed in Downloads under the name the front end chose.
    const fs::path saved = text_field(first, "saved");
    EXPECT_EQ(saved, downloads_ / "mivo-abc.mp4");
    EXPECT_EQ(testing_front_end::read_all(saved), kSharedBytes);
    // Storage: the held PUT first; the upload that completed brought the whole file.
    const auto puts = storage_.requests();
    ASSERT_GE(puts.size(), 2u);
    EXPECT_EQ(puts.back().body_bytes, *puts.back().content_length);
    EXPECT_EQ(storage_.held(), puts.back().body_bytes);
    EXPECT_GT(storage_.held(), 0u);
    EXPECT_EQ(text_field(first, "uploaded"), web + "/v/up1");
    // The rotated token is what the keychain keeps.
    auto kept = commands::load_refresh_token();
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->value_or("<none>"), "refresh-1");

    const auto second = run(R"JS(
    await until('the restored sign-in', has('Signed in as ada@test.example'));
    r.steps.push('restored');
    await click('Sign out');
    await until('the sign-in form', () => document.querySelector('input[name="email"]'));
    r.steps.push('signed out');
)JS",
                            "account-signed-out.png");
    ASSERT_EQ(field(second, "failure"), "<absent>") << base::json::to_compact(second);
    EXPECT_EQ(field(second, "steps"), R"(["restored","signed out"])");
    auto cleared = commands::load_refresh_token();
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(*cleared, std::nullopt);

    const auto seen = backend_.seen();
    const std::vector<std::string> expected_tail{
        R"(POST /v1/auth/refresh {"refresh_token":"refresh-1"})",
        R"(POST /v1/auth/sign-out {"refresh_token":"refresh-2"})",
    };
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()), expected_tail);
}

}  // namespace
