// One file of the library as the page keeps it across restarts, and what the views say about it:
// its kind, its duration, its badges and the result of each post-processing action.
import { z } from 'zod';
import { formatDuration } from '../../format';

// A screen recording, an audio-only recording, a file made from one, a movie saved back after
// a crash, a file the user imported, or a screenshot (kept in the page's picture store, not on the
// disk: its `path` is the picture's id there).
export const EntryKind = z.enum(['screen', 'voice', 'compressed', 'audio', 'repaired', 'recovered', 'imported', 'image']);
export type EntryKind = z.infer<typeof EntryKind>;

export const LibraryEntry = z.object({
  path: z.string().min(1),
  kind: EntryKind,
  // When the file was made (epoch ms): the list shows the newest first.
  addedAt: z.number(),
  sizeBytes: z.number().nonnegative(),
  // The movie's own length as the recorder wrote it; null when nothing measured it.
  durationMs: z.number().nonnegative().nullable(),
  // "intact": a verification of this very file answered intact; "defect": it found `defect`;
  // "none": the file was never verified (voice notes, derived and recovered files).
  check: z.enum(['intact', 'defect', 'none']),
  defect: z.string().nullable(),
  // Why the recording ended without the user's stop.
  endedBy: z.string().nullable(),
  // The id the post-capture panel knows the recording by.
  shareId: z.string().nullable(),
  // The movie has no sound (recorded without any, or an action on it found none): nothing to
  // extract or raise.
  silent: z.boolean().optional(),
  // A screenshot's size in pixels, when the capture said.
  pixels: z.object({ width: z.number(), height: z.number() }).optional(),
});
export type LibraryEntry = z.infer<typeof LibraryEntry>;

// What a file found in the recordings folder is, by its name (the recorder, the post-processing
// and the import name their files); null for pieces that only exist on the way to a file (a voice
// note's movie before its sound is extracted, upload chunks and segments, a movie being rewritten)
// and for files the program did not make.
export function kindOfFileName(name: string): EntryKind | null {
  if (/\.(chunk|segment|live-segment)-\d+\.(m4a|mov)$/.test(name) || name.endsWith('.normalizing.mov')) return null;
  if (name.startsWith('mivor-audio-')) return name.endsWith('.audio.m4a') ? 'voice' : null;
  if (name.startsWith('imported-')) return 'imported';
  if (!name.startsWith('mivor-')) return null;
  if (name.endsWith('.compressed.mp4')) return 'compressed';
  if (name.endsWith('.repaired.mp4')) return 'repaired';
  if (name.endsWith('.audio.m4a')) return 'audio';
  if (name.endsWith('.recovered.mov')) return 'recovered';
  return /^mivor-\d+\.mov$/.test(name) ? 'screen' : null;
}

// The entry for a file the index did not hold: a recording that ended without the page hearing
// of it (a quit, a logout, a page that went away), a file made from one, a recovered one kept.
// It was never verified here; when it was made comes from its name, else from the file.
export function entryOfFile(file: { path: string; size_bytes: number; modified_ms: number }): LibraryEntry | null {
  const name = file.path.slice(file.path.lastIndexOf('/') + 1);
  const kind = kindOfFileName(name);
  if (kind === null) return null;
  const stamp = /^(?:mivor-audio-|mivor-|imported-)(\d{10,})/.exec(name);
  return {
    path: file.path,
    kind,
    addedAt: stamp ? Number(stamp[1]) : file.modified_ms,
    sizeBytes: file.size_bytes,
    durationMs: null,
    check: 'none',
    defect: null,
    endedBy: null,
    shareId: null,
  };
}

const extension = (path: string) => path.slice(path.lastIndexOf('.') + 1).toLowerCase();
const movieExtensions = new Set(['mp4', 'm4v', 'mov', 'webm']);
const audioExtensions = new Set(['mp3', 'm4a', 'wav', 'aac', 'ogg', 'flac']);
const imageExtensions = new Set(['png', 'jpg', 'jpeg', 'webp', 'gif', 'heic', 'heif', 'avif']);

// The size from which the program compresses a movie; a smaller one is kept as it is, so it is
// not offered.
export const COMPRESS_FROM_BYTES = 100 * 1024 * 1024;
export const compressible = (entry: Pick<LibraryEntry, 'kind' | 'path' | 'sizeBytes'>): boolean =>
  isMovie(entry) && entry.sizeBytes >= COMPRESS_FROM_BYTES;

// Movies get the movie actions (compress, extract and repair audio).
export function isMovie(entry: Pick<LibraryEntry, 'kind' | 'path'>): boolean {
  if (entry.kind === 'imported') return movieExtensions.has(extension(entry.path));
  return entry.kind !== 'voice' && entry.kind !== 'audio' && entry.kind !== 'image';
}

// What opening the file in the desktop's application is called; null for files it does not open
// (documents that were imported).
export function openLabel(entry: Pick<LibraryEntry, 'kind' | 'path'>): string | null {
  if (entry.kind === 'image') return null;
  if (entry.kind !== 'imported') return 'Play';
  const ext = extension(entry.path);
  if (movieExtensions.has(ext) || audioExtensions.has(ext)) return 'Play';
  return imageExtensions.has(ext) ? 'Open' : null;
}

// Movies and images get a poster.
export const hasPicture = (entry: Pick<LibraryEntry, 'kind' | 'path'>) =>
  isMovie(entry) || entry.kind === 'image' || (entry.kind === 'imported' && imageExtensions.has(extension(entry.path)));

// A file's playing time; a screenshot's size in pixels instead.
export function durationText(entry: Pick<LibraryEntry, 'durationMs'> & Partial<Pick<LibraryEntry, 'kind' | 'pixels'>>): string {
  if (entry.kind === 'image') return entry.pixels ? `${entry.pixels.width} × ${entry.pixels.height}` : '—';
  // A file's length to the nearest second (a clock counts whole seconds; a 7 s movie whose last
  // picture starts at 6.97 s is 0:07).
  return entry.durationMs === null ? '—' : formatDuration(Math.round(entry.durationMs / 1000) * 1000);
}

export interface Badge {
  text: string;
  tone: 'good' | 'warn' | 'plain';
  // The longer explanation, shown on hover.
  title: string;
}

const kindBadges: Partial<Record<EntryKind, Badge>> = {
  voice: { text: 'Voice', tone: 'plain', title: 'An audio-only recording.' },
  compressed: { text: 'Compressed', tone: 'plain', title: 'A smaller copy of a recording.' },
  audio: { text: 'Audio extract', tone: 'plain', title: 'The sound of a recording, on its own.' },
  repaired: { text: 'Audio raised', tone: 'plain', title: 'A copy with its quiet sound made louder.' },
  recovered: { text: 'Recovered', tone: 'warn', title: 'Saved after Mivor ended during the recording.' },
  imported: { text: 'Imported', tone: 'plain', title: 'A copy of a file you imported.' },
  image: { text: 'Screenshot', tone: 'plain', title: 'A screenshot, kept in Mivor’s library.' },
};

// A defect that only tells the failure that ended the recording (its window closed, or the note
// that it could not be written in full), with nothing the check of the file found after it:
// "Ended early" already says so, and the movie plays to where it ends.
const WRITE_FAILURE = 'The recording could not be written in full: ';
function onlyTheEnding(defect: string | null, endedBy: string | null): boolean {
  if (endedBy === null || defect === null) return false;
  return defect === endedBy || (defect.startsWith(WRITE_FAILURE) && !defect.includes('; '));
}

export function badgesOf(entry: Pick<LibraryEntry, 'kind' | 'check' | 'defect' | 'endedBy'>): Badge[] {
  const badges: Badge[] = [];
  const kind = kindBadges[entry.kind];
  if (kind) badges.push(kind);
  if (entry.check === 'intact')
    badges.push({ text: 'Verified', tone: 'good', title: 'Checked after saving: picture and sound run to the end.' });
  if (entry.check === 'defect' && !onlyTheEnding(entry.defect, entry.endedBy))
    badges.push({ text: 'Check failed', tone: 'warn', title: entry.defect ?? '' });
  if (entry.endedBy !== null) badges.push({ text: 'Ended early', tone: 'warn', title: `Ended by itself: ${entry.endedBy}` });
  return badges;
}

// What the quiet-audio check found, as the program answers it.
export type AudioFinding = 'boosted' | 'loud_enough' | 'silent' | 'no_audio' | 'not_checked';

export function repairText(finding: AudioFinding | undefined, gainDb: number | null): string {
  switch (finding) {
    case 'boosted':
      return `Quiet audio raised by ${(gainDb ?? 0).toFixed(1)} dB.`;
    case 'loud_enough':
      return 'The audio is loud enough already: nothing changed.';
    case 'silent':
      return 'The audio is silent: there is nothing to raise.';
    case 'no_audio':
      return 'This recording has no audio.';
    default:
      return 'The audio could not be checked: the file is unchanged.';
  }
}
