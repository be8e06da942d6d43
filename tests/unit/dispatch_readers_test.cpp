// The dispatch's argument readers: strict kinds, the key and command in every failure, absent and
// null for optional kinds, injected state, raw bodies and headers.
#include <gtest/gtest.h>

#include "base/json/parse.h"
#include "base/json/write.h"
#include "dispatch/row.h"
#include "support/dispatch_fixture.h"
#include "video/audio_options.h"
#include "video/scope.h"

namespace {

using base::json::Value;
namespace shell = platform::shell;

Value parse(const std::string& text) {
    auto parsed = base::json::parse(text);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error();
    return parsed ? *parsed : Value();
}

struct Reading {
    testing_dispatch::TestHost host;
    shell::Invocation call;
    explicit Reading(shell::Payload payload, std::vector<shell::Header> headers = {})
        : call(testing_dispatch::invocation("some_command", std::move(payload),
                                            std::make_shared<testing_dispatch::Answered>(), std::move(headers))) {}
    dispatch::Call view() { return {call, host}; }
};

// The value read as compact JSON, or the failure text after the key and command.
template <class Arg>
std::string read_member(const Arg& arg, const std::string& member_json) {
    Reading reading(parse(member_json.empty() ? "{}" : "{\"k\":" + member_json + "}"));
    auto read = arg.read(reading.view());
    if (!read) {
        const std::string prefix = "invalid args `k` for command `some_command`: ";
        if (read.error().rfind(prefix, 0) != 0) return "unprefixed: " + read.error();
        return "fail: " + read.error().substr(prefix.size());
    }
    using T = std::decay_t<decltype(*read)>;
    if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
        base::json::Object out;
        for (auto& [key, value] : *read) out.push_back({key, value});
        return base::json::to_compact(out);
    } else if constexpr (std::is_same_v<T, video::VideoScope> || std::is_same_v<T, video::RecordingAudioOptions>) {
        return "record";
    } else if constexpr (std::is_same_v<T, std::optional<video::RecordingAudioOptions>>) {
        return read->has_value() ? "record" : "null";
    } else {
        return base::json::to_compact(dispatch::answer_detail::to_value(*read));
    }
}

struct Case {
    std::string member;  // the JSON of "k"; empty: absent
    std::string expected;
};

template <class Arg>
void check(const char* kind, const std::vector<Case>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(read_member(Arg{"k"}, c.member), c.expected) << kind << " reading " << c.member;
}

const std::string kMissing = "fail: command some_command missing required key k";

TEST(DispatchReaders, NumbersAreStrictIntegersInRange) {
    check<dispatch::arg::U32>("u32", {{"0", "0"},
                                      {"4294967295", "4294967295"},
                                      {"4294967296", "fail: invalid value: integer `4294967296`, expected u32"},
                                      {"-1", "fail: invalid value: integer `-1`, expected u32"},
                                      {"1.5", "fail: invalid type: floating point `1.5`, expected u32"},
                                      {"1.0", "fail: invalid type: floating point `1.0`, expected u32"},
                                      {"\"1\"", "fail: invalid type: string \"1\", expected u32"},
                                      {"true", "fail: invalid type: boolean `true`, expected u32"},
                                      {"null", "fail: invalid type: null, expected u32"},
                                      {"", kMissing}});
    check<dispatch::arg::I32>("i32", {{"-2147483648", "-2147483648"},
                                      {"2147483647", "2147483647"},
                                      {"2147483648", "fail: invalid value: integer `2147483648`, expected i32"},
                                      {"-2147483649", "fail: invalid value: integer `-2147483649`, expected i32"},
                                      {"-0.5", "fail: invalid type: floating point `-0.5`, expected i32"}});
    check<dispatch::arg::U64>("u64", {{"18446744073709551615", "18446744073709551615"},
                                      {"18446744073709551616",
                                       "fail: invalid value: integer `18446744073709551616`, expected u64"},
                                      {"-1", "fail: invalid value: integer `-1`, expected u64"},
                                      {"1.5", "fail: invalid type: floating point `1.5`, expected u64"},
                                      {"1e3", "fail: invalid type: floating point `1000.0`, expected u64"}});
    check<dispatch::arg::OptU32>("u32?", {{"", "null"},
                                          {"null", "null"},
                                          {"7", "7"},
                                          {"-1", "fail: invalid value: integer `-1`, expected u32"}});
}

TEST(DispatchReaders, TextBooleansAndListsAcceptOnlyTheirOwnJsonType) {
    check<dispatch::arg::Text>("text", {{"\"é\"", "\"é\""},
                                        {"\"\"", "\"\""},
                                        {"1", "fail: invalid type: integer `1`, expected a string"},
                                        {"null", "fail: invalid type: null, expected a string"},
                                        {"", kMissing}});
    check<dispatch::arg::OptText>("text?", {{"", "null"}, {"null", "null"}, {"\"a\"", "\"a\""},
                                            {"[]", "fail: invalid type: sequence, expected a string"}});
    check<dispatch::arg::Bool>("bool", {{"false", "false"},
                                        {"1", "fail: invalid type: integer `1`, expected a boolean"},
                                        {"\"true\"", "fail: invalid type: string \"true\", expected a boolean"},
                                        {"null", "fail: invalid type: null, expected a boolean"}});
    check<dispatch::arg::OptBool>("bool?", {{"", "null"}, {"null", "null"}, {"true", "true"},
                                            {"0", "fail: invalid type: integer `0`, expected a boolean"}});
    check<dispatch::arg::F64List>("[f64]", {{"[1, -2.5, 1e300]", "[1.0,-2.5,1e+300]"},
                                            {"[]", "[]"},
                                            {"[1, \"2\"]", "fail: invalid type: string \"2\", expected f64"},
                                            {"[null]", "fail: invalid type: null, expected f64"},
                                            {"1", "fail: invalid type: integer `1`, expected a sequence"}});
    check<dispatch::arg::TextList>("[text]", {{"[\"a\",\"b\"]", "[\"a\",\"b\"]"},
                                              {"[\"a\", 1]", "fail: invalid type: integer `1`, expected a string"}});
    check<dispatch::arg::Bytes>("bytes", {{"[0, 255, 7]", "[0,255,7]"},
                                          {"[256]", "fail: invalid value: integer `256`, expected u8"},
                                          {"[-1]", "fail: invalid value: integer `-1`, expected u8"},
                                          {"[1.0]", "fail: invalid type: floating point `1.0`, expected u8"},
                                          {"\"AAE=\"", "fail: invalid type: string \"AAE=\", expected a sequence"}});
    check<dispatch::arg::TextMap>("map<text>", {{"{\"a\":\"1\",\"b\":\"\"}", "{\"a\":\"1\",\"b\":\"\"}"},
                                                {"{\"a\":1}", "fail: invalid type: integer `1`, expected a string"},
                                                {"[]", "fail: invalid type: sequence, expected a map"}});
}

TEST(DispatchReaders, RecordsGoThroughTheirOwnersReaders) {
    using Scope = dispatch::arg::Record<video::read_video_scope>;
    using Audio = dispatch::arg::OptRecord<video::read_audio_options>;
    check<Scope>("VideoScope", {{"{\"kind\":\"region\",\"x\":-5,\"y\":0,\"w\":10,\"h\":10}", "record"},
                                {"{\"kind\":\"Region\"}",
                                 "fail: unknown variant `Region`, expected one of `fullscreen`, `region`, `window`"},
                                {"null", "fail: invalid type: null, expected internally tagged enum VideoScope"},
                                {"", kMissing}});
    check<Audio>("RecordingAudioOptions?", {{"", "null"},
                                            {"null", "null"},
                                            {"{\"microphone\":true,\"micDeviceId\":\"3\"}", "record"},
                                            {"{\"microphone\":1}", "fail: invalid type: integer `1`, expected a boolean"}});
}

TEST(DispatchReaders, APayloadThatIsNotAnObjectFailsEveryJsonArgument) {
    Reading raw(shell::Bytes{"abc"});
    EXPECT_EQ(dispatch::arg::Text{"filePath"}.read(raw.view()).error(),
              "invalid args `filePath` for command `some_command`: command some_command expected a value for key "
              "filePath but the IPC call used a bytes payload");
    Reading array(parse("[1]"));
    EXPECT_EQ(dispatch::arg::OptU32{"displayId"}.read(array.view()).error(),
              "invalid args `displayId` for command `some_command`: invalid type: sequence, expected a map");
    // Injected values need no payload at all.
    EXPECT_TRUE(dispatch::arg::App{}.read(raw.view()));
}

TEST(DispatchReaders, StateIsReadOnlyWhenManaged) {
    struct Hotkeys {
        int bindings = 3;
    };
    Reading reading(parse("{}"));
    EXPECT_EQ(dispatch::arg::State<Hotkeys>{}.read(reading.view()).error(),
              "state not managed for field `state` on command `some_command`. You must call `.manage()` before using "
              "this command");
    reading.host.manage(Hotkeys{});
    auto state = dispatch::arg::State<Hotkeys>{}.read(reading.view());
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)->bindings, 3);
}

TEST(DispatchReaders, RawBodiesRefuseJsonAndHeadersComeAlong) {
    Reading json(parse("{\"data\":[1,2]}"));
    json.call.command = "write_upload_temp_file";
    EXPECT_EQ(dispatch::raw_body(json.view()).error(), "write_upload_temp_file: expected raw body");

    Reading raw(shell::Bytes{std::string("\0\xff", 2)}, {{"x-mivor-extension", "webm"}, {"x-mivor-chunk-id", "17"}});
    auto body = dispatch::raw_body(raw.view());
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, std::string_view("\0\xff", 2));
    ASSERT_NE(dispatch::header(raw.view(), "X-Mivor-Extension"), nullptr);
    EXPECT_EQ(*dispatch::header(raw.view(), "X-Mivor-Extension"), "webm");
    EXPECT_EQ(dispatch::header(raw.view(), "x-mivor-http-meta"), nullptr);
}

}  // namespace
