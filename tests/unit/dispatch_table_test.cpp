// The command table: every row that exists with its mode, answer and arguments in reading order;
// exact name selection; the bodies kept in the dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/json/write.h"
#include "commands/upload_cancel.h"
#include "dispatch/dispatcher.h"
#include "dispatch/kept_bodies.h"
#include "dispatch/row_groups.h"
#include "dispatch/table.h"
#include "runtime/runtime.h"
#include "support/dispatch_fixture.h"

namespace {

using base::json::Object;
using base::json::Value;
using dispatch::AnswerKind;
using dispatch::Kind;
using dispatch::Mode;
using testing_dispatch::describe;

// One expected command row: the name passed to dispatch::select, the mode and answer kind the row
// must carry, and its arguments as "key:kind" strings spelled the way kind_name writes them.
struct Expected {
    const char* name;
    Mode mode;
    AnswerKind answer;
    // "key:kind" in reading order.
    std::vector<std::string> args;
};

// One-letter aliases keep each kTable row on one line. A mode without an alias is spelled out in
// full, as open_recording does with Mode::MainThread.
constexpr Mode S = Mode::Sync, B = Mode::Blocking;
constexpr AnswerKind J = AnswerKind::Json, N = AnswerKind::Null, R = AnswerKind::Raw, JB = AnswerKind::JsonBytes,
                     JF = AnswerKind::JsonFile;

// Every row of dispatch::rows() that belongs to no group in row_groups.h must appear here exactly
// once, and no other row may. Row order in this array does not matter, because names are compared
// as sets. Argument order inside a row does matter: it must match the order in which the command
// reads its arguments. Adding an ungrouped command to the dispatch table therefore means adding
// its row here too.
const Expected kTable[] = {
    {"capture_region", B, R, {"app:app", "x:i32", "y:i32", "w:u32", "h:u32"}},
    {"capture_screenshot", B, R, {"app:app", "displayId:u32?"}},
    {"capture_window", B, R, {"windowId:u32"}},
    {"compress_recording_if_large", B, J, {"app:app", "filePath:text"}},
    {"delete_audio_only_file", S, N, {"app:app", "filePath:text"}},
    {"discard_recording_file", S, N, {"app:app", "filePath:text"}},
    {"drain_recording_video_segments", B, J, {"segmentDurationMs:u64"}},
    {"extract_audio_chunks_from_recording", B, J, {"filePath:text", "chunkDurationMs:u64", "durationMs:u64"}},
    {"extract_audio_from_recording", B, J, {"filePath:text"}},
    {"extract_keyframes", B, JF, {"videoPath:text"}},
    {"extract_keyframes_at_times", B, JF, {"videoPath:text", "timesSecs:[f64]"}},
    {"extract_video_segments_from_recording", B, J, {"filePath:text", "segmentDurationMs:u64", "durationMs:u64"}},
    {"focus_window_app", S, N, {"windowId:u32"}},
    {"generate_video_poster", B, JB, {"filePath:text", "maxDim:u32"}},
    {"get_recording_recovery", B, J, {"app:app"}},
    {"media_duration", B, J, {"path:text"}},
    {"open_recording", Mode::MainThread, N, {"app:app", "filePath:text"}},
    {"list_recording_files", B, J, {}},
    {"release_recording_file", S, N, {"app:app", "filePath:text"}},
    {"get_unrecoverable_recording_notice", S, J, {"app:app"}},
    {"is_audio_only_recording", S, J, {}},
    {"is_video_paused", S, J, {}},
    {"is_video_recording", S, J, {}},
    {"list_recording_audio_inputs", S, J, {}},
    {"pause_video_recording", S, N, {"app:app"}},
    {"read_audio_only_file_bytes", B, R, {"app:app", "filePath:text"}},
    {"repair_recording_audio_if_quiet", B, J, {"app:app", "filePath:text"}},
    {"resume_video_recording", S, N, {"app:app"}},
    {"set_recording_share_id", S, N, {"shareId:text"}},
    {"start_audio_only_recording", B, N, {"app:app", "audio:record"}},
    {"start_video_recording", B, N, {"app:app", "scope:record", "withAudio:bool", "audioOptions:record?"}},
    {"stop_audio_only_recording", B, J, {}},
    {"stop_video_recording", B, J, {"app:app"}},
    {"audio_only_recording_capabilities", S, J, {}},
    {"recording_capabilities", S, J, {}},
    {"cancel_upload", S, N, {"tempId:text"}},
    {"capture_window_thumbnail", B, R, {"windowId:u32", "maxDim:u32"}},
    {"exit_after_recording_save", S, N, {"app:app"}},
    {"is_audio_only_paused", S, J, {}},
    {"is_recording_active", S, J, {}},
    {"list_monitors", S, J, {}},
    {"list_windows", B, J, {}},
    {"pause_audio_only_recording", S, N, {}},
    {"resume_audio_only_recording", S, N, {}},
};

// Gives each Kind the text used in kTable. A trailing "?" marks an optional kind and brackets mark
// a list. A value outside the switch yields "?", which matches no row text, so the comparison
// fails instead of passing silently.
std::string kind_name(Kind kind) {
    switch (kind) {
        case Kind::Text: return "text";
        case Kind::OptText: return "text?";
        case Kind::Bool: return "bool";
        case Kind::OptBool: return "bool?";
        case Kind::U32: return "u32";
        case Kind::OptU32: return "u32?";
        case Kind::I32: return "i32";
        case Kind::U64: return "u64";
        case Kind::F64List: return "[f64]";
        case Kind::TextList: return "[text]";
        case Kind::Bytes: return "bytes";
        case Kind::TextMap: return "map<text>";
        case Kind::Record: return "record";
        case Kind::OptRecord: return "record?";
        case Kind::App: return "app";
        case Kind::State: return "state";
    }
    return "?";
}

// A value of the kind that reads, and one that does not (for records: the two records' forms).
Value good_value(const dispatch::ArgSpec& spec) {
    // Integer kinds get values inside their range: 1 for both unsigned widths and -1 for I32,
    // which proves a negative number reads. Record values depend on the key. The "scope" record
    // gets the "fullscreen" variant, one of the three listed in the scope error further down.
    // Every other record gets the audio form with a microphone flag.
    switch (spec.kind) {
        case Kind::Text: return "x";
        case Kind::Bool: return true;
        case Kind::U32:
        case Kind::U64: return 1;
        case Kind::I32: return -1;
        case Kind::F64List: return base::json::Array{1.5};
        case Kind::Bytes: return base::json::Array{1};
        case Kind::TextMap: return Object{};
        case Kind::Record:
            if (spec.key == "scope") return Object{{"kind", "fullscreen"}};
            return Object{{"microphone", false}};
        // The optional kinds get null, which reads as absent. App and State also fall here, but
        // they never arrive: the caller skips App arguments and skips whole rows that take State.
        default: return nullptr;  // the optional kinds
    }
}
// Each kind gets a value of the wrong JSON type or out of range. Text gets the number 1, the
// unsigned kinds get -1, and I32 gets 1.5, which is not an integer. Everything else, including
// Bool, the lists, Bytes, the maps and the records, gets the string "1". OptText and OptU32 are
// listed so that a non-null wrong value is what gets tested, rather than the null that good_value
// returns for them.
Value bad_value(const dispatch::ArgSpec& spec) {
    switch (spec.kind) {
        case Kind::Text:
        case Kind::OptText: return 1;
        case Kind::U32:
        case Kind::OptU32:
        case Kind::U64: return -1;
        case Kind::I32: return 1.5;
        default: return "1";
    }
}

// Checks, for each kTable row, that select finds it and that its name, mode, answer kind and
// argument list match exactly. It then checks that the ungrouped rows are exactly kTable's names.
TEST(DispatchTable, EveryRowHasItsModeAnswerAndArgumentsInOrder) {
    std::set<std::string> expected_names;
    for (const auto& e : kTable) {
        expected_names.insert(e.name);
        const dispatch::Row* row = dispatch::select(e.name);
        ASSERT_NE(row, nullptr) << e.name;
        EXPECT_EQ(row->name, e.name);
        EXPECT_EQ(row->mode, e.mode) << e.name;
        EXPECT_EQ(row->answer, e.answer) << e.name;
        std::vector<std::string> args;
        // The strings are built in the row's own argument order, so a reordered argument fails the
        // vector comparison even when the set of keys is unchanged.
        for (const auto& a : row->args) args.push_back(std::string(a.key) + ":" + kind_name(a.kind));
        EXPECT_EQ(args, e.args) << e.name;
        // Blocking rows say which task failed to join.
        EXPECT_EQ(row->mode == Mode::Blocking, !row->join_context.empty()) << e.name;
    }
    // The row groups in files of their own are checked by their own tests.
    std::set<std::string> grouped;
    // Collects the names of every grouped row so that only the ungrouped rest is compared against
    // kTable.
    for (const auto& row : dispatch::mainwin_rows()) grouped.insert(std::string(row.name));
    for (const auto& row : dispatch::permission_rows()) grouped.insert(std::string(row.name));
    for (const auto& row : dispatch::settings_rows()) grouped.insert(std::string(row.name));
    for (const auto& row : dispatch::backend_rows()) grouped.insert(std::string(row.name));
    for (const auto& row : dispatch::uploads_rows()) grouped.insert(std::string(row.name));
    for (const auto& row : dispatch::tray_rows()) grouped.insert(std::string(row.name));
    for (const auto& row : dispatch::account_rows()) grouped.insert(std::string(row.name));
    for (const auto& row : dispatch::hud_rows()) grouped.insert(std::string(row.name));
    for (const auto& row : dispatch::panels_rows()) grouped.insert(std::string(row.name));
    for (const auto& row : dispatch::picker_rows()) grouped.insert(std::string(row.name));
    for (const auto& row : dispatch::addons_rows()) grouped.insert(std::string(row.name));
    // A missing, renamed or extra ungrouped row shows up as a set difference here.
    std::set<std::string> names;
    for (const auto& row : dispatch::rows())
        if (!grouped.contains(std::string(row.name))) names.insert(std::string(row.name));
    EXPECT_EQ(names, expected_names);
    // The sizes are compared as well as the sets, because a duplicated name in rows() would leave
    // both sets unchanged but raise the count.
    EXPECT_EQ(dispatch::rows().size(), std::size(kTable) + grouped.size());
}

// Reading follows the table: with every argument before key i good and key i bad, the call fails
// naming key i, and no body runs (only the arguments are prepared).
TEST(DispatchTable, ArgumentsAreReadInTableOrderAndTheFirstFailureNamesItsKey) {
    // One host is shared by every prepare call. Only arguments are prepared, so no command body
    // runs against it.
    testing_dispatch::TestHost host;
    for (const auto& row : dispatch::rows()) {
        // Rows reading managed state need it registered first: their own tests read them.
        if (std::ranges::any_of(row.args, [](const auto& a) { return a.kind == Kind::State; })) continue;
        // Each non-App argument takes its turn as the first bad one. App arguments are never put
        // in the payload, so they can never be the argument that fails.
        for (size_t i = 0; i < row.args.size(); ++i) {
            if (row.args[i].kind == Kind::App) continue;
            Object payload;
            for (size_t j = 0; j < row.args.size(); ++j) {
                if (row.args[j].kind == Kind::App) continue;
                // Arguments before i get good values and the rest get bad ones. For
                // start_video_recording with i at withAudio, the payload is scope
                // {"kind":"fullscreen"}, withAudio "1" and audioOptions "1". The error must name
                // withAudio, which proves withAudio is read before audioOptions.
                payload.push_back({std::string(row.args[j].key), j < i ? good_value(row.args[j]) : bad_value(row.args[j])});
            }
            auto call = testing_dispatch::invocation(std::string(row.name), Value(payload),
                                                     std::make_shared<testing_dispatch::Answered>());
            auto prepared = row.prepare({call, host});
            ASSERT_FALSE(prepared) << row.name << " with " << base::json::to_compact(payload);
            // Only the prefix is compared. What follows it depends on the kind and on the JSON
            // reader's own message.
            const std::string prefix =
                "invalid args `" + std::string(row.args[i].key) + "` for command `" + std::string(row.name) + "`: ";
            EXPECT_EQ(prepared.error().substr(0, prefix.size()), prefix) << prepared.error();
        }
    }
}

TEST(DispatchTable, StartVideoRecordingNeedsWithAudioAndReportsABadScopeFirst) {
    testing_dispatch::TestHost host;
    const dispatch::Row* row = dispatch::select("start_video_recording");
    ASSERT_NE(row, nullptr);
    // Runs only the argument preparation. It returns "ok" on success, or the error text otherwise.
    auto prepare = [&](Object payload) {
        auto call = testing_dispatch::invocation("start_video_recording", Value(std::move(payload)),
                                                 std::make_shared<testing_dispatch::Answered>());
        auto prepared = row->prepare({call, host});
        return prepared ? std::string("ok") : prepared.error();
    };
    const Value scope = Object{{"kind", "region"}, {"x", 0}, {"y", 0}, {"w", 64}, {"h", 64}};
    const Value options = Object{{"microphone", true}, {"computer", true}};
    // scope and audioOptions are both valid here, so the missing withAudio is the first failure.
    EXPECT_EQ(prepare({{"scope", scope}, {"audioOptions", options}}),
              "invalid args `withAudio` for command `start_video_recording`: command start_video_recording missing "
              "required key withAudio");
    // Both withAudio (a number instead of a bool) and scope (an unknown variant) are wrong. The
    // error names scope, which follows the table's reading order rather than the payload's key
    // order, where audioOptions and withAudio come first.
    EXPECT_EQ(prepare({{"audioOptions", options}, {"withAudio", 1}, {"scope", Object{{"kind", "area"}}}}),
              "invalid args `scope` for command `start_video_recording`: unknown variant `area`, expected one of "
              "`fullscreen`, `region`, `window`");
    // A null audioOptions is accepted because its kind is record?, an optional record.
    EXPECT_EQ(prepare({{"scope", scope}, {"withAudio", true}, {"audioOptions", nullptr}}), "ok");
}

TEST(DispatchTable, NamesMatchExactlyByTheirBytes) {
    for (const auto& row : dispatch::rows()) {
        // Every command name is between 11 and 37 bytes long and none is exactly 32 bytes.
        EXPECT_GE(row.name.size(), 11u);
        EXPECT_LE(row.name.size(), 37u);
        EXPECT_NE(row.name.size(), 32u);
    }
    // Near misses must all fail to match: added spaces, a changed letter case, a hyphen, one
    // character more or less, the empty name, a real name with a trailing underscore, and a name
    // of another shape.
    for (const char* name : {"capture_window_thumbnail ", "Capture_window", "capture_windoW", "capture_window\n",
                             " capture_window", "capture-window", "capture_windows", "capture_windo", "",
                             "get_hotkeys_", "extract_video_segments_from_recording_", "plugin:window|hide"}) {
        EXPECT_EQ(dispatch::select(name), nullptr) << '"' << name << '"';
    }
    // A name with an inner NUL differs from the name before it.
    EXPECT_EQ(dispatch::select(std::string_view("capture_window\0", 15)), nullptr);
    // The plain name does match, so the misses above fail only because of their differences.
    EXPECT_NE(dispatch::select("capture_window"), nullptr);
}

// Sends a command through the full Dispatcher. Member order matters: rt and host are declared
// first, so they are constructed before the dispatcher that takes them.
struct Called {
    runtime::Runtime rt;
    std::shared_ptr<testing_dispatch::TestHost> host = std::make_shared<testing_dispatch::TestHost>();
    dispatch::Dispatcher dispatcher{rt, host};

    std::string call(const std::string& name, platform::shell::Payload payload = Value(Object{})) {
        auto answered = std::make_shared<testing_dispatch::Answered>();
        auto invocation = testing_dispatch::invocation(name, std::move(payload), answered);
        // The dispatcher returns false when no row takes the name. Otherwise the answer is awaited
        // and rendered by describe as "json:…" or "error:…".
        if (!dispatcher(invocation)) return "unhandled";
        return describe(answered->wait());
    }
};

// These commands answer from fixed bodies: the refusal texts, a paused flag that is always false,
// and identical answers for the two capability commands.
TEST(DispatchKeptBodies, RefusalsCapabilitiesAndPausedAnswerWithoutTouchingState) {
    Called c;
    EXPECT_EQ(c.call("pause_audio_only_recording"), "error:Pause is not supported yet for audio-only recordings.");
    EXPECT_EQ(c.call("resume_audio_only_recording"), "error:Resume is not supported yet for audio-only recordings.");
    EXPECT_EQ(c.call("is_audio_only_paused"), "json:false");
    EXPECT_EQ(c.call("recording_capabilities"), c.call("audio_only_recording_capabilities"));

    struct Case {
        std::optional<uint32_t> version;
        bool supported;
    };
    // recording_capabilities takes a function that returns an optional version number. Computer
    // audio reads as supported for 15 and 26, and as unsupported for 14 or when no version is
    // given.
    for (const auto [version, supported] : {Case{14, false}, Case{15, true}, Case{26, true}, Case{std::nullopt, false}}) {
        EXPECT_EQ(base::json::to_compact(dispatch::recording_capabilities([v = version] { return v; })),
                  std::string("{\"computer_audio_supported\":") + (supported ? "true}" : "false}"));
    }
}

// The audio-only check runs only when the screen check says false. The counter shows it stays at 0
// after a true screen check and reaches 1 after a false one.
TEST(DispatchKeptBodies, RecordingActiveAsksAudioOnlyOnlyWithoutAScreenRecording) {
    int audio_asked = 0;
    auto audio = [&] {
        ++audio_asked;
        return true;
    };
    EXPECT_TRUE(dispatch::is_recording_active([] { return true; }, audio));
    EXPECT_EQ(audio_asked, 0);
    EXPECT_TRUE(dispatch::is_recording_active([] { return false; }, audio));
    EXPECT_EQ(audio_asked, 1);
    EXPECT_FALSE(dispatch::is_recording_active([] { return false; }, [] { return false; }));
}

TEST(DispatchKeptBodies, ExitAsksTheApplicationForCodeZeroAndAnswersNull) {
    Called c;
    // The command answers null, and the host records exactly one exit request, with code 0.
    EXPECT_EQ(c.call("exit_after_recording_save"), "json:null");
    EXPECT_EQ(c.host->exits(), std::vector<int>{0});
}

TEST(DispatchKeptBodies, CancelUploadSetsTheFlagOfRunningUploadsAndOfTheNextOneOnly) {
    Called c;
    // The guard registers this id while it lives. A cancel for the id must set its flag.
    commands::UploadCancelGuard running("upload-running");
    EXPECT_FALSE(running.cancelled());
    EXPECT_EQ(c.call("cancel_upload", Object{{"tempId", "upload-running"}}), "json:null");
    EXPECT_TRUE(running.cancelled());
    // A cancel for an id no upload holds yet answers null and waits for the upload under it: the
    // front end may cancel before the upload's job has started. Only that one upload is cancelled.
    EXPECT_EQ(c.call("cancel_upload", Object{{"tempId", "upload-later"}}), "json:null");
    // After a cancel for an unknown id, no guard is registered under it. The pending cancel is
    // held until a guard is made.
    EXPECT_FALSE(commands::upload_cancel_registered("upload-later"));
    // The first guard made under the id starts out cancelled and consumes the pending cancel, so
    // the second guard made under it starts out clear.
    EXPECT_TRUE(commands::UploadCancelGuard("upload-later").cancelled());
    EXPECT_FALSE(commands::UploadCancelGuard("upload-later").cancelled());
    // A number where tempId expects text is refused with the JSON reader's type error, prefixed by
    // the key and command.
    EXPECT_EQ(c.call("cancel_upload", Object{{"tempId", 7}}),
              "error:invalid args `tempId` for command `cancel_upload`: invalid type: integer `7`, expected a string");
}

TEST(DispatchKeptBodies, JsonArgumentCommandsRefuseARawBody) {
    Called c;
    // A raw bytes payload cannot supply JSON arguments, so the first key read, tempId, is
    // reported.
    EXPECT_EQ(c.call("cancel_upload", platform::shell::Bytes{"abc"}),
              "error:invalid args `tempId` for command `cancel_upload`: command cancel_upload expected a value for key "
              "tempId but the IPC call used a bytes payload");
    // The path does not exist, yet the error concerns durationMs. The arguments are read, and 1.5
    // is refused as a u64, before the body could look at the file.
    EXPECT_EQ(c.call("extract_audio_chunks_from_recording",
                     Object{{"filePath", "/nonexistent/a.mov"}, {"chunkDurationMs", 1000}, {"durationMs", 1.5}}),
              "error:invalid args `durationMs` for command `extract_audio_chunks_from_recording`: invalid type: "
              "floating point `1.5`, expected u64");
}

}  // namespace
