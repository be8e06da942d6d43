// The settings commands: hotkey bindings with their registration status, the capture presets a
// hotkey can fire, and the recording defaults. Shapes as the engine writes them.
import { z } from 'zod';
import { commandCaller } from './client';
import { pageTransport, type Transport } from './transport';

export const PresetInfo = z.object({
  leaf_id: z.string(),
  label: z.string(),
  group: z.string(),
  description: z.string(),
});
export type PresetInfo = z.infer<typeof PresetInfo>;

// A binding as the engine stores it ("preset" is an old file's field and never sent).
export interface HotkeyBinding {
  leaf_id: string;
  mods: string[];
  code: string;
  enabled: boolean;
}

export const HotkeyStatus = z.enum(['pending', 'ok', 'disabled', 'invalid', 'conflict']);
export type HotkeyStatus = z.infer<typeof HotkeyStatus>;

export const HotkeyBindingStatus = z.object({
  leaf_id: z.string(),
  mods: z.array(z.string()),
  code: z.string(),
  enabled: z.boolean(),
  status: HotkeyStatus,
  error: z.string().nullable(),
});
export type HotkeyBindingStatus = z.infer<typeof HotkeyBindingStatus>;

const optionalId = z.string().nullable();

export const MivoDefaults = z.object({
  'video.capture': z.object({
    source: z.string(),
    camera_device_id: optionalId,
    mic_device_id: optionalId,
  }),
  'audio.capture': z.object({
    mic_device_id: optionalId,
    include_system_audio: z.boolean(),
    mic_on_start: z.boolean().nullable(),
  }),
  'camera.overlay': z.object({
    shape: z.string(),
    visible_on_start: z.boolean(),
    device_id: optionalId,
  }),
  'main.window': z.object({ visible_on_start: z.boolean() }),
});
export type MivoDefaults = z.infer<typeof MivoDefaults>;

// Only the stored fields travel, whatever else a row carries.
export const bindingOf = (row: HotkeyBinding): HotkeyBinding => ({
  leaf_id: row.leaf_id,
  mods: [...row.mods],
  code: row.code,
  enabled: row.enabled,
});

export function createSettingsClient(transport: Transport = pageTransport()) {
  const call = commandCaller(transport);
  const rows = HotkeyBindingStatus.array();
  return {
    listPresets: () => call('list_presets', PresetInfo.array()),
    getHotkeys: () => call('get_hotkeys', rows),
    setHotkeys: (bindings: HotkeyBinding[]) => call('set_hotkeys', rows, { bindings: bindings.map(bindingOf) }),
    refreshHotkeys: () => call('refresh_hotkeys', rows),
    getMivoDefaults: () => call('get_mivo_defaults', MivoDefaults),
    setMivoDefaults: (defaults: MivoDefaults) => call('set_mivo_defaults', z.null(), { defaults }),
  };
}

export type SettingsClient = ReturnType<typeof createSettingsClient>;
