// Typed reading of records from parsed JSON, with one set of error texts for
// every record: "invalid type: string \"x\", expected a boolean",
// "missing field `h`", "duplicate field `mic_device_id`",
// "unknown variant `Region`, expected one of `fullscreen`, `region`, `window`".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "base/result.h"

namespace base::json {

// How a value that was not what the reader wanted is named in an error.
std::string describe(const Value& value);

std::string invalid_type(const Value& value, std::string_view expected);
std::string invalid_value(const Value& value, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "invalid length 3, expected struct HotkeyBinding with 5 elements"
std::string invalid_length(std::size_t got, std::string_view expected);
std::string unknown_variant(std::string_view got, std::initializer_list<std::string_view> known);

Result<bool> read_bool(const Value& value);
Result<std::string> read_string(const Value& value);
Result<int32_t> read_i32(const Value& value);
Result<uint32_t> read_u32(const Value& value);
Result<int64_t> read_i64(const Value& value);
Result<uint64_t> read_u64(const Value& value);
Result<u128> read_u128(const Value& value);
// Any JSON number, as a 64-bit float.
Result<double> read_f64(const Value& value);

// Reads an optional field: an absent member (null pointer) and JSON null are none.
template <class Reader>
auto read_optional(const Value* value, Reader reader)
    -> Result<std::optional<typename decltype(reader(*value))::value_type>> {
    using T = typename decltype(reader(*value))::value_type;
    if (value == nullptr || value->is_null()) return std::optional<T>{};
    auto read = reader(*value);
    if (!read) return std::unexpected(read.error());
    return std::optional<T>(std::move(*read));
}

// Reads a field with a default: absent gives the default, anything present
// (JSON null included) must be what the reader wants.
template <class Reader, class T>
auto read_or(const Value* value, Reader reader, T fallback) -> decltype(reader(*value)) {
    if (value == nullptr) return fallback;
    return reader(*value);
}

// Reads a required field: absent is a missing-field error naming it.
template <class Reader>
auto read_required(const Value* value, std::string_view name, Reader reader)
    -> decltype(reader(*value)) {
    if (value == nullptr) return std::unexpected(missing_field(name));
    return reader(*value);
}

// A known field of a record: its key and, optionally, a second key that means the same.
struct FieldKey {
    std::string_view name;
    std::string_view alias = {};
};

// Walks the members of an object and answers, for each field in order, its
// value or null when absent. Unknown keys are skipped; a field given twice
// (also once under each of its keys) is a duplicate-field error naming the
// field. A value that is not an object fails with `expecting` as its expectation
// ("struct PersistedState").
Result<std::vector<const Value*>> match_fields(const Value& value, std::string_view expecting,
                                               std::span<const FieldKey> fields);

// The same for a record that may also be given as an array of its fields in order: answers the
// elements by position, null for missing trailing ones. An array with more elements than
// fields, or (unless `trailing_optional`) with fewer, is an invalid-length error expecting
// "<expecting> with N elements" ("1 element"). Any value other than an object or an array is an
// invalid-type error expecting `expecting`.
Result<std::vector<const Value*>> match_record(const Value& value, std::string_view expecting,
                                               std::span<const FieldKey> fields, bool trailing_optional);

}  // namespace base::json
