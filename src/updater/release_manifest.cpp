/*
 * Reads the update service's JSON manifest into a ReleaseManifest, failing with an "update
 * manifest: " message at the first bad field.
 */
#include "updater/release_manifest.h"

#include "app_context/version.h"
#include "base/json/parse.h"
#include "base/json/read.h"

namespace updater {

namespace json = base::json;

base::Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
    const auto fail = [](const std::string& why) { return base::fail("update manifest: ", why); };
    auto value = json::parse(text);
    if (!value) return fail(value.error());
    // The slots of the result are indexed in this order below: 0 to 4 mean version, notes,
    // pub_date, url and signature.
    static constexpr json::FieldKey kFields[] = {{"version"}, {"notes"}, {"pub_date"}, {"url"}, {"signature"}};
    auto fields = json::match_fields(*value, "struct ReleaseManifest", kFields);
    if (!fields) return fail(fields.error());
    ReleaseManifest manifest;
    auto version = json::read_required((*fields)[0], "version", json::read_string);
    if (!version) return fail(version.error());
    // The version must parse as a version, but the manifest keeps the text exactly as given.
    if (auto parsed = app_context::parse_version(*version); !parsed) return fail(parsed.error());
    manifest.version = std::move(*version);
    // notes and pub_date go through read_optional, while version, url and signature go through
    // read_required.
    auto notes = json::read_optional((*fields)[1], json::read_string);
    if (!notes) return fail(notes.error());
    manifest.notes = std::move(*notes);
    auto pub_date = json::read_optional((*fields)[2], json::read_string);
    if (!pub_date) return fail(pub_date.error());
    manifest.pub_date = std::move(*pub_date);
    auto url = json::read_required((*fields)[3], "url", json::read_string);
    if (!url) return fail(url.error());
    manifest.url = std::move(*url);
    auto signature = json::read_required((*fields)[4], "signature", json::read_string);
    if (!signature) return fail(signature.error());
    manifest.signature = std::move(*signature);
    return manifest;
}

}  // namespace updater
