/*
 * Turns a page's "message" and "open" calls into dialog requests and answers each call from the
 * dialog's completion callback. The two readers validate the JSON arguments and build the
 * requests. The add-on's command attaches the calling window as the dialog's parent, starts the
 * dialog and returns at once. The resolver copied into the callback answers the call later. Any
 * other command name returns false.
 */
#include "platform/shell/dialog_add_on.h"

#include "platform/shell/add_on_kit.h"

namespace platform::shell {
namespace {

// A missing member gives the fallback. A present member that the string reader rejects fails with
// that reader's error and does not fall back.
base::Result<std::string> optional_text(const base::json::Value& args, std::string_view name, std::string fallback) {
    auto read = base::json::read_optional(kit::arg(args, name), base::json::read_string);
    if (!read) return std::unexpected(read.error());
    return read->value_or(std::move(fallback));
}

}  // namespace

base::Result<dialogs::MessageRequest> read_message_request(const base::json::Value& args) {
    auto message = base::json::read_required(kit::arg(args, "message"), "message", base::json::read_string);
    if (!message) return std::unexpected(message.error());
    auto title = optional_text(args, "title", "Mivor");
    auto kind = optional_text(args, "buttons", "Ok");
    // Title and kind are read before either is checked, and the title's error is reported when
    // both fail.
    if (!title || !kind) return std::unexpected(!title ? title.error() : kind.error());
    // Both "YesNo" and "YesNoCancel" start with "YesNo", so both get Yes/No default labels. For
    // example, buttons "YesNoCancel" with no labels gives ["Yes", "No", "Cancel"].
    const bool yes_no = kind->starts_with("YesNo");
    auto ok = optional_text(args, "okButtonLabel", yes_no ? "Yes" : "OK");
    auto cancel = optional_text(args, "cancelButtonLabel", yes_no ? "No" : "Cancel");
    // The labels are read before the kind is checked, so a bad label is reported ahead of an
    // unknown kind.
    if (!ok || !cancel) return std::unexpected(!ok ? ok.error() : cancel.error());
    std::vector<std::string> buttons;
    // The third button of "YesNoCancel" is always the literal "Cancel", whatever cancelButtonLabel
    // says.
    if (*kind == "Ok") buttons = {*ok};
    else if (*kind == "OkCancel" || *kind == "YesNo") buttons = {*ok, *cancel};
    else if (*kind == "YesNoCancel") buttons = {*ok, *cancel, "Cancel"};
    else return base::fail("unknown variant `", *kind, "`, expected one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`");
    // default_button 0 makes the confirming button the default one.
    return dialogs::MessageRequest{.title = *title, .message = *message, .buttons = buttons, .default_button = 0};
}

base::Result<dialogs::OpenFileRequest> read_open_request(const base::json::Value& args) {
    // Either flag set to true refuses the whole call. A missing or false flag passes, and a
    // non-boolean value fails with the reader's error.
    for (const char* flag : {"multiple", "directory"}) {
        auto set = base::json::read_optional(kit::arg(args, flag), base::json::read_bool);
        if (!set) return std::unexpected(set.error());
        if (set->value_or(false)) return base::fail("open dialog: `", flag, "` is not supported");
    }
    auto title = optional_text(args, "title", "Open");
    if (!title) return std::unexpected(title.error());
    dialogs::OpenFileRequest request{.title = *title};
    // Only the first filter is used. A filter without a name gets an empty name, and non-string
    // extensions are dropped. Filters that are missing, not an array or empty leave the request
    // unfiltered.
    if (const auto* filters = kit::arg(args, "filters"); filters && filters->array() && !filters->array()->empty()) {
        const auto& first = filters->array()->front();
        request.filter_name = kit::text_or(kit::arg(first, "name"));
        if (const auto* extensions = kit::arg(first, "extensions"); extensions && extensions->array())
            for (const auto& e : *extensions->array())
                if (e.string()) request.extensions.push_back(*e.string());
    }
    return request;
}

AddOn dialog_add_on() {
    return {.name = std::string(kDialogAddOn),
            .command = [](App& app, std::string_view name, Invocation& call) {
                // The parent stays null when the caller's window label resolves to no window, and
                // the dialog then opens without one.
                void* parent = nullptr;
                if (auto id = app.window_by_label(call.caller.window_label)) parent = app.native_window(*id);
                if (name == "message") {
                    auto request = read_message_request(call.args());
                    // The comma expression answers the argument error and still reports the name
                    // as handled.
                    if (!request) return call.resolver.error(request.error()), true;
                    request->parent_window = parent;
                    // The resolver is captured by value, so the answer can be sent after this
                    // command has returned.
                    dialogs::ask(*request, [resolver = call.resolver](std::optional<std::string> chosen) {
                        resolver.json(chosen ? base::json::Value(*chosen) : base::json::Value(nullptr));
                    });
                    return true;
                }
                if (name == "open") {
                    auto request = read_open_request(call.args());
                    if (!request) return call.resolver.error(request.error()), true;
                    request->parent_window = parent;
                    dialogs::open_file(*request, [resolver = call.resolver](dialogs::OpenFileChoice chosen) {
                        // The choice has three outcomes: an error, which fails the call; no path,
                        // which means cancelled and answers null; or the chosen path as text.
                        if (!chosen) return resolver.error("selected file path unavailable: " + chosen.error());
                        resolver.json(*chosen ? base::json::Value((*chosen)->string()) : base::json::Value(nullptr));
                    });
                    return true;
                }
                return false;
            }};
}

}  // namespace platform::shell
