// What happens to the main view's window choice when the window list is read again.
import type { WindowInfo } from '../../ipc/schemas';

// A chosen window still listed stays chosen; one that is gone is cleared (and said so).
export function keptWindow(chosen: number | null, windows: readonly WindowInfo[]): { windowId: number | null; cleared: boolean } {
  if (chosen === null) return { windowId: null, cleared: false };
  return windows.some((w) => w.id === chosen) ? { windowId: chosen, cleared: false } : { windowId: null, cleared: true };
}
