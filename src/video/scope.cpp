/*
 * Parses a VideoScope from an internally tagged JSON object. read_video_scope first finds only the
 * "kind" field, then hands the whole value to the reader for that variant. Each reader matches its
 * own field set and reads each field in turn, stopping at the first error and passing it through
 * unchanged. read_optional_video_scope wraps the same parse for optional arguments.
 */
#include "video/scope.h"

#include "base/json/read.h"

namespace video {
namespace json = base::json;
namespace {

base::Result<VideoScope> read_fullscreen(const json::Value& value) {
    static constexpr json::FieldKey keys[] = {{"display_id"}};
    auto fields = json::match_fields(value, "struct variant VideoScope::Fullscreen", keys);
    if (!fields) return std::unexpected(fields.error());
    // Unlike the fields of the other variants, display_id is read as optional, so a fullscreen
    // scope may leave the display unset.
    auto display = json::read_optional((*fields)[0], json::read_u32);
    if (!display) return std::unexpected(display.error());
    return VideoScope{VideoScope::Fullscreen{*display}};
}

base::Result<VideoScope> read_region(const json::Value& value) {
    static constexpr json::FieldKey keys[] = {{"x"}, {"y"}, {"w"}, {"h"}};
    auto fields = json::match_fields(value, "struct variant VideoScope::Region", keys);
    if (!fields) return std::unexpected(fields.error());
    const auto& f = *fields;
    // x and y are read as signed because a region's origin may be negative; w and h are unsigned.
    auto x = json::read_required(f[0], "x", json::read_i32);
    if (!x) return std::unexpected(x.error());
    auto y = json::read_required(f[1], "y", json::read_i32);
    if (!y) return std::unexpected(y.error());
    auto w = json::read_required(f[2], "w", json::read_u32);
    if (!w) return std::unexpected(w.error());
    auto h = json::read_required(f[3], "h", json::read_u32);
    if (!h) return std::unexpected(h.error());
    return VideoScope{VideoScope::Region{*x, *y, *w, *h}};
}

base::Result<VideoScope> read_window(const json::Value& value) {
    static constexpr json::FieldKey keys[] = {{"window_id"}};
    auto fields = json::match_fields(value, "struct variant VideoScope::Window", keys);
    if (!fields) return std::unexpected(fields.error());
    auto id = json::read_required((*fields)[0], "window_id", json::read_u32);
    if (!id) return std::unexpected(id.error());
    return VideoScope{VideoScope::Window{*id}};
}

}  // namespace

base::Result<VideoScope> read_video_scope(const json::Value& value) {
    static constexpr json::FieldKey tag[] = {{"kind"}};
    auto found = json::match_fields(value, "internally tagged enum VideoScope", tag);
    if (!found) return std::unexpected(found.error());
    const json::Value* kind = (*found)[0];
    // A missing kind, a kind that is not a string and an unknown name each fail with their own
    // error before any variant field is read.
    if (!kind) return base::fail(json::missing_field("kind"));
    const std::string* name = kind->string();
    if (!name) return base::fail(json::invalid_type(*kind, "variant identifier"));
    if (*name == "fullscreen") return read_fullscreen(value);
    if (*name == "region") return read_region(value);
    if (*name == "window") return read_window(value);
    // For example, "kind": "screen" fails, and the error lists the three accepted names.
    return base::fail(json::unknown_variant(*name, {"fullscreen", "region", "window"}));
}

base::Result<std::optional<VideoScope>> read_optional_video_scope(const json::Value* value) {
    return json::read_optional(value, read_video_scope);
}

}  // namespace video
