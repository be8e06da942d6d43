// The relaunch command: a new copy of the program starts and this one asks to exit. It runs on the
// main thread, which it holds for the short settle before the exit request.
#include "commands/relaunch.h"
#include "dispatch/row_groups.h"

namespace dispatch {

std::vector<Row> addons_rows() {
    using A = AnswerKind;
    std::vector<Row> rows;
    rows.push_back(row<A::Null>(
        "relaunch_via_open", Mode::Sync, "",
        [](Host* app) { return commands::relaunch_via_open_handle([app](int code) { app->exit(code); }); },
        arg::App{}));
    return rows;
}

}  // namespace dispatch
