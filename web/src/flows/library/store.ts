// The library's index in the page's persistent storage. Entries that do not parse (an older or
// damaged index) are left out one by one, never the whole list.
import { z } from 'zod';
import { LibraryEntry } from './entry';

export const STORAGE_KEY = 'mivor.library';

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function loadIndex(store: KeyValueStore): LibraryEntry[] {
  let raw: unknown;
  try {
    raw = JSON.parse(store.getItem(STORAGE_KEY) ?? '[]');
  } catch {
    return [];
  }
  const list = z.array(z.unknown()).safeParse(raw);
  if (!list.success) return [];
  return list.data.flatMap((item) => {
    const parsed = LibraryEntry.safeParse(item);
    return parsed.success ? [parsed.data] : [];
  });
}

// Answers a failure's text (storage full or refused), null when saved.
export function saveIndex(store: KeyValueStore, entries: LibraryEntry[]): string | null {
  try {
    store.setItem(STORAGE_KEY, JSON.stringify(entries));
    return null;
  } catch (thrown) {
    return thrown instanceof Error ? thrown.message : String(thrown);
  }
}
