// The bindings as the settings view edits them: the engine's rows with their status, changes
// not saved yet, and what each row says.
import type { HotkeyBinding, HotkeyBindingStatus, HotkeyStatus, PresetInfo } from '../../ipc/settings';
import { sameChord } from './chord';

export interface BindingRow {
  binding: HotkeyBinding;
  status: HotkeyStatus;
  error: string | null;
  // Changed here since the engine's last answer.
  edited: boolean;
}

export const rowsOf = (answer: HotkeyBindingStatus[]): BindingRow[] =>
  answer.map(({ status, error, ...binding }) => ({ binding: { ...binding, mods: [...binding.mods] }, status, error, edited: false }));

export type Tone = 'good' | 'muted' | 'warn' | 'bad';

// The status a row shows: the engine's outcome of the last registration (with the engine's own
// reason when it could not register), or that a change waits to be saved.
export function statusOf(row: BindingRow): { label: string; tone: Tone; detail: string | null } {
  if (row.edited) return { label: 'Not saved yet', tone: 'warn', detail: null };
  switch (row.status) {
    case 'ok':
      return { label: 'Active', tone: 'good', detail: null };
    case 'disabled':
      return { label: 'Off', tone: 'muted', detail: null };
    case 'pending':
      return { label: 'Not registered yet', tone: 'muted', detail: null };
    case 'invalid':
      return { label: 'Cannot be used', tone: 'bad', detail: row.error };
    case 'conflict':
      return { label: 'Taken', tone: 'bad', detail: row.error };
  }
}

const edit = (rows: BindingRow[], index: number, change: Partial<HotkeyBinding>): BindingRow[] =>
  rows.map((row, i) => (i === index ? { ...row, binding: { ...row.binding, ...change }, edited: true } : row));

// A newly recorded shortcut turns its binding on.
export const withChord = (rows: BindingRow[], index: number, mods: string[], code: string) =>
  edit(rows, index, { mods, code, enabled: true });

export const cleared = (rows: BindingRow[], index: number) => edit(rows, index, { mods: [], code: '', enabled: false });

export const toggled = (rows: BindingRow[], index: number, enabled: boolean) => edit(rows, index, { enabled });

// Another enabled binding that already presses these keys, or -1.
export function chordOwner(rows: BindingRow[], index: number, mods: readonly string[], code: string): number {
  return rows.findIndex((row, i) => i !== index && row.binding.enabled && sameChord(row.binding, { mods, code }));
}

// "Video · Region" for a preset; a leaf id no preset names shows as it is.
export function titleOf(leafId: string, presets: PresetInfo[]): { title: string; description: string } {
  const preset = presets.find((p) => p.leaf_id === leafId);
  if (!preset) return { title: leafId || '(no capture)', description: '' };
  return { title: `${preset.group} · ${preset.label}`, description: preset.description };
}

export const anyEdited = (rows: BindingRow[]) => rows.some((row) => row.edited);
