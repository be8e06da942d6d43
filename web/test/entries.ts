// A library entry for tests: a verified screen recording, with the fields a case changes.
import type { LibraryEntry } from '../src/flows/library/entry';

export const entry = (change: Partial<LibraryEntry> = {}): LibraryEntry => ({
  path: '/rec/mivor-1.mov',
  kind: 'screen',
  addedAt: 1,
  sizeBytes: 1000,
  durationMs: 41300,
  check: 'intact',
  defect: null,
  endedBy: null,
  shareId: null,
  ...change,
});
