/*
 * Tests the JSON manifest proofshot writes after a run. manifest_json builds the document from the
 * artifact folder, platform, execution identity and checks. validation::manifest_text renders it,
 * so a golden string can pin the layout byte for byte. Other tests cover how the top-level passed
 * flag is derived and how write_manifest fills the identity from the environment. They also check
 * that it replaces an existing file and reports a write error on the stream it is given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "proofshot/check.h"
#include "proofshot/targets.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "validation/check_json.h"

namespace {

using base::json::Object;
using base::json::Value;
using proofshot::Check;
using proofshot::CheckStatus;

// Three checks, one of each status, built with the same helpers the real checks use; only the
// failed one carries an artifact path.
std::vector<Check> sample_checks() {
    proofshot::MonitorInfo display{.id = 1, .name = "Built-in Display", .x = 0, .y = 0, .width = 1512,
                                   .height = 982, .scale_factor = 2, .is_primary = true};
    return {
        proofshot::without_artifact("list_monitors", CheckStatus::Passed,
                                    Object{{"monitors", base::json::Array{proofshot::monitor_json(display)}},
                                           {"count", 1}}),
        // Members added out of order, nested, with texts that need escapes.
        proofshot::failed("record_region_with_mic",
                          Object{{"probe", Object{{"streams", base::json::Array{Object{{"width", 720},
                                                                                       {"codec_type", "video"}}}},
                                                  {"format", Object{}}}},
                                 {"error", "tab\there \"quoted\" \x01 caf\xC3\xA9 a/b"},
                                 {"empty", base::json::Array{}},
                                 {"ratio", 0.5}},
                          std::filesystem::path("out") / "native-region-recording-with-mic.mov"),
        proofshot::without_artifact("record_window_with_mic", CheckStatus::Skipped,
                                    Object{{"reason", "no eligible windows returned"}}),
    };
}

// The whole layout, byte for byte.
TEST(ProofshotManifest, GoldenBytes) {
    // The artifact folder holds a byte that is not valid UTF-8, so the expected text shows it
    // replaced. The identity sets only os_user and cwd, yet backend_user_id and auth_mode still
    // appear in the output.
    const auto manifest = proofshot::manifest_json(std::string("out/\xff-x"), "linux",
                                                   {.os_user = "tester", .cwd = "/home/tester"}, sample_checks());
    EXPECT_EQ(validation::manifest_text(manifest), R"({
  "platform": "linux",
  "artifact_dir": "out/)" "\xEF\xBF\xBD" R"(-x",
  "execution_identity": {
    "os_user": "tester",
    "cwd": "/home/tester",
    "backend_user_id": null,
    "auth_mode": "none_local_native_artifacts_only"
  },
  "passed": false,
  "checks": [
    {
      "name": "list_monitors",
      "status": "passed",
      "details": {
        "count": 1,
        "monitors": [
          {
            "height": 982,
            "id": 1,
            "is_primary": true,
            "name": "Built-in Display",
            "scale_factor": 2.0,
            "width": 1512,
            "x": 0,
            "y": 0
          }
        ]
      },
      "artifact": null
    },
    {
      "name": "record_region_with_mic",
      "status": "failed",
      "details": {
        "empty": [],
        "error": "tab\there \"quoted\" \u0001 caf)" "\xC3\xA9" R"( a/b",
        "probe": {
          "format": {},
          "streams": [
            {
              "codec_type": "video",
              "width": 720
            }
          ]
        },
        "ratio": 0.5
      },
      "artifact": "out/native-region-recording-with-mic.mov"
    },
    {
      "name": "record_window_with_mic",
      "status": "skipped",
      "details": {
        "reason": "no eligible windows returned"
      },
      "artifact": null
    }
  ]
})");
}

TEST(ProofshotManifest, PassedCountsFailedOnly) {
    const proofshot::ExecutionIdentity who{};
    // Builds a manifest from the given checks with an empty identity and returns its passed
    // member.
    const auto passed_of = [&](std::vector<Check> checks) {
        const auto manifest = proofshot::manifest_json("d", "linux", who, checks);
        return *base::json::find(*manifest.object(), "passed");
    };
    // passed is true with no checks and with a skip plus a pass, and turns false once any check
    // failed; skips never count against it.
    EXPECT_EQ(passed_of({}), Value(true));
    EXPECT_EQ(passed_of({proofshot::without_artifact("a", CheckStatus::Skipped, Object{}),
                         proofshot::passed("b", Object{}, "x")}),
              Value(true));
    EXPECT_EQ(passed_of({proofshot::passed("b", Object{}, "x"), proofshot::failed("c", Object{}, "y")}),
              Value(false));
    // An empty check list still produces a checks member, as an empty array.
    const auto empty = proofshot::manifest_json("d", "linux", who, {});
    EXPECT_EQ(*base::json::find(*empty.object(), "checks"), Value(base::json::Array{}));
}

TEST(ProofshotManifest, WrittenFileReplacesTheOldOneAndReadsTheEnvironment) {
    testing_media::TempDir dir;
    // A 100,000-byte file already sits where the manifest goes; the equality below proves the new
    // manifest replaces it wholly rather than overwriting its start.
    ASSERT_TRUE(base::write_file_atomic(dir / "manifest.json", std::string(100'000, 'x')));
    // With USER unset, os_user is written as null while cwd comes from the process's working
    // directory.
    testing_support::ScopedEnv no_user("USER", std::nullopt);
    std::ostringstream err;
    // skipped builds the native_capture record that the expected manifest below spells out
    // explicitly; a successful write prints nothing to err.
    proofshot::write_manifest(dir.path(), "linux", {proofshot::skipped(Object{{"reason", "r"}})}, err);
    EXPECT_EQ(err.str(), "");
    auto written = base::read_file(dir / "manifest.json");
    ASSERT_TRUE(written.has_value());
    const auto expected = proofshot::manifest_json(
        dir.path(), "linux", {.cwd = std::filesystem::current_path().string()},
        {proofshot::without_artifact("native_capture", CheckStatus::Skipped, Object{{"reason", "r"}})});
    EXPECT_EQ(*written, validation::manifest_text(expected));
    EXPECT_NE(written->find(R"("os_user": null,)"), std::string::npos);
    // The file ends at the closing brace, with no trailing newline.
    EXPECT_NE(written->back(), '\n');
}

TEST(ProofshotManifest, WriteFailureIsPrintedOnly) {
    testing_media::TempDir dir;
    std::ostringstream err;
    // The target folder was never created, so the write fails. The failure is printed with the OS
    // error text and code, and the call returns normally.
    proofshot::write_manifest(dir / "vanished", "linux", {}, err);
    EXPECT_EQ(err.str(), "write manifest: No such file or directory (os error 2)\n");
}

}  // namespace
