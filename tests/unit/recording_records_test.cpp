/*
 * Pins down the JSON reading and writing of three recording records: the video scope, the audio
 * options and the persisted recording state. Each reader is driven by a table of named cases,
 * where a case gives either the value to produce or the exact error text to fail with, so any
 * change in wording fails a test. The persisted state is also compared byte for byte when encoded.
 * A fixture gives each file test its own temporary folder in which to write, read back and
 * overwrite the state file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/json/parse.h"
#include "video/audio_options.h"
#include "video/macos/persisted_state.h"
#include "video/scope.h"

namespace {

using video::RecordingAudioOptions;
using video::VideoScope;
using video::macos::PersistedState;
namespace json = base::json;

// A parse failure comes back prefixed with "parse: ", which tells a malformed input apart from an
// error of read_video_scope. No row in the scope table expects that prefix, so every input there
// must be valid JSON.
base::Result<VideoScope> scope_from(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return std::unexpected("parse: " + value.error());
    return video::read_video_scope(*value);
}

struct ScopeCase {
    const char* name;
    const char* json;
    std::optional<VideoScope> want;
    const char* error;  // expected text when want is empty
};

// Rows cover a null or absent display_id, the kind tag after other keys, the full i32 and u32
// ranges, and rejections. A repeated unknown key is ignored, while a repeated known field (kind
// included) fails, so duplicates are checked only for recognised fields. The display id 4294967295
// reads, and 4294967296 fails as out of u32.
const ScopeCase scope_cases[] = {
    {"fullscreen without display", R"({"kind":"fullscreen"})", VideoScope{VideoScope::Fullscreen{}}, ""},
    {"fullscreen null display", R"({"kind":"fullscreen","display_id":null})",
     VideoScope{VideoScope::Fullscreen{}}, ""},
    {"fullscreen display", R"({"display_id":4294967295,"kind":"fullscreen"})",
     VideoScope{VideoScope::Fullscreen{4294967295u}}, ""},
    {"tag anywhere, negative origin", R"({"x":-1440,"kind":"region","y":0,"w":800,"h":600})",
     VideoScope{VideoScope::Region{-1440, 0, 800, 600}}, ""},
    {"i32 bounds", R"({"kind":"region","x":-2147483648,"y":2147483647,"w":0,"h":4294967295})",
     VideoScope{VideoScope::Region{INT32_MIN, INT32_MAX, 0, UINT32_MAX}}, ""},
    {"window ignores extra keys", R"({"kind":"window","window_id":42,"title":"x"})",
     VideoScope{VideoScope::Window{42}}, ""},
    {"unknown key given twice is still ignored", R"({"kind":"window","a":1,"a":2,"window_id":7})",
     VideoScope{VideoScope::Window{7}}, ""},
    {"negative w", R"({"kind":"region","x":0,"y":0,"w":-5,"h":10})", std::nullopt,
     "invalid value: integer `-5`, expected u32"},
    {"missing h", R"({"kind":"region","x":0,"y":0,"w":100})", std::nullopt, "missing field `h`"},
    {"kind is case-sensitive", R"({"kind":"Region","x":0,"y":0,"w":1,"h":1})", std::nullopt,
     "unknown variant `Region`, expected one of `fullscreen`, `region`, `window`"},
    {"missing kind", R"({"window_id":42})", std::nullopt, "missing field `kind`"},
    {"kind not a string", R"({"kind":1})", std::nullopt,
     "invalid type: integer `1`, expected variant identifier"},
    {"not an object", R"([1,2])", std::nullopt,
     "invalid type: sequence, expected internally tagged enum VideoScope"},
    {"string instead of object", R"("region")", std::nullopt,
     "invalid type: string \"region\", expected internally tagged enum VideoScope"},
    {"duplicate field", R"({"kind":"window","window_id":1,"window_id":2})", std::nullopt,
     "duplicate field `window_id`"},
    {"duplicate kind", R"({"kind":"window","kind":"region","window_id":1})", std::nullopt,
     "duplicate field `kind`"},
    {"fraction", R"({"kind":"window","window_id":1.5})", std::nullopt,
     "invalid type: floating point `1.5`, expected u32"},
    {"x out of i32", R"({"kind":"region","x":2147483648,"y":0,"w":1,"h":1})", std::nullopt,
     "invalid value: integer `2147483648`, expected i32"},
    {"window id as string", R"({"kind":"window","window_id":"42"})", std::nullopt,
     "invalid type: string \"42\", expected u32"},
    {"display id above u32", R"({"kind":"fullscreen","display_id":4294967296})", std::nullopt,
     "invalid value: integer `4294967296`, expected u32"},
};

// An ASSERT failure returns from the whole test, so the rows after it are skipped; it guards the
// dereference that follows. SCOPED_TRACE attaches the row name to every failure inside the loop.
TEST(VideoScopeReading, Table) {
    for (const auto& c : scope_cases) {
        SCOPED_TRACE(c.name);
        auto got = scope_from(c.json);
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, *c.want);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

// A null pointer and a default-constructed value both read as no scope. Any other value must be a
// scope, and it fails with the same wording as the required reader.
TEST(VideoScopeReading, OptionalArgumentReadsNullAndAbsentAsNone) {
    const json::Value null_value;
    EXPECT_EQ(video::read_optional_video_scope(nullptr).value(), std::nullopt);
    EXPECT_EQ(video::read_optional_video_scope(&null_value).value(), std::nullopt);
    const json::Value number(5);
    EXPECT_EQ(video::read_optional_video_scope(&number).error(),
              "invalid type: integer `5`, expected internally tagged enum VideoScope");
}

struct AudioCase {
    const char* name;
    const char* json;
    std::optional<RecordingAudioOptions> want;
    const char* error;
};

// Omitted fields take the defaults of RecordingAudioOptions, and unknown keys are skipped.
// segmentOnly and micDeviceId are other names for segment_only and mic_device_id; giving both
// names of one field is a duplicate, reported under the snake-case name. The "all fields" row
// initialises by position, so it depends on the members being declared as microphone, computer,
// mic_device_id, segment_only.
const AudioCase audio_cases[] = {
    {"empty is all defaults", "{}", RecordingAudioOptions{}, ""},
    {"camel-case segment alias", R"({"segmentOnly":true})", RecordingAudioOptions{.segment_only = true}, ""},
    {"all fields", R"({"microphone":true,"computer":true,"mic_device_id":"73","segment_only":false,"x":1})",
     RecordingAudioOptions{true, true, "73", false}, ""},
    {"camel-case device alias", R"({"micDeviceId":"12"})", RecordingAudioOptions{.mic_device_id = "12"}, ""},
    {"null device", R"({"mic_device_id":null})", RecordingAudioOptions{}, ""},
    {"empty device reads", R"({"mic_device_id":""})", RecordingAudioOptions{.mic_device_id = ""}, ""},
    {"alias duplicate", R"({"micDeviceId":"73","mic_device_id":"73"})", std::nullopt,
     "duplicate field `mic_device_id`"},
    {"segment alias duplicate", R"({"segment_only":true,"segmentOnly":true})", std::nullopt,
     "duplicate field `segment_only`"},
    {"number is not a boolean", R"({"microphone":1})", std::nullopt,
     "invalid type: integer `1`, expected a boolean"},
    {"null is not a boolean", R"({"computer":null})", std::nullopt, "invalid type: null, expected a boolean"},
    {"device as number", R"({"mic_device_id":73})", std::nullopt,
     "invalid type: integer `73`, expected a string"},
    {"not an object", "true", std::nullopt,
     "invalid type: boolean `true`, expected struct RecordingAudioOptions"},
};

// Here a parse failure fails the row through ASSERT instead of being compared, since only the
// audio reader's errors are under test.
TEST(AudioOptionsReading, Table) {
    for (const auto& c : audio_cases) {
        SCOPED_TRACE(c.name);
        auto value = json::parse(c.json);
        ASSERT_TRUE(value.has_value()) << value.error();
        auto got = video::read_audio_options(*value);
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, *c.want);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

// Shifts a one left by n in 128 bits, so n must be below 128. pow2(64) is 18446744073709551616,
// one past the largest 64-bit value, so a start of that size shows started_at_ms is not cut to 64
// bits.
constexpr json::u128 pow2(int n) { return json::u128(1) << n; }

// Encoding is compact, with keys in declaration order and absent optionals written as null rather
// than left out. The second record checks string escaping: the quotes and the newline in the path
// become escape sequences, while the high bytes after them are written through unchanged. Both
// records are built by position: backend, path, pid, started_at_ms, with_audio, share_id.
TEST(PersistedStateFormat, CompactBytesInDeclaredOrder) {
    PersistedState state{"screencapturekit", "/data/recordings/mivor-1700000000000.mov", std::nullopt,
                         1700000000000, true, std::nullopt};
    EXPECT_EQ(video::macos::encode_persisted_state(state),
              R"({"backend":"screencapturekit","path":"/data/recordings/mivor-1700000000000.mov",)"
              R"("pid":null,"started_at_ms":1700000000000,"with_audio":true,"share_id":null})");
    state = {"screencapture", "/a \"quoted\"\n\xC3\xA9.mov", 4242, 5, false, "share-1"};
    EXPECT_EQ(video::macos::encode_persisted_state(state),
              "{\"backend\":\"screencapture\",\"path\":\"/a \\\"quoted\\\"\\n\xC3\xA9.mov\","
              "\"pid\":4242,\"started_at_ms\":5,\"with_audio\":false,\"share_id\":\"share-1\"}");
}

struct StateCase {
    const char* name;
    const char* json;
    std::optional<PersistedState> want;
    const char* error;
};

// backend, pid and share_id may be absent, while path, started_at_ms and with_audio are required;
// when both path and started_at_ms are missing, the error names path. started_at_ms takes any
// integer up to the u128 maximum, 2^128 - 1. One above it is read as floating point and fails on
// type, while -1 fails on value.
const StateCase state_cases[] = {
    {"only required fields", R"({"path":"/m.mov","started_at_ms":12,"with_audio":false})",
     PersistedState{std::nullopt, "/m.mov", std::nullopt, 12, false, std::nullopt}, ""},
    {"unknown keys skipped", R"({"path":"/m.mov","started_at_ms":1,"with_audio":true,"extra":[1,{}]})",
     PersistedState{std::nullopt, "/m.mov", std::nullopt, 1, true, std::nullopt}, ""},
    {"2^64 reads exactly", R"({"path":"p","started_at_ms":18446744073709551616,"with_audio":true})",
     PersistedState{std::nullopt, "p", std::nullopt, pow2(64), true, std::nullopt}, ""},
    {"max u128", R"({"path":"p","started_at_ms":340282366920938463463374607431768211455,"with_audio":true})",
     PersistedState{std::nullopt, "p", std::nullopt, ~json::u128(0), true, std::nullopt}, ""},
    {"without with_audio", R"({"path":"/m.mov","started_at_ms":12})", std::nullopt,
     "missing field `with_audio`"},
    {"first missing named", R"({"with_audio":true})", std::nullopt, "missing field `path`"},
    {"duplicate key", R"({"path":"a","path":"b","started_at_ms":1,"with_audio":true})", std::nullopt,
     "duplicate field `path`"},
    {"pid above u32", R"({"path":"a","pid":4294967296,"started_at_ms":1,"with_audio":true})",
     std::nullopt, "invalid value: integer `4294967296`, expected u32"},
    {"started past u128", R"({"path":"a","started_at_ms":340282366920938463463374607431768211456,"with_audio":true})",
     std::nullopt, "invalid type: floating point `3.402823669209385e+38`, expected u128"},
    {"negative start", R"({"path":"a","started_at_ms":-1,"with_audio":true})", std::nullopt,
     "invalid value: integer `-1`, expected u128"},
    {"not an object", R"(null)", std::nullopt, "invalid type: null, expected struct PersistedState"},
};

TEST(PersistedStateFormat, ReadingTable) {
    for (const auto& c : state_cases) {
        SCOPED_TRACE(c.name);
        auto got = video::macos::decode_persisted_state(c.json);
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, *c.want);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

// Whitespace around the object is accepted. Any other trailing text, empty input, or a path string
// holding a byte the reader rejects fails the whole record.
TEST(PersistedStateFormat, TrailingContentAndGarbageFail) {
    EXPECT_FALSE(video::macos::decode_persisted_state(R"({"path":"a","started_at_ms":1,"with_audio":true} x)"));
    EXPECT_TRUE(video::macos::decode_persisted_state("  {\"path\":\"a\",\"started_at_ms\":1,\"with_audio\":true}\n\t"));
    EXPECT_FALSE(video::macos::decode_persisted_state(""));
    EXPECT_FALSE(video::macos::decode_persisted_state("{\"path\":\"\xFF\",\"started_at_ms\":1,\"with_audio\":true}"));
}

// Each test gets a folder named after the process id and the test name, so separate test runs and
// separate tests do not share a state file. SetUp first removes any folder left by an earlier run.
class RecordingStateFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("state-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

// Every start from zero to the u128 maximum must survive writing, reading the raw file and
// decoding. The file must equal encode_persisted_state exactly, so the writer adds no newline. The
// folder is reused, so each write replaces the one before it.
TEST_F(RecordingStateFile, RoundTripsLargeStartsWithoutTrailingNewline) {
    for (const json::u128 start : {json::u128(0), pow2(64), pow2(100), ~json::u128(0)}) {
        const PersistedState state{"screencapture", "/r/m.mov", 77, start, true, "s"};
        ASSERT_TRUE(video::macos::write_recording_state(dir_, state));
        auto bytes = base::read_file(dir_ / "recording-state.json");
        ASSERT_TRUE(bytes.has_value());
        EXPECT_NE(bytes->back(), '\n');
        EXPECT_EQ(*bytes, video::macos::encode_persisted_state(state));
        auto back = video::macos::read_recording_state(dir_);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, state);
    }
}

// A shorter record written after one with a 300-character path must leave no tail of the old
// bytes. The folder must then hold a single entry, so the write leaves no side files.
TEST_F(RecordingStateFile, OverwriteReplacesWholeContentAndLeavesNoTemporaries) {
    const PersistedState longer{"screencapturekit", std::string(300, 'x'), std::nullopt, 1, true, std::nullopt};
    const PersistedState shorter{"screencapture", "/s", 1, 2, false, std::nullopt};
    ASSERT_TRUE(video::macos::write_recording_state(dir_, longer));
    ASSERT_TRUE(video::macos::write_recording_state(dir_, shorter));
    EXPECT_EQ(video::macos::read_recording_state(dir_).value(), shorter);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 1u);
}

// The fresh folder has no state file, so reading fails with the system's missing-file text.
// Writing two levels below a folder that does not exist fails the same way, so the writer does not
// create parent folders.
TEST_F(RecordingStateFile, MissingFileAndUnwritableFolderFailWithSystemText) {
    auto missing = video::macos::read_recording_state(dir_);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    auto unwritable = video::macos::write_recording_state(dir_ / "absent" / "deeper", {});
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_EQ(unwritable.error(), "No such file or directory (os error 2)");
}

}  // namespace
