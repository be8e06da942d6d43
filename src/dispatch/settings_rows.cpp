// The hotkey and recording-defaults commands: synchronous, over the state the setup hook manages.
#include "commands/app_dirs.h"
#include "commands/hotkeys.h"
#include "commands/mivo_defaults.h"
#include "dispatch/row_groups.h"
#include "hotkey_config/bindings_file.h"
#include "hotkey_config/registration.h"
#include "hotkey_config/state.h"
#include <iostream>
#include "mivo_defaults/record.h"
#include "mivo_defaults/store.h"

namespace dispatch {

// Every row here is Mode::Sync, so each body runs inline on the calling thread. The hotkey state
// and the defaults store are both read under the default key "state", with different type
// arguments, while the registrar is read under "registrar".
std::vector<Row> settings_rows() {
    using namespace arg;
    using A = AnswerKind;
    using Hotkeys = hotkey_config::HotkeyState;
    using Defaults = mivo_defaults::Store;
    std::vector<Row> rows;
    // App{} is read and listed in the row's argument specs even though the body ignores the host.
    rows.push_back(row<A::Json>(
        "get_hotkeys", Mode::Sync, "",
        [](Host*, const std::shared_ptr<Hotkeys>& state) { return commands::get_hotkeys(*state); }, App{},
        State<Hotkeys>{}));
    rows.push_back(row<A::Json>(
        "get_mivo_defaults", Mode::Sync, "",
        [](const std::shared_ptr<Defaults>& store) { return commands::get_mivo_defaults(*store); }, State<Defaults>{}));
    // This body takes no arguments, so the row reads nothing before running it.
    rows.push_back(row<A::Json>("list_presets", Mode::Sync, "", commands::list_presets));
    using Registrar = hotkey_config::ShortcutRegistrar;
    rows.push_back(row<A::Json>(
        "refresh_hotkeys", Mode::Sync, "",
        [](Host*, const std::shared_ptr<Hotkeys>& state, const std::shared_ptr<Registrar>& registrar) {
            // Re-registers the current bindings through the registrar's shortcuts and fire
            // callback, writing diagnostics to standard error.
            hotkey_config::register_all(*state, *registrar->shortcuts, registrar->fire, std::cerr);
            // A status may have changed (a key another program held is free now): the tray's
            // accelerators follow.
            if (registrar->refresh_tray) registrar->refresh_tray();
            // The snapshot is taken after registration, so the answer shows the statuses that
            // registration just produced.
            return hotkey_config::rows_to_json(state->snapshot());
        },
        App{}, State<Hotkeys>{}, State<Registrar>{"registrar"}));
    rows.push_back(row<A::Json>(
        "set_hotkeys", Mode::Sync, "",
        [](Host*, const std::shared_ptr<Hotkeys>& state, const std::shared_ptr<Registrar>& registrar,
           std::vector<hotkey_config::HotkeyBinding> bindings) -> base::Result<base::json::Value> {
            auto file = hotkey_config::config_path(commands::locate_app_config_dir());
            // Without a config file path the call fails before touching the state or the
            // registrar.
            if (!file) return std::unexpected(file.error());
            auto rows = hotkey_config::set_hotkeys(*state, *registrar->shortcuts, registrar->fire, *file,
                                                   std::move(bindings), registrar->refresh_tray, std::cerr);
            // A failed update answers with its error text; on success the returned rows become the
            // JSON answer.
            if (!rows) return std::unexpected(rows.error());
            return hotkey_config::rows_to_json(*rows);
        },
        App{}, State<Hotkeys>{}, State<Registrar>{"registrar"}, Record<hotkey_config::read_binding_list>{"bindings"}));
    rows.push_back(row<A::Null>(
        "set_mivo_defaults", Mode::Sync, "",
        [](Host*, const std::shared_ptr<Defaults>& store, const mivo_defaults::MivoDefaults& defaults) {
            return mivo_defaults::set_mivo_defaults(*store, commands::locate_app_config_dir(), defaults);
        },
        App{}, State<Defaults>{}, Record<mivo_defaults::read_defaults>{"defaults"}));
    return rows;
}

}  // namespace dispatch
