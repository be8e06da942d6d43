// The hotkey and recording-defaults commands: synchronous, over the state the setup hook manages.
#include "commands/app_dirs.h"
#include "commands/hotkeys.h"
#include "commands/mivo_defaults.h"
#include "dispatch/row_groups.h"
#include "hotkey_config/state.h"
#include "mivo_defaults/record.h"
#include "mivo_defaults/store.h"

namespace dispatch {

std::vector<Row> settings_rows() {
    using namespace arg;
    using A = AnswerKind;
    using Hotkeys = hotkey_config::HotkeyState;
    using Defaults = mivo_defaults::Store;
    std::vector<Row> rows;
    rows.push_back(row<A::Json>(
        "get_hotkeys", Mode::Sync, "",
        [](Host*, const std::shared_ptr<Hotkeys>& state) { return commands::get_hotkeys(*state); }, App{},
        State<Hotkeys>{}));
    rows.push_back(row<A::Json>(
        "get_mivo_defaults", Mode::Sync, "",
        [](const std::shared_ptr<Defaults>& store) { return commands::get_mivo_defaults(*store); }, State<Defaults>{}));
    rows.push_back(row<A::Json>("list_presets", Mode::Sync, "", commands::list_presets));
    rows.push_back(row<A::Null>(
        "set_mivo_defaults", Mode::Sync, "",
        [](Host*, const std::shared_ptr<Defaults>& store, const mivo_defaults::MivoDefaults& defaults) {
            return mivo_defaults::set_mivo_defaults(*store, commands::locate_app_config_dir(), defaults);
        },
        App{}, State<Defaults>{}, Record<mivo_defaults::read_defaults>{"defaults"}));
    return rows;
}

}  // namespace dispatch
