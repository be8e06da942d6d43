/*
 * Builds the JSON values the validators write. sorted_keys reorders object members by key at every
 * depth. check_object puts a check's four fields in a fixed order and sorts only its details.
 * manifest_text turns a finished manifest into pretty text.
 */
#include "validation/check_json.h"

#include <algorithm>
#include <utility>

#include "base/json/write.h"

namespace validation {

using base::json::Array;
using base::json::Member;
using base::json::Object;
using base::json::Value;

Value sorted_keys(Value value) {
    if (auto* object = std::get_if<Object>(&value.data)) {
        // Children are sorted before their parent so every level ends up ordered, e.g.
        // {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}; stable_sort keeps duplicate
        // keys in the order they came.
        for (Member& member : *object) member.value = sorted_keys(std::move(member.value));
        std::stable_sort(object->begin(), object->end(),
                         [](const Member& a, const Member& b) { return a.key < b.key; });
    } else if (auto* array = std::get_if<Array>(&value.data)) {
        for (Value& element : *array) element = sorted_keys(std::move(element));
    }
    return value;
}

Value check_object(std::string_view name, std::string_view status, const Value& details,
                   const std::optional<std::string>& artifact) {
    return Object{
        {"name", Value(name)},
        {"status", Value(status)},
        {"details", sorted_keys(details)},
        {"artifact", artifact ? Value(*artifact) : Value(nullptr)},
    };
}

std::string manifest_text(const Value& manifest) { return base::json::to_pretty(manifest); }

}  // namespace validation
