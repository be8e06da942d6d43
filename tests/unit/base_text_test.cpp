/*
 * Checks the shared text helpers: UTF-8 repair, counting, cutting and trimming by scalar value;
 * one message form for OS errors; rounding and saturating numbers; and the JSON writer and parser.
 * The JSON checks cover key order, 128-bit integers, depth and trailing-text limits, and error
 * messages that cut long values and never echo the text they stopped in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/files.h"
#include "base/json/parse.h"
#include "base/json/read.h"
#include "base/json/write.h"
#include "base/numeric.h"
#include "base/utf8.h"
#include "support/temp_dir.h"

namespace {

namespace utf8 = base::utf8;
namespace json = base::json;
// kReplacement is U+FFFD encoded in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// A truncated but valid prefix, such as F0 9F 8E, becomes a single mark. Bytes that cannot begin a
// valid sequence each get their own mark, so an overlong form gives two marks, a surrogate three
// and a value above U+10FFFF four. The result is always valid UTF-8.
TEST(Utf8, LossyReplacesEachMaximalIllFormedSubpart) {
    struct Case { const char* name; std::string in; std::string out; };
    const Case cases[] = {
        {"valid untouched", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA5", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA5"},
        {"lone continuation", "a\x80z", "a" + kReplacement + "z"},
        {"two bad bytes, two marks", "\xFF\xFE", kReplacement + kReplacement},
        {"truncated 4-byte is one mark", "\xF0\x9F\x8E", kReplacement},
        {"truncated then ascii", "\xE2\x82x", kReplacement + "x"},
        {"overlong", "\xC0\xAF", kReplacement + kReplacement},
        {"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8::lossy(c.in), c.out);
        EXPECT_EQ(utf8::is_valid(c.in), c.in == c.out);
        EXPECT_TRUE(utf8::is_valid(utf8::lossy(c.in)));
    }
}

// Counts are in scalar values, not bytes. 🎥 is 4 bytes but one scalar, so the string counts 4. A
// cut at 2 keeps "hé", and a cut past the end returns the whole string.
TEST(Utf8, CountsTruncatesAndTrimsByScalarValues) {
    const std::string text = "h\xC3\xA9\xF0\x9F\x8E\xA5!";  // h é 🎥 !
    EXPECT_EQ(utf8::count_scalars(text), 4u);
    EXPECT_EQ(utf8::truncate_scalars(text, 0), "");
    EXPECT_EQ(utf8::truncate_scalars(text, 2), "h\xC3\xA9");
    EXPECT_EQ(utf8::truncate_scalars(text, 3), "h\xC3\xA9\xF0\x9F\x8E\xA5");
    EXPECT_EQ(utf8::truncate_scalars(text, 9), text);
    // U+00A0, U+3000 and U+2029 are white space; U+200B (zero width space) is not.
    EXPECT_EQ(utf8::trim("\xC2\xA0\t title \xE3\x80\x80\xE2\x80\xA9"), "title");
    EXPECT_EQ(utf8::trim("\xE2\x80\x8Bx\xE2\x80\x8B"), "\xE2\x80\x8Bx\xE2\x80\x8B");
    EXPECT_EQ(utf8::trim(" \n "), "");
}

// Errors read as the system message followed by "(os error N)". An errno value and an error_code
// give the same text in either category. file_size_or returns the fallback, 7 here, when the size
// cannot be read.
TEST(OsError, OneFormForErrnoValuesAndErrorCodes) {
    EXPECT_EQ(base::os_error(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(base::os_error(std::error_code(ENOENT, std::generic_category())), base::os_error(ENOENT));
    EXPECT_EQ(base::os_error(std::error_code(EACCES, std::system_category())), base::os_error(EACCES));

    testing_media::TempDir dir;
    std::error_code made;
    std::filesystem::create_directory(dir / "folder", made);
    EXPECT_EQ(base::file_size(dir / "missing").error(), "No such file or directory (os error 2)");
    EXPECT_EQ(base::file_size(dir / "folder").error(), "Is a directory (os error 21)");
    EXPECT_EQ(base::file_size_or(dir / "missing", 7), 7u);
}

// Halves round away from zero, so -2.5 gives -3 as int32 and 0 as uint32. NaN gives 0, and values
// out of range clamp to the type's limits. 4294967294.6 rounds to 4294967295, which is UINT32_MAX.
TEST(Numeric, RoundsHalfAwayFromZeroAndSaturates) {
    struct Case { double in; uint32_t u32; int32_t i32; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.5, 1, 1},        {1.5, 2, 2},        {2.5, 3, 3},           {-0.5, 0, -1},
        {-2.5, 0, -3},      {0.49999, 0, 0},    {nan, 0, 0},           {inf, UINT32_MAX, INT32_MAX},
        {-inf, 0, INT32_MIN}, {5e9, UINT32_MAX, INT32_MAX}, {-5e9, 0, INT32_MIN}, {4294967294.6, UINT32_MAX, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(base::round_to_u32(c.in), c.u32);
        EXPECT_EQ(base::round_to_i32(c.in), c.i32);
    }
    EXPECT_EQ(base::saturating_sub<uint64_t>(3, 5), 0u);
    EXPECT_EQ(base::saturating_sub<int32_t>(INT32_MIN, 1), INT32_MIN);
    EXPECT_EQ(base::saturating_add<uint32_t>(UINT32_MAX, 1), UINT32_MAX);
}

TEST(Json, WritesCompactAndPrettyInStoredOrder) {
    const json::Value doc(json::Object{
        {"z", 1},
        {"a", json::Array{true, nullptr, 2.0, -0.25}},
        {"empty", json::Object{}},
        {"none", json::Array{}},
        {"text", "tab\t\"q\" \xC3\xA9 \x01"},
    });
    EXPECT_EQ(json::to_compact(doc),
              "{\"z\":1,\"a\":[true,null,2.0,-0.25],\"empty\":{},\"none\":[],"
              "\"text\":\"tab\\t\\\"q\\\" \xC3\xA9 \\u0001\"}");
    EXPECT_EQ(json::to_pretty(doc),
              "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null,\n    2.0,\n    -0.25\n  ],\n"
              "  \"empty\": {},\n  \"none\": [],\n  \"text\": \"tab\\t\\\"q\\\" \xC3\xA9 \\u0001\"\n}");
}

TEST(Json, ParsesExactIntegersAndRefusesBadDocuments) {
    // These are -2^127 and 2^100, both read and written back exactly.
    auto big = json::parse("[-170141183460469231731687303715884105728, 1267650600228229401496703205376]");
    ASSERT_TRUE(big.has_value()) << big.error();
    EXPECT_EQ(json::to_compact(*big),
              "[-170141183460469231731687303715884105728,1267650600228229401496703205376]");
    // Past 128 bits an integer literal is only a float.
    auto past = json::parse("-170141183460469231731687303715884105729");
    ASSERT_TRUE(past.has_value());
    EXPECT_TRUE(std::holds_alternative<double>(past->data));

    // Nesting 128 deep parses. 100000 open brackets fail with "recursion limit exceeded".
    EXPECT_TRUE(json::parse(std::string(128, '[') + std::string(128, ']')).has_value());
    auto deep = json::parse(std::string(100000, '['));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "recursion limit exceeded");
    // Each bad document gives a non-empty error that does not carry the "[json.exception" prefix.
    for (const char* bad : {"", "{", "{\"a\":1,}", "[1] [2]", "'a'", "\"\\ud800\"", "01", "nul", "{\"a\" 1}"}) {
        SCOPED_TRACE(bad);
        auto got = json::parse(bad);
        ASSERT_FALSE(got.has_value());
        EXPECT_FALSE(got.error().empty());
        EXPECT_EQ(got.error().find("[json.exception"), std::string::npos);
    }
}

TEST(Json, OnlyWhitespaceMayFollowTheValue) {
    using namespace std::string_literals;
    EXPECT_TRUE(json::parse("{\"a\":1} \n\t\r"s).has_value());
    // An embedded NUL counts as content after the value, so the parse fails.
    for (const auto& bad : {"{\"a\":1}\0garbage"s, "{\"a\":1}\0"s, "[1]\n\0{}"s, "1\0"s}) {
        auto got = json::parse(bad);
        ASSERT_FALSE(got.has_value()) << bad;
        EXPECT_NE(got.error().find("only whitespace may follow the value"), std::string::npos) << got.error();
    }
}

// A huge value in a file must not make a huge error: echoed values are cut.
TEST(Json, ErrorsEchoAtMost64CharactersOfAValue) {
    // A string value is echoed up to 64 characters and then cut with "…" (U+2026). A value of
    // exactly 64 characters is not cut.
    const std::string huge(1 << 20, 'a');
    const std::string head(64, 'a');
    EXPECT_EQ(json::read_bool(json::Value(huge)).error(),
              "invalid type: string \"" + head + "\xE2\x80\xA6\", expected a boolean");
    EXPECT_EQ(json::read_bool(json::Value(head)).error(), "invalid type: string \"" + head + "\", expected a boolean");
    EXPECT_EQ(json::unknown_variant(huge, {"region"}), "unknown variant `" + head + "\xE2\x80\xA6`, expected `region`");
    // Cut between scalar values, never inside one.
    std::string e_acute;
    // e_acute is 100 scalars in 200 bytes. The cut after 64 scalars falls at byte 128, so no
    // scalar is split.
    for (int i = 0; i < 100; ++i) e_acute += "\xC3\xA9";
    EXPECT_EQ(json::read_bool(json::Value(e_acute)).error(),
              "invalid type: string \"" + e_acute.substr(0, 128) + "\xE2\x80\xA6\", expected a boolean");
}

// A document that fails to parse may be a token store or a server's answer: its error says where
// and what kind of fault, and never repeats the text it stopped in.
TEST(Json, ParseErrorsNameThePositionAndKindOnly) {
    // Column arithmetic: `{"refresh_token":"` is 18 characters and the secret is 19, so the text
    // ends at column 37 and the missing quote is reported at 38. With the bad escape, the q sits
    // at column 39. The bare word begins at column 18.
    const std::string secret = "rt_0123456789abcdef";
    struct Case { const char* name; std::string text; const char* expected; };
    const Case cases[] = {
        {"cut inside a string", R"({"refresh_token":")" + secret,
         "parse error at line 1, column 38: syntax error while parsing value - invalid string: missing closing quote"},
        {"bad escape", R"({"refresh_token":")" + secret + R"(\q"})",
         "parse error at line 1, column 39: syntax error while parsing value - invalid string: forbidden character "
         "after backslash"},
        {"bare word", R"({"refresh_token":)" + secret + "}",
         "parse error at line 1, column 18: syntax error while parsing value - invalid literal"},
        {"huge value", "\"" + std::string(1 << 20, 'a') + "\\q\"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = json::parse(c.text);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().find(secret), std::string::npos) << got.error();
        // No run of the huge value's 'a's may appear in the error.
        EXPECT_EQ(got.error().find("aaaa"), std::string::npos) << got.error().substr(0, 300);
        if (c.expected) {
            EXPECT_EQ(got.error(), c.expected);
        }
    }
}

// Both "a" entries are kept. find returns the first one, whose value is 1.
TEST(Json, KeepsRepeatedKeysForReadersToRefuse) {
    auto doc = json::parse(R"({"a":1,"a":2})");
    ASSERT_TRUE(doc.has_value());
    ASSERT_EQ(doc->object()->size(), 2u);
    EXPECT_EQ(*json::find(*doc->object(), "a"), json::Value(1));
}

}  // namespace
