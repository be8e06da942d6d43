// The library's state machine: the files, the one action running on a file with its progress,
// and the file whose deletion or replacement waits for the user's answer. Pure: the library controller feeds it
// events and runs the commands.
import type { LibraryEntry } from './entry';

export type Action = 'compress' | 'extract-audio' | 'repair-audio' | 'delete' | 'upload';

// Actions that delete or replace the file: they run only once the user agreed.
export type AskedAction = 'delete' | 'compress' | 'repair-audio';
export const asksFirst = (action: Action): action is AskedAction =>
  action === 'delete' || action === 'compress' || action === 'repair-audio';

// Actions that send no progress of their own kind: they only wait for their own file.
const ownFileOnly = (action: Action) => action === 'delete' || action === 'upload';

export interface Item extends LibraryEntry {
  posterUrl: string | null;
  busy: Action | null;
  // 0…1 while the running action reports progress.
  progress: number | null;
  // What actions on the file answered in this run.
  notes: string[];
}

export interface LibraryState {
  // null until the index was read and checked against the disk.
  items: Item[] | null;
  // The file and the action that wait for the user's answer.
  confirming: { path: string; action: AskedAction } | null;
}

export type LibraryEvent =
  | { type: 'loaded'; entries: LibraryEntry[] }
  | { type: 'added'; entry: LibraryEntry }
  | { type: 'gone'; path: string }
  | { type: 'poster'; path: string; url: string }
  | { type: 'ask'; path: string; action: AskedAction }
  | { type: 'keep' }
  | { type: 'busy'; path: string; action: Action }
  | { type: 'progress'; progress: number | null }
  | { type: 'done'; path: string; note: string | null; change?: Partial<LibraryEntry> };

export const initialLibrary: LibraryState = { items: null, confirming: null };

const fresh = (entry: LibraryEntry): Item => ({ ...entry, posterUrl: null, busy: null, progress: null, notes: [] });

// Newest first; one item per path.
function withItem(items: Item[], item: Item): Item[] {
  return [item, ...items.filter((i) => i.path !== item.path)].sort((a, b) => b.addedAt - a.addedAt);
}

const edit = (items: Item[], path: string, change: (i: Item) => Item) => items.map((i) => (i.path === path ? change(i) : i));

export function reduceLibrary(state: LibraryState, event: LibraryEvent): LibraryState {
  const items = state.items ?? [];
  switch (event.type) {
    case 'loaded':
      // Files added while the index was being checked stay.
      return { ...state, items: event.entries.map(fresh).reduce(withItem, items) };
    case 'added':
      return { ...state, items: withItem(items, fresh(event.entry)) };
    case 'gone':
      return {
        items: items.filter((i) => i.path !== event.path),
        confirming: state.confirming?.path === event.path ? null : state.confirming,
      };
    case 'poster':
      return { ...state, items: edit(items, event.path, (i) => ({ ...i, posterUrl: event.url })) };
    case 'ask':
      if (!items.some((i) => i.path === event.path && i.busy === null)) return state;
      return { ...state, confirming: { path: event.path, action: event.action } };
    case 'keep':
      return { ...state, confirming: null };
    case 'busy':
      // One post-processing action at a time (progress events do not say whose they are); a
      // delete or an upload only waits for its own file.
      if (items.some((i) => i.busy !== null && (!ownFileOnly(event.action) || i.path === event.path))) return state;
      return {
        items: edit(items, event.path, (i) => ({ ...i, busy: event.action, progress: null })),
        confirming: null,
      };
    case 'progress':
      return {
        ...state,
        items: items.map((i) =>
          i.busy === null || ownFileOnly(i.busy) || event.progress === null
            ? i
            : { ...i, progress: Math.min(1, Math.max(0, event.progress)) },
        ),
      };
    case 'done':
      return {
        ...state,
        items: edit(items, event.path, (i) => ({
          ...i,
          ...event.change,
          busy: null,
          progress: null,
          notes: event.note === null ? i.notes : [...i.notes, event.note],
        })),
      };
  }
}

// What the index keeps of the items.
export function entriesOf(items: Item[]): LibraryEntry[] {
  return items.map(({ path, kind, addedAt, sizeBytes, durationMs, check, defect, endedBy, shareId, pixels, silent }) => ({
    ...(pixels ? { pixels } : {}),
    ...(silent ? { silent } : {}),
    path,
    kind,
    addedAt,
    sizeBytes,
    durationMs,
    check,
    defect,
    endedBy,
    shareId,
  }));
}

export const isBusy = (state: LibraryState) => (state.items ?? []).some((i) => i.busy !== null);
