// The library controller: the index read at start and checked against the disk (files moved or
// deleted drop out), each finished recording added, posters made, and the actions on a file run
// one at a time with their progress and honest results. Views only render its state.
import type { Client } from '../../ipc/client';
import type { EventBus } from '../../ipc/events';
import { describe, type Result } from '../../ipc/result';
import type { RecoveryInfo } from '../../ipc/schemas';
import { fileName, formatBytes } from '../../format';
import type { Outcome } from '../recording/machine';
import { copyImage } from '../../views/post-capture/copyImage';
import { entryOfFile, hasPicture, kindOfFileName, repairText, type LibraryEntry } from './entry';
import { bytesOfUrl, extensionOf, pixelsOf, type PictureStore } from './pictures';
import {
  asksFirst,
  entriesOf,
  initialLibrary,
  reduceLibrary,
  type Action,
  type LibraryEvent,
  type LibraryState,
} from './machine';
import { loadIndex, saveIndex, type KeyValueStore } from './store';

const POSTER_SIZE = 320;

export interface LibraryDeps {
  client: Client;
  bus: EventBus;
  store: KeyValueStore;
  report: (message: string) => void;
  now?: () => number;
  // A URL the page can show for picture bytes (PNG unless said).
  imageUrl?: (bytes: Uint8Array<ArrayBuffer>, contentType?: string) => string;
  // Where screenshots are kept; without it they are not kept.
  pictures?: PictureStore;
}

// Sends a file to the signed-in account; answers the share URL or the failure's text.
export type UploadFile = (path: string) => Promise<{ shareUrl: string } | { error: string }>;

export type Listener = (state: LibraryState) => void;

// The library entry for a finished capture; null for captures that leave no file.
export function entryOfOutcome(outcome: Outcome, at: number): LibraryEntry | null {
  if (outcome.kind !== 'movie' && outcome.kind !== 'voice') return null;
  const verified = outcome.kind === 'movie';
  return {
    path: outcome.path,
    kind: outcome.kind === 'movie' ? 'screen' : 'voice',
    addedAt: at,
    sizeBytes: outcome.sizeBytes,
    // The stop answers the wall-clock time, pauses included: the file's own length is read instead.
    durationMs: null,
    // Only the screen recorder's stop verifies its movie; voice notes are never verified.
    check: !verified ? 'none' : outcome.defect === null ? 'intact' : 'defect',
    defect: outcome.defect,
    endedBy: outcome.endedBy,
    shareId: outcome.shareId,
    ...(outcome.silent ? { silent: true } : {}),
  };
}

export function createLibrary({
  client,
  bus,
  store,
  report,
  now = Date.now,
  imageUrl = (bytes, contentType = 'image/png') => URL.createObjectURL(new Blob([bytes], { type: contentType })),
  pictures,
}: LibraryDeps) {
  let state: LibraryState = initialLibrary;
  const listeners = new Set<Listener>();

  function dispatch(event: LibraryEvent) {
    const next = reduceLibrary(state, event);
    if (next === state) return;
    const entriesChanged = next.items !== state.items && event.type !== 'poster' && event.type !== 'progress';
    state = next;
    if (entriesChanged && state.items) {
      const failed = saveIndex(store, entriesOf(state.items));
      if (failed) report(`The library could not be saved: ${failed}`);
    }
    for (const listener of [...listeners]) listener(state);
  }

  const find = (path: string) => state.items?.find((i) => i.path === path);

  // The file's size now, or null when it is no longer there (a channel failure counts as there).
  async function sizeOnDisk(path: string, fallback: number): Promise<number | null> {
    const meta = await client.fileMetadata({ path });
    if (meta.ok) return meta.value.size_bytes;
    return meta.error.kind === 'command' ? null : fallback;
  }

  async function loadPoster(entry: LibraryEntry) {
    if (entry.kind === 'image') return showPicture(entry.path);
    if (!hasPicture(entry)) return;
    const poster = await client.generateVideoPoster({ filePath: entry.path, maxDim: POSTER_SIZE });
    if (poster.ok && poster.value && poster.value.length > 0)
      dispatch({ type: 'poster', path: entry.path, url: imageUrl(new Uint8Array(poster.value)) });
  }

  // A screenshot's thumbnail is the picture itself (also what "Copy" copies); false when the
  // picture is not in the store.
  async function showPicture(id: string): Promise<boolean> {
    const picture = await pictures?.get(id);
    if (!picture) return false;
    dispatch({ type: 'poster', path: id, url: imageUrl(new Uint8Array(picture.bytes), picture.contentType) });
    return true;
  }

  // A screenshot: the picture into the store, then its entry into the index.
  async function addPicture(outcome: Extract<Outcome, { kind: 'image' }>) {
    if (!pictures) return;
    const at = now();
    const id = `screenshot-${at}.${extensionOf(outcome.contentType)}`;
    const bytes = await bytesOfUrl(outcome.url);
    const said = outcome.width !== null && outcome.height !== null ? { width: outcome.width, height: outcome.height } : null;
    const { width = null, height = null } = said ?? (await pixelsOf(bytes, outcome.contentType)) ?? {};
    const failed = await pictures.put({ id, contentType: outcome.contentType, width, height, bytes });
    if (failed) return report(`The screenshot could not be kept in the library: ${failed}`);
    dispatch({
      type: 'added',
      entry: {
        path: id,
        kind: 'image',
        addedAt: at,
        sizeBytes: bytes.byteLength,
        durationMs: null,
        check: 'none',
        defect: null,
        endedBy: null,
        shareId: outcome.shareId,
        ...(width !== null && height !== null ? { pixels: { width, height } } : {}),
      },
    });
    await showPicture(id);
  }

  // How long the file plays, read from the file; null when it cannot be read.
  async function playingTime(path: string): Promise<number | null> {
    const measured = await client.mediaDuration({ path });
    return measured.ok ? measured.value.duration_ms : null;
  }

  async function add(entry: LibraryEntry) {
    const size = await sizeOnDisk(entry.path, entry.sizeBytes);
    if (size === null) return report(`${fileName(entry.path)} is not on the disk, so it is not in the library.`);
    const durationMs = entry.durationMs ?? (await playingTime(entry.path));
    dispatch({ type: 'added', entry: { ...entry, sizeBytes: size, durationMs } });
    await release(entry.path);
    await loadPoster(entry);
  }

  // The library keeps the file now: no breadcrumb may offer it as an orphan again (a recovered
  // recording, a voice note), and nothing may delete it behind the list's back.
  async function release(path: string) {
    const released = await client.releaseRecordingFile({ filePath: path });
    if (!released.ok) console.warn(`[library] ${describe(released.error)}`);
  }

  // After an action that replaced a file: an original still on the disk (the program deletes
  // only inside its recordings folder) is listed again, so the list shows what is there.
  async function keepIfStillThere(original: LibraryEntry) {
    if (find(original.path)) return;
    const size = await sizeOnDisk(original.path, original.sizeBytes);
    if (size !== null) dispatch({ type: 'added', entry: { ...original, sizeBytes: size } });
  }

  const value = <T>(result: Result<T>): T | undefined => {
    if (result.ok) return result.value;
    report(describe(result.error));
    return undefined;
  };

  // The file a derived file was made from: its duration and its age carry over.
  const derived = (from: LibraryEntry, path: string, kind: LibraryEntry['kind'], sizeBytes: number): Partial<LibraryEntry> => ({
    path,
    kind,
    sizeBytes,
    check: 'none',
    defect: null,
    addedAt: from.addedAt,
  });

  async function run(path: string, action: Exclude<Action, 'delete' | 'upload'>) {
    const item = find(path);
    if (!item) return;
    const filePath = item.path;
    if (action === 'compress') {
      const done = value(await client.compressRecordingIfLarge({ filePath }));
      if (!done) return dispatch({ type: 'done', path, note: null });
      if (!done.compressed) return dispatch({ type: 'done', path, note: 'Small enough already: kept as it is.' });
      dispatch({
        type: 'done',
        path,
        note: `Compressed from ${formatBytes(item.sizeBytes)} to ${formatBytes(done.size_bytes)}; the smaller copy replaced the original.`,
        change: derived(item, done.path, 'compressed', done.size_bytes),
      });
      await keepIfStillThere(entriesOf([item])[0]!);
    } else if (action === 'extract-audio') {
      const done = value(await client.extractAudioFromRecording({ filePath }));
      if (done === undefined) return dispatch({ type: 'done', path, note: null });
      if (done === null) return dispatch({ type: 'done', path, note: 'This recording has no audio.', change: { silent: true } });
      dispatch({ type: 'done', path, note: `Audio saved as ${fileName(done)}.` });
      const [source] = entriesOf([item]);
      await add({ ...source!, ...derived(item, done, 'audio', 0), addedAt: now(), endedBy: null, shareId: null });
    } else {
      const done = value(await client.repairRecordingAudioIfQuiet({ filePath }));
      if (!done) return dispatch({ type: 'done', path, note: null });
      const note = repairText(done.finding ?? (done.repaired ? 'boosted' : undefined), done.gain_db);
      dispatch({
        type: 'done',
        path,
        note: done.repaired ? `${note} The louder copy replaced the original.` : note,
        change: done.repaired
          ? derived(item, done.path, 'repaired', done.size_bytes)
          : done.finding === 'no_audio'
            ? { silent: true }
            : {},
      });
      if (done.repaired) await keepIfStillThere(entriesOf([item])[0]!);
    }
  }

  async function runNow(path: string, action: Exclude<Action, 'delete' | 'upload'>) {
    const before = state;
    dispatch({ type: 'busy', path, action });
    if (state === before) return;
    await run(path, action);
  }

  async function remove(path: string) {
    if (find(path)?.kind === 'image') {
      await pictures?.remove(path);
      return gone(path);
    }
    const done = await client.discardRecordingFile({ filePath: path });
    if (!done.ok) {
      // Already gone from the disk: it leaves the list all the same.
      if ((await sizeOnDisk(path, 0)) === null) return dispatch({ type: 'gone', path });
      report(describe(done.error));
      return dispatch({ type: 'done', path, note: null });
    }
    gone(path);
  }

  function gone(path: string) {
    const poster = find(path)?.posterUrl;
    if (poster?.startsWith('blob:')) URL.revokeObjectURL(poster);
    dispatch({ type: 'gone', path });
  }

  // The screenshot written to a temporary file for the upload, which is always removed after.
  async function uploadPicture(id: string, send: UploadFile) {
    const picture = await pictures?.get(id);
    if (!picture) return dispatch({ type: 'done', path: id, note: 'The picture is no longer in the library.' });
    const temp = await client.writeUploadTempFile(picture.bytes, extensionOf(picture.contentType));
    if (!temp.ok) return dispatch({ type: 'done', path: id, note: `Not uploaded: ${describe(temp.error)}` });
    try {
      const sent = await send(temp.value).catch((thrown: unknown) => ({ error: thrown instanceof Error ? thrown.message : String(thrown) }));
      dispatch({ type: 'done', path: id, note: 'shareUrl' in sent ? `Uploaded: ${sent.shareUrl}` : `Not uploaded: ${sent.error}` });
    } finally {
      const removed = await client.deleteUploadTempFile({ filePath: temp.value });
      if (!removed.ok) console.warn(`[library] ${describe(removed.error)}`);
    }
  }

  const offProgress = bus.on('mivor:processing-progress', (p) => dispatch({ type: 'progress', progress: p.progress }));

  return {
    getState: () => state,
    subscribe(listener: Listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    // Reads the index and keeps what is still on the disk, with its size now; then lists the
    // recordings folder's finished files that the index does not hold (a recording ended by a
    // quit or a logout, whose page never heard its stop). `settled` is what must be over before
    // the folder is read: the recovery scan, which turns an orphan into the file it offers.
    async start(settled: Promise<unknown> = Promise.resolve()) {
      const kept: LibraryEntry[] = [];
      for (const entry of loadIndex(store)) {
        if (entry.kind === 'image') {
          // Its picture may be gone (storage cleared, a broken record): then so is the entry.
          if (await pictures?.get(entry.path)) kept.push(entry);
          continue;
        }
        const size = await sizeOnDisk(entry.path, entry.sizeBytes);
        if (size === null) continue;
        kept.push({ ...entry, sizeBytes: size, durationMs: entry.durationMs ?? (await playingTime(entry.path)) });
      }
      dispatch({ type: 'loaded', entries: kept });
      await settled.catch(() => undefined);
      const found = await client.listRecordingFiles();
      if (!found.ok) report(`Some recordings may be missing from the list: ${describe(found.error)}`);
      const known = new Set((state.items ?? []).map((e) => e.path));
      const missing: LibraryEntry[] = [];
      for (const file of found.ok ? found.value : []) {
        const entry = known.has(file.path) ? null : entryOfFile(file);
        if (entry) missing.push({ ...entry, durationMs: await playingTime(entry.path) });
      }
      if (missing.length > 0) dispatch({ type: 'loaded', entries: missing });
      // Newest first, as the list shows them.
      for (const entry of [...(state.items ?? [])]) if (entry.posterUrl === null) await loadPoster(entry);
    },

    addOutcome: (outcome: Outcome) => {
      if (outcome.kind === 'image') return addPicture(outcome);
      const entry = entryOfOutcome(outcome, now());
      return entry ? add(entry) : Promise.resolve();
    },

    // Whether a recovered recording is news to the user: one the index holds already (kept before,
    // its breadcrumb left by an older version) is released quietly instead of offered again.
    async offersRecovered(info: RecoveryInfo): Promise<boolean> {
      if (!loadIndex(store).some((e) => e.path === info.path)) return true;
      await release(info.path);
      return false;
    },

    // A recovered recording the user discards: its file goes, and so does its entry if listed.
    async discardRecovered(info: RecoveryInfo): Promise<boolean> {
      const done = value(await client.discardRecordingFile({ filePath: info.path }));
      if (done === undefined) return false;
      if (find(info.path)) gone(info.path);
      return true;
    },

    // A recording kept from the recovery notice: recovered, never verified, its length unknown; a
    // voice note stays a voice note (no movie actions on a sound file).
    addRecovered: (info: RecoveryInfo) =>
      add({
        path: info.path,
        kind: kindOfFileName(fileName(info.path)) === 'voice' ? 'voice' : 'recovered',
        addedAt: info.started_at_ms,
        sizeBytes: info.size_bytes,
        durationMs: null,
        check: 'none',
        defect: null,
        endedBy: null,
        shareId: info.draft_share_id,
      }),

    // Starts an action; one that deletes or replaces the file only asks first (`confirm` runs it).
    async act(path: string, action: Exclude<Action, 'upload'>) {
      if (asksFirst(action)) return dispatch({ type: 'ask', path, action });
      await runNow(path, action);
    },

    keep: () => dispatch({ type: 'keep' }),

    // A screenshot as a PNG to the clipboard. Runs within the click, as the clipboard asks.
    async copy(path: string) {
      const url = find(path)?.posterUrl;
      if (!url) return report('The picture is not loaded yet.');
      const failed = await copyImage(url);
      if (failed) report(failed);
      else dispatch({ type: 'done', path, note: 'Copied to the clipboard.' });
    },

    async upload(path: string, send: UploadFile) {
      const before = state;
      dispatch({ type: 'busy', path, action: 'upload' });
      if (state !== before) await uploadPicture(path, send);
    },

    // The import dialog, then a copy of the chosen file into the recordings folder.
    async importFile() {
      const picked = value(await client.pickImportFile());
      if (!picked) return;
      const copy = value(await client.importPickedFile({ path: picked }));
      if (!copy) return;
      await add({
        path: copy.path,
        kind: 'imported',
        addedAt: now(),
        sizeBytes: copy.size_bytes,
        durationMs: copy.duration_ms,
        check: 'none',
        defect: null,
        endedBy: null,
        shareId: null,
      });
      // Good news, on the row itself: the page's report line is for failures.
      dispatch({ type: 'done', path: copy.path, note: `Imported ${fileName(picked)}.` });
    },

    // The user agreed to the action asked about.
    async confirm() {
      if (state.confirming === null) return;
      const { path, action } = state.confirming;
      if (action !== 'delete') return runNow(path, action);
      const before = state;
      dispatch({ type: 'busy', path, action: 'delete' });
      if (state !== before) await remove(path);
    },

    // Deletes without asking: the user already chose to discard it elsewhere. Answers whether the
    // file left the list.
    async discard(path: string): Promise<boolean> {
      const before = state;
      dispatch({ type: 'busy', path, action: 'delete' });
      if (state !== before) await remove(path);
      return find(path) === undefined;
    },

    // Plays the file in the desktop's player.
    async open(path: string) {
      const done = await client.openRecording({ filePath: path });
      if (!done.ok) report(describe(done.error));
    },

    async reveal(path: string) {
      const done = await client.revealInFolder({ paths: [path] });
      if (!done.ok) report(describe(done.error));
    },

    stop: () => offProgress(),
  };
}

export type Library = ReturnType<typeof createLibrary>;
