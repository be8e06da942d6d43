// The file pickers: each starts the desktop's open-file dialog on the main thread and answers
// when the user closes it; no thread waits for the user.
#include "commands/file_pickers.h"
#include "dispatch/row_groups.h"

namespace dispatch {

namespace {

using A = AnswerKind;
using namespace arg;
using Done = std::function<void(base::Result<base::json::Value>)>;

void open_picker(Host* app, commands::PickerDialog dialog, const Done& done) {
    if (dialog.attach_to_main) dialog.request.parent_window = app->native_window("main");
    platform::dialogs::open_file(dialog.request, [done](std::optional<std::filesystem::path> chosen) {
        done(commands::picked_answer(chosen));
    });
}

}  // namespace

std::vector<Row> picker_rows() {
    using Outcome = base::Result<base::json::Value>;
    std::vector<Row> rows;
    rows.push_back(deferred_row<A::Json, Outcome>(
        "pick_import_file", [](Host* app, Done done) { open_picker(app, commands::import_file_dialog(), done); }, App{}));
    rows.push_back(deferred_row<A::Json, Outcome>(
        "pick_replacement_file",
        [](Host* app, std::optional<std::string> title, std::vector<std::string> extensions, Done done) {
            auto dialog = commands::replacement_file_dialog(title, extensions);
            if (!dialog) return done(std::unexpected(dialog.error()));
            open_picker(app, std::move(*dialog), done);
        },
        App{}, OptText{"title"}, TextList{"extensions"}));
    rows.push_back(deferred_row<A::Json, Outcome>(
        "pick_image_file",
        [](Host* app, std::optional<std::string> title, Done done) {
            open_picker(app, commands::image_file_dialog(title), done);
        },
        App{}, OptText{"title"}));
    return rows;
}

}  // namespace dispatch
