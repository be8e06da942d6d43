/*
 * Turns parsed Values into booleans, strings, integers and floats, and builds the error texts for
 * values that do not fit. Integer readers accept only the Integer alternative and check its sign
 * and magnitude against the target type's range. match_fields and match_record map a record's
 * known fields to member pointers, null when absent; the header's read_required, read_optional and
 * read_or then take those pointers. Every type or value error embeds describe(), which quotes and
 * clips strings, so a huge input still gives a short message.
 */
#include "base/json/read.h"

#include <cmath>
#include <limits>

#include "base/json/write.h"
#include "base/utf8.h"

namespace base::json {
namespace {

// The value as an error echoes it: quoted, and clipped so a huge value gives a short text.
std::string echo_quoted(std::string_view s) {
    // Clips first, then escapes only '"' and '\\'; all other bytes pass unchanged, so a"b becomes
    // "a\"b".
    std::string out = "\"";
    for (const char c : utf8::clip(s)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Reads an integer into [min, max] given as sign/magnitude bounds.
template <class T>
Result<T> read_integer(const Value& value, std::string_view expected) {
    // A double such as 1.5 or 3.0 is a type error here, not a value error: only the Integer
    // alternative is read.
    const auto* integer = std::get_if<Integer>(&value.data);
    if (!integer) return fail(invalid_type(value, expected));
    if (integer->negative) {
        if constexpr (!std::numeric_limits<T>::is_signed) {
            return fail(invalid_value(value, expected));
        } else {
            // The negative range reaches one past max: for int32_t the limit is 2147483648, so
            // -2147483648 is accepted and -2147483649 is refused.
            const u128 limit = u128(std::numeric_limits<T>::max()) + 1;
            if (integer->magnitude > limit) return fail(invalid_value(value, expected));
            // The subtraction wraps in 128 bits and the cast keeps the low bits, giving the
            // two's-complement value: magnitude 2147483648 becomes INT32_MIN.
            return static_cast<T>(u128(0) - integer->magnitude);
        }
    }
    // For u128 the maximum is all ones, so this check can never fail there.
    if (integer->magnitude > u128(std::numeric_limits<T>::max()))
        return fail(invalid_value(value, expected));
    return static_cast<T>(integer->magnitude);
}

}  // namespace

// Scalars are shown with their value; arrays and objects are named only by kind, without their
// contents.
std::string describe(const Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) return "null";
            else if constexpr (std::is_same_v<T, bool>) return std::string("boolean `") + (v ? "true" : "false") + "`";
            else if constexpr (std::is_same_v<T, Integer>) return "integer `" + to_decimal(v) + "`";
            else if constexpr (std::is_same_v<T, double>) return "floating point `" + to_compact(Value(v)) + "`";
            else if constexpr (std::is_same_v<T, std::string>) return "string " + echo_quoted(v);
            else if constexpr (std::is_same_v<T, Array>) return "sequence";
            else return "map";
        },
        value.data);
}

std::string invalid_type(const Value& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Value& value, std::string_view expected) {
    return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) {
    return "duplicate field `" + std::string(name) + "`";
}

// Only `got` is clipped; the known names are written in full. With one name the text is "expected
// `a`", with two "expected one of `a`, `b`", with none "expected no variants".
std::string unknown_variant(std::string_view got, std::initializer_list<std::string_view> known) {
    std::string text = "unknown variant `" + utf8::clip(got) + "`, expected ";
    if (known.size() == 0) return text + "no variants";
    text += known.size() == 1 ? "" : "one of ";
    bool first = true;
    for (const auto name : known) {
        if (!first) text += ", ";
        first = false;
        text += "`" + std::string(name) + "`";
    }
    return text;
}

std::string invalid_length(std::size_t got, std::string_view expected) {
    return "invalid length " + std::to_string(got) + ", expected " + std::string(expected);
}

Result<bool> read_bool(const Value& value) {
    if (const auto* b = std::get_if<bool>(&value.data)) return *b;
    return fail(invalid_type(value, "a boolean"));
}

Result<std::string> read_string(const Value& value) {
    if (const auto* s = value.string()) return *s;
    return fail(invalid_type(value, "a string"));
}

Result<int32_t> read_i32(const Value& value) { return read_integer<int32_t>(value, "i32"); }
Result<uint32_t> read_u32(const Value& value) { return read_integer<uint32_t>(value, "u32"); }
Result<int64_t> read_i64(const Value& value) { return read_integer<int64_t>(value, "i64"); }
Result<uint64_t> read_u64(const Value& value) { return read_integer<uint64_t>(value, "u64"); }
Result<u128> read_u128(const Value& value) { return read_integer<u128>(value, "u128"); }

// Integers are accepted as well as floats; magnitudes above 2^53 round to the nearest double, and
// the sign is applied after conversion.
Result<double> read_f64(const Value& value) {
    if (const auto* d = std::get_if<double>(&value.data)) return *d;
    if (const auto* i = std::get_if<Integer>(&value.data)) {
        const double magnitude = static_cast<double>(i->magnitude);
        return i->negative ? -magnitude : magnitude;
    }
    return fail(invalid_type(value, "f64"));
}

// Each member is compared against every field; the first field whose name or alias matches takes
// it, so a field given under both its name and its alias is a duplicate. Members matching nothing
// are ignored.
Result<std::vector<const Value*>> match_fields(const Value& value, std::string_view expecting,
                                               std::span<const FieldKey> fields) {
    const Object* object = value.object();
    if (!object) return fail(invalid_type(value, expecting));
    std::vector<const Value*> found(fields.size(), nullptr);
    for (const Member& member : *object) {
        for (std::size_t f = 0; f < fields.size(); ++f) {
            // The empty-alias test matters: without it, a member with an empty key would match
            // every field that has no alias.
            if (member.key != fields[f].name && (fields[f].alias.empty() || member.key != fields[f].alias))
                continue;
            if (found[f]) return fail(duplicate_field(fields[f].name));
            found[f] = &member.value;
            break;
        }
    }
    return found;
}

Result<std::vector<const Value*>> match_record(const Value& value, std::string_view expecting,
                                               std::span<const FieldKey> fields, bool trailing_optional) {
    const Array* array = value.array();
    // A non-array goes to match_fields, which also produces the invalid-type error for anything
    // that is not an object.
    if (!array) return match_fields(value, expecting, fields);
    const bool too_long = array->size() > fields.size();
    // With 3 fields and trailing_optional, an array of 2 gives [e0, e1, null]; an array of 4 fails
    // with "… with 3 elements".
    const bool too_short = array->size() < fields.size() && !trailing_optional;
    if (too_long || too_short)
        return fail(invalid_length(array->size(),
                                   std::string(expecting) + " with " + std::to_string(fields.size()) +
                                       (fields.size() == 1 ? " element" : " elements")));
    std::vector<const Value*> found(fields.size(), nullptr);
    for (std::size_t i = 0; i < array->size(); ++i) found[i] = &(*array)[i];
    return found;
}

}  // namespace base::json
