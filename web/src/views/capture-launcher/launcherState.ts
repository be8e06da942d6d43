// The capture launcher's list: the presets in their groups, the highlighted one, and the keys
// that move it, choose or close. Plain functions so the view only draws.
import type { PresetInfo } from '../../ipc/hud';

export interface Group {
  name: string;
  presets: PresetInfo[];
}

// Groups in the order their first preset comes, presets in list order within each.
export function groupsOf(presets: PresetInfo[]): Group[] {
  const groups: Group[] = [];
  for (const preset of presets) {
    let group = groups.find((g) => g.name === preset.group);
    if (!group) groups.push((group = { name: preset.group, presets: [] }));
    group.presets.push(preset);
  }
  return groups;
}

// What the launcher offers: every preset but the one that opens the launcher itself (chosen here,
// it would only open this list again).
export const LAUNCHER_LEAF = 'mivo.new_menu';
export const launcherChoices = (presets: PresetInfo[]): PresetInfo[] => presets.filter((p) => p.leaf_id !== LAUNCHER_LEAF);

// The order the keyboard walks: the groups' order, as drawn.
export const walkOrder = (presets: PresetInfo[]): PresetInfo[] => groupsOf(presets).flatMap((g) => g.presets);

export type KeyOutcome =
  | { kind: 'move'; index: number }
  | { kind: 'choose'; leafId: string }
  | { kind: 'close' }
  | { kind: 'none' };

// What a key does with `count` presets in walk order and `index` highlighted. Digits 1–9 and 0
// choose the first ten directly.
export function keyOutcome(key: string, index: number, order: PresetInfo[]): KeyOutcome {
  const count = order.length;
  if (key === 'Escape') return { kind: 'close' };
  if (count === 0) return { kind: 'none' };
  switch (key) {
    case 'ArrowDown':
    case 'ArrowRight':
    case 'Tab':
      return { kind: 'move', index: (index + 1) % count };
    case 'ArrowUp':
    case 'ArrowLeft':
      return { kind: 'move', index: (index - 1 + count) % count };
    case 'Home':
      return { kind: 'move', index: 0 };
    case 'End':
      return { kind: 'move', index: count - 1 };
    case 'Enter':
    case ' ':
      return order[index] ? { kind: 'choose', leafId: order[index]!.leaf_id } : { kind: 'none' };
  }
  if (/^[0-9]$/.test(key)) {
    const n = key === '0' ? 9 : Number(key) - 1;
    return n < count ? { kind: 'choose', leafId: order[n]!.leaf_id } : { kind: 'none' };
  }
  return { kind: 'none' };
}

// The digit shown beside the nth preset in walk order, for the first ten.
export const shortcutOf = (n: number): string | null => (n < 9 ? String(n + 1) : n === 9 ? '0' : null);

// The keys the launcher's foot names, with the keys behind each hint and what they do.
export interface KeyHint {
  shown: string;
  label: string;
  keys: string[];
  does: KeyOutcome['kind'];
}
export const keyHints: KeyHint[] = [
  { shown: '↑ ↓', label: 'move', keys: ['ArrowUp', 'ArrowDown'], does: 'move' },
  { shown: 'Enter', label: 'choose', keys: ['Enter'], does: 'choose' },
  { shown: '1–9', label: 'choose directly', keys: ['1', '9'], does: 'choose' },
  { shown: 'Esc', label: 'close', keys: ['Escape'], does: 'close' },
];
