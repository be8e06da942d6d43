/*
 * Asks the audio server, through a ServerQuery connection, for its default source and sink names,
 * and then either for the list of sources or for one sink's details. Each asynchronous libpulse
 * callback writes into data on the caller's stack while the query waits. Both public functions
 * call server_defaults first. Its result either supplies the default source reported with the list
 * or names the sink whose monitor source is looked up. ListAnswer is the shared callback target:
 * it converts each item, skips those it rejects and records a list failure, which callers check
 * separately once wait succeeds.
 */
#include <pulse/pulseaudio.h>

#include <optional>
#include <string>

#include "platform/audio/input_devices.h"
#include "platform/audio/pulse/server_query.h"

namespace platform::audio {
namespace {

using pulse::ServerQuery;

// The names the server reported. A missing or empty name stays nullopt, so callers only test for
// presence.
struct ServerDefaults {
    std::optional<std::string> source;
    std::optional<std::string> sink;
};

base::Result<ServerDefaults> server_defaults(ServerQuery& query) {
    ServerDefaults defaults;
    // The lambda captures nothing, so it converts to the plain C callback pointer. `out` is the
    // `defaults` object passed as userdata, and a null info leaves both fields empty.
    auto on_info = [](pa_context*, const pa_server_info* info, void* out) {
        auto* d = static_cast<ServerDefaults*>(out);
        if (info == nullptr) return;
        if (info->default_source_name != nullptr && *info->default_source_name != '\0')
            d->source = info->default_source_name;
        if (info->default_sink_name != nullptr && *info->default_sink_name != '\0')
            d->sink = info->default_sink_name;
    };
    // wait blocks until the operation ends, so `defaults` on this stack is still alive whenever
    // on_info writes to it.
    if (auto ok = query.wait(pa_context_get_server_info(query.context(), on_info, &defaults)); !ok)
        return base::fail("ask audio server for its defaults: ", ok.error());
    return defaults;
}

// Collects a list answer; `eol` < 0 means the list failed.
template <class Info, class Item, class Convert>
struct ListAnswer {
    std::vector<Item> items;
    std::optional<std::string> error;
    Convert convert;

    // libpulse calls this once per item, then once more with a positive eol and no info, or with a
    // negative eol on failure. A failure stores the context's error text, and an item that convert
    // maps to nullopt is skipped.
    static void on_item(pa_context* context, const Info* info, int eol, void* self) {
        auto* answer = static_cast<ListAnswer*>(self);
        if (eol < 0)
            answer->error = pa_strerror(pa_context_errno(context));
        else if (info != nullptr)
            if (auto item = answer->convert(*info)) answer->items.push_back(std::move(*item));
    }
};

}  // namespace

base::Result<InputSources> input_sources() {
    auto query = ServerQuery::connect();
    if (!query) return std::unexpected(query.error());
    auto defaults = server_defaults(*query);
    if (!defaults) return std::unexpected(defaults.error());

    // Monitors of sinks are left out, so only real inputs are listed. A null name or description
    // becomes an empty string.
    auto convert = [](const pa_source_info& info) -> std::optional<InputSource> {
        if (info.monitor_of_sink != PA_INVALID_INDEX) return std::nullopt;
        return InputSource{
            .index = info.index,
            .name = info.name != nullptr ? info.name : "",
            .description = info.description != nullptr ? info.description : "",
        };
    };
    using Answer = ListAnswer<pa_source_info, InputSource, decltype(convert)>;
    // convert is stored in the answer because the static on_item reaches it only through the
    // userdata pointer.
    Answer answer{.convert = convert};
    if (auto ok = query->wait(pa_context_get_source_info_list(query->context(), Answer::on_item, &answer)); !ok)
        return base::fail("list audio sources: ", ok.error());
    if (answer.error) return base::fail("list audio sources: ", *answer.error);
    return InputSources{.sources = std::move(answer.items), .default_source = defaults->source};
}

base::Result<std::string> default_output_monitor() {
    auto query = ServerQuery::connect();
    if (!query) return std::unexpected(query.error());
    auto defaults = server_defaults(*query);
    if (!defaults) return std::unexpected(defaults.error());
    // Without a default sink there is nothing to look up, so no sink query is started.
    if (!defaults->sink) return base::fail("audio server has no default output");

    // A sink without a monitor source name yields no item, which leaves `items` empty and leads to
    // the "has no monitor" failure below.
    auto convert = [](const pa_sink_info& info) -> std::optional<std::string> {
        if (info.monitor_source_name == nullptr) return std::nullopt;
        return std::string(info.monitor_source_name);
    };
    using Answer = ListAnswer<pa_sink_info, std::string, decltype(convert)>;
    Answer answer{.convert = convert};
    if (auto ok = query->wait(
            pa_context_get_sink_info_by_name(query->context(), defaults->sink->c_str(), Answer::on_item, &answer));
        !ok)
        return base::fail("ask audio server for the default output: ", ok.error());
    if (answer.error) return base::fail("ask audio server for the default output: ", *answer.error);
    if (answer.items.empty()) return base::fail("default output \"", *defaults->sink, "\" has no monitor");
    // A lookup by one name answers with at most that sink, so the front item is the default
    // output's monitor.
    return answer.items.front();
}

}  // namespace platform::audio
