// The JSON form both validators write their checks and manifests in.
#include <gtest/gtest.h>

#include <limits>

#include "base/json/write.h"
#include "validation/check_json.h"

namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

TEST(CheckJson, DetailsAreSortedByKeyBytesAtEveryDepth) {
    // Byte order puts "Z" (0x5A) before "a", "a" before its extension "aa", "10" before "2", and
    // the key whose first byte is 0xC3 after every ASCII key; objects inside arrays are sorted
    // too, while array elements keep their order.
    const Value details = Object{
        {"status", "x"},
        {"note", Array{Object{{"b", 1}, {"a", 2}}, 3}},
        {"\xC3\xA9", 1},
        {"Z", 1},
        {"aa", Object{{"y", Object{{"2", 0}, {"10", 0}}}, {"x", 0}}},
        {"a", 1},
    };
    EXPECT_EQ(base::json::to_compact(validation::sorted_keys(details)),
              "{\"Z\":1,\"a\":1,\"aa\":{\"x\":0,\"y\":{\"10\":0,\"2\":0}},\"note\":[{\"a\":2,\"b\":1},3],"
              "\"status\":\"x\",\"\xC3\xA9\":1}");
}

TEST(CheckJson, CheckObjectKeepsItsOwnOrder) {
    // name, status, details and artifact are written in that order, unsorted; a missing artifact
    // becomes null, and details may be any value, not only an object.
    EXPECT_EQ(base::json::to_compact(
                  validation::check_object("validation_error", "failed", Object{{"error", "boom"}}, std::nullopt)),
              R"({"name":"validation_error","status":"failed","details":{"error":"boom"},"artifact":null})");
    EXPECT_EQ(base::json::to_compact(validation::check_object("n", "passed", Value(7), "a/b.mov")),
              R"({"name":"n","status":"passed","details":7,"artifact":"a/b.mov"})");
}

// A manifest of the in-app kind: fixed members in order, numbers as the conventions say.
TEST(CheckJson, ManifestText) {
    const Value manifest = Object{
        {"kind", "mivor_app_capture_validation"},
        {"started_at_ms", base::json::Integer{false, ~base::json::u128(0)}},
        {"passed", true},
        {"checks", Array{}},
        {"scale", Object{{"nan", std::numeric_limits<double>::quiet_NaN()}, {"two", 2.0}, {"third", 1.0 / 3}}},
        {"empty", Object{}},
    };
    EXPECT_EQ(validation::manifest_text(validation::sorted_keys(Object{{"x", 1}})), "{\n  \"x\": 1\n}");
    // Members keep their given order with two spaces per level; the all-ones 128-bit integer
    // prints in full as 2^128-1, NaN as null, 2.0 keeps its fraction and 1/3 its sixteen digits.
    EXPECT_EQ(validation::manifest_text(manifest), R"({
  "kind": "mivor_app_capture_validation",
  "started_at_ms": 340282366920938463463374607431768211455,
  "passed": true,
  "checks": [],
  "scale": {
    "nan": null,
    "two": 2.0,
    "third": 0.3333333333333333
  },
  "empty": {}
})");
}

}  // namespace
