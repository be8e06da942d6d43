/*
 * Reads and writes the snooze record as a compact JSON object with "version" and "until_unix". It
 * also decides whether a snooze covers an offered version at a given Unix time.
 */
#include "update_gate/snooze.h"

#include "base/json/parse.h"
#include "base/json/read.h"
#include "base/json/write.h"

namespace update_gate {

namespace json = base::json;

base::Result<SnoozeState> parse_snooze(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return std::unexpected(value.error());
    static constexpr json::FieldKey kFields[] = {{"version"}, {"until_unix"}};
    auto fields = json::match_record(*value, "struct SnoozeState", kFields, /*trailing_optional=*/false);
    if (!fields) return std::unexpected(fields.error());
    // Each field is read through read_optional, so either one may come out empty without an error.
    auto version = json::read_optional((*fields)[0], json::read_string);
    if (!version) return std::unexpected(version.error());
    auto until = json::read_optional((*fields)[1], json::read_u64);
    if (!until) return std::unexpected(until.error());
    return SnoozeState{std::move(*version), *until};
}

std::string snooze_text(const SnoozeState& state) {
    return json::to_compact(json::Object{{"version", json::Value(state.version)},
                                         {"until_unix", json::Value(state.until_unix)}});
}

bool snoozed(const SnoozeState& state, std::string_view offered, uint64_t now_unix) {
    // A snooze holds only for the same version and only while now is strictly before until_unix.
    // An absent until_unix never snoozes. With until 1000, now 999 is snoozed and now 1000 is not.
    return state.version == offered && state.until_unix && *state.until_unix > now_unix;
}

}  // namespace update_gate
