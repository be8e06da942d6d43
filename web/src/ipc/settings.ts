// The settings commands: hotkey bindings with their registration status, the capture presets a
// hotkey can fire, and the recording defaults. Shapes as the engine writes them.
import { commandCaller } from './client';
import { pageTransport, type Transport } from './transport';
import type { MivoDefaults } from './schemas';

export { PresetInfo } from './schemas';

// A binding as the engine stores it ("preset" is an old file's field and never sent).
export interface HotkeyBinding {
  leaf_id: string;
  mods: string[];
  code: string;
  enabled: boolean;
}

export { HotkeyBindingStatus, HotkeyStatus, MivoDefaults } from './schemas';

// Only the stored fields travel, whatever else a row carries.
export const bindingOf = (row: HotkeyBinding): HotkeyBinding => ({
  leaf_id: row.leaf_id,
  mods: [...row.mods],
  code: row.code,
  enabled: row.enabled,
});

export function createSettingsClient(transport: Transport = pageTransport()) {
  const call = commandCaller(transport);
  return {
    listPresets: () => call('list_presets'),
    getHotkeys: () => call('get_hotkeys'),
    setHotkeys: (bindings: HotkeyBinding[]) => call('set_hotkeys', { bindings: bindings.map(bindingOf) }),
    refreshHotkeys: () => call('refresh_hotkeys'),
    getMivoDefaults: () => call('get_mivo_defaults'),
    setMivoDefaults: (defaults: MivoDefaults) => call('set_mivo_defaults', { defaults }),
  };
}

export type SettingsClient = ReturnType<typeof createSettingsClient>;
