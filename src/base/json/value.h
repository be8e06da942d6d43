// A JSON document as records see it: objects keep their members in order and
// keep repeated keys (so readers can refuse duplicates), integers are exact up
// to 128 bits.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace base::json {

using u128 = unsigned __int128;
using i128 = __int128;

// An integer literal: sign and magnitude, so both -2^127 and 2^128-1 fit.
struct Integer {
    bool negative = false;
    u128 magnitude = 0;
    friend bool operator==(const Integer&, const Integer&) = default;
};

struct Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

struct Value {
    std::variant<std::nullptr_t, bool, Integer, double, std::string, Array, Object> data = nullptr;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data(b) {}
    Value(Integer i) : data(i) {}
    Value(double d) : data(d) {}
    Value(std::string s) : data(std::move(s)) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(std::string_view s) : data(std::string(s)) {}
    Value(Array a) : data(std::move(a)) {}
    Value(Object o) : data(std::move(o)) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T n) : data(Integer{n < 0, n < 0 ? u128(0) - u128(n) : u128(n)}) {}
    template <class T>
    Value(const std::optional<T>& maybe) {
        if (maybe) *this = Value(*maybe);
    }

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
    const Object* object() const { return std::get_if<Object>(&data); }
    const Array* array() const { return std::get_if<Array>(&data); }
    const std::string* string() const { return std::get_if<std::string>(&data); }

    friend bool operator==(const Value&, const Value&);
};

struct Member {
    std::string key;
    Value value;
    friend bool operator==(const Member&, const Member&) = default;
};

inline bool operator==(const Value& a, const Value& b) { return a.data == b.data; }

// The first member with this key, or null when there is none.
const Value* find(const Object& object, std::string_view key);

// A 32-bit float as records write it: the double of its shortest decimal
// text (0.1f is 0.1, not 0.10000000149011612); not finite is null.
Value f32(float value);

}  // namespace base::json
