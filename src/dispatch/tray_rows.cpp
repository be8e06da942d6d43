// The tray's commands: the front end tells the tray what to show. Each runs on the main thread,
// answers null and never fails; before the tray is built they do nothing.
#include <typeindex>

#include "dispatch/row_groups.h"
#include "tray/tray.h"

namespace dispatch {

namespace {

using namespace arg;
using A = AnswerKind;

std::shared_ptr<tray::Tray> tray_of(Host* host) {
    return std::static_pointer_cast<tray::Tray>(host->state(std::type_index(typeid(tray::Tray))));
}

// A row whose body acts on the built tray with the arguments read.
template <class F, class... Args>
Row tray_row(std::string_view name, F body, Args... args) {
    return row<A::Null>(
        name, Mode::Sync, "",
        [body](Host* host, auto... values) -> base::Status {
            if (auto tray = tray_of(host)) body(tray, std::move(values)...);
            return {};
        },
        App{}, args...);
}

}  // namespace

std::vector<Row> tray_rows() {
    using Tray = std::shared_ptr<tray::Tray>;
    std::vector<Row> rows;
    rows.push_back(tray_row(
        "set_auth_state", [](const Tray& t, bool signed_in) { tray::update_auth(*t, signed_in); }, Bool{"signedIn"}));
    // A recording without a kind shows as "Screen"; a stop drops whatever kind came with it.
    rows.push_back(tray_row(
        "set_recording_state",
        [](const Tray& t, bool recording, std::optional<std::string> kind) {
            tray::set_recording_kind(t, recording ? std::optional(kind.value_or("Screen")) : std::nullopt);
        },
        Bool{"recording"}, OptText{"kind"}));
    rows.push_back(tray_row(
        "tray_forget_mivo", [](const Tray& t, const std::string& url) { tray::forget_mivo(*t, url); },
        Text{"viewerUrl"}));
    rows.push_back(tray_row(
        "tray_record_mivo",
        [](const Tray& t, const std::string& url, const std::optional<std::string>& label) {
            tray::record_mivo(*t, url, label);
        },
        Text{"viewerUrl"}, OptText{"label"}));
    rows.push_back(tray_row(
        "tray_set_uploading", [](const Tray& t, bool uploading) { tray::set_uploading(*t, uploading); },
        Bool{"uploading"}));
    rows.push_back(tray_row(
        "tray_set_window_visible", [](const Tray& t, bool visible) { tray::set_window_visible(*t, visible); },
        Bool{"visible"}));
    return rows;
}

}  // namespace dispatch
