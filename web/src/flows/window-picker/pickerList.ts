// What the window picker lists: the capturable windows grouped under their displays (in display
// order, the windows of no known display last), with a heading per display when there are several.
import type { MonitorInfo, WindowInfo } from '../../ipc/schemas';

export interface WindowGroup {
  key: string;
  heading: string | null;
  windows: WindowInfo[];
}

// Mivor's own windows (main window, panels, pickers, overlays) are never offered.
export const ownTitles: readonly string[] = [
  'Mivor',
  'Pick a window',
  'Camera overlay',
  'Mivor Recorder',
  'New Mivo',
  'Mivor Debugger',
];

const isOwn = (w: WindowInfo) => w.app_name.trim().toLowerCase() === 'mivor' || ownTitles.includes(w.title.trim());

// The windows a recording may be offered: on screen, with a size, and not Mivor's own.
export function offeredWindows(windows: readonly WindowInfo[]): WindowInfo[] {
  return windows.filter((w) => w.is_on_screen && w.width > 0 && w.height > 0 && !isOwn(w));
}

function label(w: WindowInfo): string {
  return w.title.trim() || w.app_name.trim() || `Window ${w.id}`;
}

export function windowLabel(w: WindowInfo): { title: string; app: string } {
  const title = label(w);
  return { title, app: w.app_name.trim() && w.app_name.trim() !== title ? w.app_name.trim() : '' };
}

export function groupWindows(windows: WindowInfo[], monitors: MonitorInfo[]): WindowGroup[] {
  const offered = offeredWindows(windows);
  const several = monitors.length > 1;
  const groups: WindowGroup[] = monitors.map((m, i) => ({
    key: `display-${m.id}`,
    heading: several ? `Display ${i + 1}${m.name ? ` · ${m.name}` : ''}` : null,
    windows: offered.filter((w) => w.display_id === m.id),
  }));
  const known = new Set(monitors.map((m) => m.id));
  const elsewhere = offered.filter((w) => !known.has(w.display_id));
  if (elsewhere.length) groups.push({ key: 'elsewhere', heading: several || monitors.length ? 'Other windows' : null, windows: elsewhere });
  return groups.filter((g) => g.windows.length > 0);
}

// The window list in reading order, for the arrow keys.
export function flatten(groups: WindowGroup[]): WindowInfo[] {
  return groups.flatMap((g) => g.windows);
}

// The window the arrow keys move to from `current` (none yet: the first).
export function step(order: WindowInfo[], current: number | null, delta: number): number | null {
  if (order.length === 0) return null;
  const at = current === null ? -1 : order.findIndex((w) => w.id === current);
  const next = at < 0 ? (delta < 0 ? order.length - 1 : 0) : Math.min(Math.max(at + delta, 0), order.length - 1);
  return order[next]?.id ?? null;
}

export function heading(purpose: 'meeting' | 'capture'): string {
  return purpose === 'meeting' ? 'Pick the meeting window' : 'Pick a window to capture';
}
