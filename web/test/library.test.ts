import { describe, expect, it } from 'vitest';
import { createClient } from '../src/ipc/client';
import { createEventBus } from '../src/ipc/events';
import type { EventMessage, Transport } from '../src/ipc/transport';
import { badgesOf, compressible, durationText, openLabel, repairText, type AudioFinding, type LibraryEntry } from '../src/flows/library/entry';
import { createLibrary, entryOfOutcome } from '../src/flows/library/library';
import { STORAGE_KEY, loadIndex, type KeyValueStore } from '../src/flows/library/store';
import { reduceLibrary, type Item, type LibraryEvent } from '../src/flows/library/machine';
import type { Movie } from '../src/flows/recording/machine';
import type { Picture, PictureStore } from '../src/flows/library/pictures';
import { entry } from './entries';

const movie = (change: Partial<Movie> = {}): Movie => ({
  kind: 'movie',
  path: '/rec/mivor-1.mov',
  contentType: 'video/quicktime',
  sizeBytes: 1000,
  durationMs: 41300,
  defect: null,
  endedBy: null,
  shareId: 'local-movie-1',
  ...change,
});

describe('badges mean what they say', () => {
  it.each<[string, Partial<LibraryEntry>, string[]]>([
    ['a screen recording whose check answered intact', {}, ['Verified']],
    ['a screen recording with a defect', { check: 'defect', defect: 'The picture stopped 12 s early.' }, ['Check failed']],
    ['a recording that ended by itself and was checked', { endedBy: 'the window closed' }, ['Verified', 'Ended early']],
    // A full disk ended it; the movie plays to where it ends: the ending is told once.
    [
      'a recording the full disk ended, its file whole up to there',
      { endedBy: 'could not write the movie: No space left on device', check: 'defect', defect: 'The recording could not be written in full: could not write the movie: No space left on device' },
      ['Ended early'],
    ],
    ['a recording whose window closed', { endedBy: 'the recorded window was closed', check: 'defect', defect: 'the recorded window was closed' }, ['Ended early']],
    [
      'a recording the full disk ended whose check found more',
      { endedBy: 'could not write the movie: No space left on device', check: 'defect', defect: 'The recording could not be written in full: could not write the movie: No space left on device; The picture stopped 3 s early.' },
      ['Check failed', 'Ended early'],
    ],
    ['a recovered movie, never checked', { kind: 'recovered', check: 'none' }, ['Recovered']],
    ['a voice note', { kind: 'voice', check: 'none' }, ['Voice']],
    ['a compressed copy', { kind: 'compressed', check: 'none' }, ['Compressed']],
    ['an audio extract', { kind: 'audio', check: 'none' }, ['Audio extract']],
    ['a copy with raised audio', { kind: 'repaired', check: 'none' }, ['Audio raised']],
  ])('%s', (_name, change, texts) => {
    expect(badgesOf(entry(change)).map((b) => b.text)).toEqual(texts);
  });

  it('takes the verdict from the stop: only a movie without a defect is verified', () => {
    const rows: [Movie, LibraryEntry['check']][] = [
      [movie(), 'intact'],
      [movie({ defect: 'No picture was recorded.' }), 'defect'],
      [movie({ kind: 'voice', path: '/rec/mivor-audio-2.m4a' }), 'none'],
    ];
    for (const [outcome, check] of rows) expect(entryOfOutcome(outcome, 5)?.check).toBe(check);
    expect(entryOfOutcome({ kind: 'cancelled' }, 5)).toBeNull();
  });

  it('keeps that a movie was recorded without sound', () => {
    expect([movie({ silent: true }), movie()].map((m) => entryOfOutcome(m, 5)?.silent ?? false)).toEqual([true, false]);
  });
});

describe('compress', () => {
  it.each<[string, Partial<LibraryEntry>, boolean]>([
    ['a screen recording of 100 MiB', { sizeBytes: 100 * 1024 * 1024 }, true],
    ['a screen recording just under 100 MiB, which it would keep as it is', { sizeBytes: 100 * 1024 * 1024 - 1 }, false],
    ['a large voice note', { kind: 'voice', sizeBytes: 200 * 1024 * 1024 }, false],
  ])('%s', (_name, change, offered) => {
    expect(compressible(entry(change))).toBe(offered);
  });
});

describe('opening a file', () => {
  it.each<[LibraryEntry['kind'], string, string | null]>([
    ['screen', '/rec/mivor-1.mov', 'Play'],
    ['voice', '/rec/mivor-audio-1.m4a', 'Play'],
    ['imported', '/rec/imported-1-talk.WEBM', 'Play'],
    ['imported', '/rec/imported-1-song.flac', 'Play'],
    ['imported', '/rec/imported-1-photo.png', 'Open'],
    ['imported', '/rec/imported-1-notes.md', null],
    ['imported', '/rec/imported-1-slides.pdf', null],
  ])('%s %s', (kind, path, label) => {
    expect(openLabel({ kind, path })).toBe(label);
  });
});

describe('durations', () => {
  it.each<[string, number | null, string]>([
    ['the movie’s own length, not the wall clock', 41300, '0:41'],
    ['an hour and more', 3723000, '1:02:03'],
    // A 7.00 s file whose last picture starts at 6.97 s.
    ['to the nearest second', 6967, '0:07'],
    ['nothing measured it', null, '—'],
  ])('%s', (_name, ms, text) => {
    expect(durationText({ durationMs: ms })).toBe(text);
  });

  it('never takes the stop’s wall-clock time: the file’s own length is read when it is added', async () => {
    expect(entryOfOutcome(movie({ durationMs: 51_000 }), 99_000)).toMatchObject({ durationMs: null, addedAt: 99_000 });
    const p = program({ '/rec/mivor-1.mov': 1, '/rec/unreadable.mov': 1 });
    const { library } = libraryOn(p);
    await library.start();
    await library.addOutcome(movie({ durationMs: 51_000 }));
    await library.addOutcome(movie({ path: '/rec/unreadable.mov', durationMs: 51_000 }));
    expect(library.getState().items!.map((i) => [i.path, durationText(i)])).toEqual([
      ['/rec/unreadable.mov', '—'],
      ['/rec/mivor-1.mov', '0:41'],
    ]);
  });
});

describe('quiet-audio results', () => {
  it.each<[AudioFinding | undefined, string]>([
    ['boosted', 'Quiet audio raised by 20.0 dB.'],
    ['loud_enough', 'The audio is loud enough already: nothing changed.'],
    ['silent', 'The audio is silent: there is nothing to raise.'],
    ['no_audio', 'This recording has no audio.'],
    ['not_checked', 'The audio could not be checked: the file is unchanged.'],
    [undefined, 'The audio could not be checked: the file is unchanged.'],
  ])('%s', (finding, text) => {
    expect(repairText(finding, 20)).toBe(text);
  });
});

class MemoryStore implements KeyValueStore {
  items = new Map<string, string>();
  getItem = (key: string) => this.items.get(key) ?? null;
  setItem = (key: string, value: string) => void this.items.set(key, value);
}

describe('the index', () => {
  it('keeps every entry that parses and drops the rest', () => {
    const store = new MemoryStore();
    store.setItem(STORAGE_KEY, JSON.stringify([entry(), { path: '/rec/x.mov', kind: 'film' }, entry({ path: '/rec/b.mov' })]));
    expect(loadIndex(store).map((e) => e.path)).toEqual(['/rec/mivor-1.mov', '/rec/b.mov']);
    store.setItem(STORAGE_KEY, '{not json');
    expect(loadIndex(store)).toEqual([]);
    store.setItem(STORAGE_KEY, '{"path":"/rec/a.mov"}');
    expect(loadIndex(store)).toEqual([]);
  });
});

// A program behind the channel: files on a pretend disk, each command logged.
function program(files: Record<string, number>, answers: Record<string, (args: any) => unknown> = {}) {
  const calls: [string, unknown][] = [];
  const listeners = new Map<string, (m: EventMessage) => void>();
  const transport: Transport = {
    async invoke(command, args) {
      calls.push([command, args]);
      const a = args as any;
      if (answers[command]) return answers[command]!(a);
      switch (command) {
        case 'file_metadata':
          if (a.path === '/rec/broken-channel.mov') throw new Error('channel closed');
          if (!(a.path in files)) throw `stat ${a.path}: No such file or directory (os error 2)`;
          return { size_bytes: files[a.path] };
        case 'generate_video_poster':
          return [137, 80, 78, 71];
        case 'media_duration':
          return { duration_ms: a.path === '/rec/unreadable.mov' ? null : 41_300 };
        case 'discard_recording_file':
          delete files[a.filePath];
          return null;
        case 'list_recording_files':
          return [];
        default:
          return null;
      }
    },
    async listen(event, handler) {
      listeners.set(event, handler);
      return async () => void listeners.delete(event);
    },
    emit: async () => null,
  };
  return { calls, transport, listeners, files };
}

function libraryOn(p: ReturnType<typeof program>, store = new MemoryStore(), pictures?: PictureStore) {
  const reported: string[] = [];
  const library = createLibrary({
    client: createClient(p.transport),
    bus: createEventBus(p.transport),
    store,
    report: (m) => reported.push(m),
    now: () => 10_000,
    imageUrl: () => 'blob:poster',
    ...(pictures ? { pictures } : {}),
  });
  return { library, store, reported };
}

describe('the library across restarts', () => {
  it('lists what is still on the disk, newest first, with its size now', async () => {
    const store = new MemoryStore();
    store.setItem(
      STORAGE_KEY,
      JSON.stringify([
        entry({ path: '/rec/old.mov', addedAt: 1 }),
        entry({ path: '/rec/gone.mov', addedAt: 3 }),
        entry({ path: '/rec/new.m4a', kind: 'voice', check: 'none', addedAt: 5 }),
        entry({ path: '/rec/broken-channel.mov', addedAt: 2 }),
      ]),
    );
    const p = program({ '/rec/old.mov': 2048, '/rec/new.m4a': 512 });
    const { library } = libraryOn(p, store);
    await library.start();
    const items = library.getState().items!;
    expect(items.map((i) => [i.path, i.sizeBytes])).toEqual([
      ['/rec/new.m4a', 512],
      ['/rec/broken-channel.mov', 1000],
      ['/rec/old.mov', 2048],
    ]);
    expect(loadIndex(store).map((e) => e.path)).not.toContain('/rec/gone.mov');
    // Posters for movies only.
    expect(p.calls.filter(([c]) => c === 'generate_video_poster').map(([, a]) => (a as any).filePath)).toEqual([
      '/rec/broken-channel.mov',
      '/rec/old.mov',
    ]);
    expect(items.find((i) => i.path === '/rec/old.mov')?.posterUrl).toBe('blob:poster');
  });

  it('adds a finished recording only when its file is there', async () => {
    const p = program({ '/rec/mivor-1.mov': 4096 });
    const { library, store, reported } = libraryOn(p);
    await library.start();
    await library.addOutcome(movie());
    await library.addOutcome(movie({ path: '/rec/segments-only.mov' }));
    expect(loadIndex(store)).toEqual([{ ...entry({ sizeBytes: 4096, addedAt: 10_000, shareId: 'local-movie-1', durationMs: 41_300 }) }]);
    expect(reported).toEqual(['segments-only.mov is not on the disk, so it is not in the library.']);
  });
});

describe('the library and the recordings folder', () => {
  const listing = (files: Record<string, number>) => () =>
    Object.entries(files).map(([path, size_bytes]) => ({ path, size_bytes, modified_ms: 77 }));

  it('lists at start the finished files the index does not hold, by their names, after the recovery scan', async () => {
    const files: Record<string, number> = {
      '/rec/mivor-1700000000000.mov': 10, // ended by a logout: the page never heard its stop
      '/rec/mivor-audio-1700000000500.audio.m4a': 20, // a voice note ended by "Quit Anyway"
      '/rec/mivor-audio-1700000000900.mov': 30, // a voice note's movie before its sound was taken out
      '/rec/mivor-1700000000000.compressed.mp4': 40,
      '/rec/mivor-1700000000000.chunk-0.m4a': 50, // an upload's piece
      '/rec/mivor-1700000000000.live-segment-0001.mov': 60,
      '/rec/imported-1700000000700-talk.webm': 70,
      '/rec/mivor-1.recovered.mov': 80,
      '/rec/notes.txt': 90, // not the program's
      '/rec/indexed.mov': 100,
    };
    const store = new MemoryStore();
    store.setItem(STORAGE_KEY, JSON.stringify([entry({ path: '/rec/indexed.mov', addedAt: 5 })]));
    const p = program(files, { list_recording_files: listing(files) });
    const { library } = libraryOn(p, store);
    let scanned!: () => void;
    const started = library.start(new Promise<void>((resolve) => (scanned = resolve)));
    await new Promise((r) => setTimeout(r, 0));
    expect(p.calls.map(([c]) => c)).not.toContain('list_recording_files');
    scanned();
    await started;
    expect(library.getState().items!.map((i) => [i.path, i.kind, i.addedAt, i.check])).toEqual([
      ['/rec/imported-1700000000700-talk.webm', 'imported', 1700000000700, 'none'],
      ['/rec/mivor-audio-1700000000500.audio.m4a', 'voice', 1700000000500, 'none'],
      ['/rec/mivor-1700000000000.compressed.mp4', 'compressed', 1700000000000, 'none'],
      ['/rec/mivor-1700000000000.mov', 'screen', 1700000000000, 'none'],
      ['/rec/mivor-1.recovered.mov', 'recovered', 77, 'none'],
      ['/rec/indexed.mov', 'screen', 5, 'intact'],
    ]);
    expect(loadIndex(store)).toHaveLength(6);
  });

  it('a kept recording is released, one the index holds is not offered again, a discard drops what is listed', async () => {
    const info = { path: '/rec/mivor-audio-3.audio.m4a', size_bytes: 9, started_at_ms: 3, with_audio: true, draft_share_id: null };
    const store = new MemoryStore();
    const p = program({ [info.path]: 9, '/rec/old.m4a': 1 });
    const { library } = libraryOn(p, store);
    await library.start();
    expect(await library.offersRecovered(info)).toBe(true);
    await library.addRecovered(info);
    expect(library.getState().items!.map((i) => i.kind)).toEqual(['voice']);
    expect(p.calls.filter(([c]) => c === 'release_recording_file')).toEqual([['release_recording_file', { filePath: info.path }]]);

    // The next start: the breadcrumb an older version left names a file the library holds.
    const again = libraryOn(p, store);
    expect(await again.library.offersRecovered(info)).toBe(false);
    expect(p.calls.filter(([c]) => c === 'release_recording_file')).toHaveLength(2);

    expect(await library.discardRecovered(info)).toBe(true);
    expect(p.files[info.path]).toBeUndefined();
    expect(library.getState().items!.map((i) => i.path)).toEqual([]);
    expect(loadIndex(store)).toEqual([]);
  });
});

describe('one action at a time', () => {
  const item = (path: string, busy: Item['busy'] = null): Item => ({
    ...entry({ path }),
    posterUrl: null,
    busy,
    progress: null,
    notes: [],
  });
  it.each<[string, Item[], LibraryEvent, (string | null)[]]>([
    ['a second post-processing action waits', [item('/a', 'compress'), item('/b')], { type: 'busy', path: '/b', action: 'repair-audio' }, ['compress', null]],
    ['a delete of another file goes ahead', [item('/a', 'compress'), item('/b')], { type: 'busy', path: '/b', action: 'delete' }, ['compress', 'delete']],
    ['a file being deleted takes no action', [item('/a', 'delete')], { type: 'busy', path: '/a', action: 'compress' }, ['delete']],
    ['a file busy with an action is not deleted under it', [item('/a', 'compress')], { type: 'busy', path: '/a', action: 'delete' }, ['compress']],
  ])('%s', (_name, items, event, busy) => {
    const after = reduceLibrary({ items, confirming: null }, event);
    expect(after.items!.map((i) => i.busy)).toEqual(busy);
  });

  it('progress reaches the running post-processing action, clamped, never a delete', () => {
    const after = reduceLibrary({ items: [item('/a', 'compress'), item('/b', 'delete')], confirming: null }, { type: 'progress', progress: 1.4 });
    expect(after.items!.map((i) => i.progress)).toEqual([1, null]);
  });
});

describe('actions', () => {
  async function started(files: Record<string, number>, answers: Record<string, (a: any) => unknown> = {}) {
    const p = program(files, answers);
    const store = new MemoryStore();
    store.setItem(STORAGE_KEY, JSON.stringify(Object.keys(files).map((path, i) => entry({ path, addedAt: i }))));
    const made = libraryOn(p, store);
    await made.library.start();
    return { p, ...made };
  }
  const item = (library: ReturnType<typeof createLibrary>, path: string) => library.getState().items!.find((i) => i.path === path);

  it('asks before it deletes; "Keep" deletes nothing', async () => {
    const { p, library } = await started({ '/rec/a.mov': 1, '/rec/b.mov': 2 });
    await library.act('/rec/a.mov', 'delete');
    expect(library.getState().confirming).toEqual({ path: '/rec/a.mov', action: 'delete' });
    library.keep();
    expect(library.getState().confirming).toBeNull();
    expect(p.calls.some(([c]) => c === 'discard_recording_file')).toBe(false);
    await library.act('/rec/a.mov', 'delete');
    await library.confirm();
    expect(p.calls.filter(([c]) => c === 'discard_recording_file')).toEqual([['discard_recording_file', { filePath: '/rec/a.mov' }]]);
    expect(library.getState().items!.map((i) => i.path)).toEqual(['/rec/b.mov']);
  });

  it('a compressed copy replaces the movie only once the user agreed, and is no longer "Verified"', async () => {
    const { p, library, store } = await started(
      { '/rec/a.mov': 200_000_000 },
      {
        compress_recording_if_large: () => {
          delete p.files['/rec/a.mov'];
          p.files['/rec/a.compressed.mp4'] = 50_000_000;
          return { path: '/rec/a.compressed.mp4', size_bytes: 50_000_000, compressed: true };
        },
      },
    );
    await library.act('/rec/a.mov', 'compress');
    expect(library.getState().confirming).toEqual({ path: '/rec/a.mov', action: 'compress' });
    library.keep();
    expect(p.calls.map(([c]) => c)).not.toContain('compress_recording_if_large');
    await library.act('/rec/a.mov', 'compress');
    await library.confirm();
    const after = item(library, '/rec/a.compressed.mp4')!;
    expect(after).toMatchObject({ kind: 'compressed', check: 'none', durationMs: 41300, busy: null });
    expect(after.notes).toEqual(['Compressed from 191 MB to 48 MB; the smaller copy replaced the original.']);
    expect(badgesOf(after).map((b) => b.text)).toEqual(['Compressed']);
    expect(loadIndex(store).map((e) => e.path)).toEqual(['/rec/a.compressed.mp4']);
  });

  it('an original the replacing action left on the disk stays listed beside its copy', async () => {
    // The program deletes only inside its recordings folder.
    const { library } = await started(
      { '/home/u/talk.mov': 200_000_000 },
      {
        compress_recording_if_large: () => ({ path: '/home/u/talk.compressed.mp4', size_bytes: 9, compressed: true }),
      },
    );
    await library.act('/home/u/talk.mov', 'compress');
    await library.confirm();
    expect(library.getState().items!.map((i) => [i.path, i.kind]).sort()).toEqual([
      ['/home/u/talk.compressed.mp4', 'compressed'],
      ['/home/u/talk.mov', 'screen'],
    ]);
  });

  it('quiet-audio repair tells loud audio from no audio, and a repair replaces the file', async () => {
    const answers: Record<string, AudioFinding> = { '/rec/loud.mov': 'loud_enough', '/rec/mute.mov': 'no_audio' };
    const { library } = await started(
      { '/rec/loud.mov': 1, '/rec/mute.mov': 1, '/rec/quiet.mov': 1 },
      {
        repair_recording_audio_if_quiet: (a) =>
          a.filePath === '/rec/quiet.mov'
            ? { path: '/rec/quiet.repaired.mp4', size_bytes: 9, repaired: true, peak_dbfs: -26, gain_db: 20, finding: 'boosted' }
            : { path: a.filePath, size_bytes: 1, repaired: false, peak_dbfs: null, gain_db: null, finding: answers[a.filePath] },
      },
    );
    for (const path of [...Object.keys(answers), '/rec/quiet.mov']) {
      await library.act(path, 'repair-audio');
      await library.confirm();
    }
    expect(item(library, '/rec/loud.mov')!.notes).toEqual(['The audio is loud enough already: nothing changed.']);
    expect(item(library, '/rec/mute.mov')!.notes).toEqual(['This recording has no audio.']);
    expect(item(library, '/rec/quiet.repaired.mp4')).toMatchObject({ kind: 'repaired', check: 'none', sizeBytes: 9 });
  });

  it('a movie found to have no sound is remembered so, across restarts, by either sound action', async () => {
    const { library, store } = await started(
      { '/rec/a.mov': 1, '/rec/b.mov': 1, '/rec/c.mov': 1 },
      {
        extract_audio_from_recording: () => null,
        repair_recording_audio_if_quiet: (a) => ({
          path: a.filePath,
          size_bytes: 1,
          repaired: false,
          peak_dbfs: null,
          gain_db: null,
          finding: a.filePath === '/rec/b.mov' ? 'no_audio' : 'silent',
        }),
      },
    );
    await library.act('/rec/a.mov', 'extract-audio');
    for (const path of ['/rec/b.mov', '/rec/c.mov']) {
      await library.act(path, 'repair-audio');
      await library.confirm();
    }
    // A silent sound track is still a sound track.
    expect(['/rec/a.mov', '/rec/b.mov', '/rec/c.mov'].map((path) => item(library, path)!.silent ?? false)).toEqual([true, true, false]);
    expect(loadIndex(store).map((e) => [e.path, e.silent ?? false]).sort()).toEqual([
      ['/rec/a.mov', true],
      ['/rec/b.mov', true],
      ['/rec/c.mov', false],
    ]);
  });

  it('an audio extract joins the library beside its movie; progress reaches the running action only', async () => {
    let progressSeen: (number | null)[] = [];
    const { p, library } = await started(
      { '/rec/a.mov': 1, '/rec/b.mov': 1 },
      {
        extract_audio_from_recording: (a) => {
          p.listeners.get('mivor:processing-progress')!({ event: 'mivor:processing-progress', id: 1, payload: { phase: 'x', progress: 1.7, input_size: 1 } });
          progressSeen = library.getState().items!.map((i) => i.progress);
          p.files['/rec/a.audio.m4a'] = 300;
          return a.filePath.replace('.mov', '.audio.m4a');
        },
      },
    );
    await library.act('/rec/a.mov', 'extract-audio');
    expect(progressSeen.sort()).toEqual([1, null]);
    expect(item(library, '/rec/a.audio.m4a')).toMatchObject({ kind: 'audio', sizeBytes: 300, durationMs: 41300, check: 'none' });
    expect(item(library, '/rec/a.mov')!.notes).toEqual(['Audio saved as a.audio.m4a.']);
  });
});

describe('import', () => {
  it('copies the chosen file in and lists it with its own duration; a cancelled dialog changes nothing', async () => {
    let chosen: string | null = null;
    const p = program(
      {},
      {
        pick_import_file: () => chosen,
        import_picked_file: (a) => {
          const path = `/rec/imported-7-${a.path.split('/').pop()}`;
          p.files[path] = 777;
          return { path, size_bytes: 777, duration_ms: 12_500 };
        },
      },
    );
    const { library, reported } = libraryOn(p);
    await library.start();
    await library.importFile();
    expect(p.calls.some(([c]) => c === 'import_picked_file')).toBe(false);
    expect(library.getState().items).toEqual([]);

    chosen = '/home/u/Videos/talk.webm';
    await library.importFile();
    const [item] = library.getState().items!;
    expect(item).toMatchObject({ path: '/rec/imported-7-talk.webm', kind: 'imported', durationMs: 12_500, check: 'none' });
    expect(badgesOf(item!).map((b) => b.text)).toEqual(['Imported']);
    expect(durationText(item!)).toBe('0:13');
    expect(item!.notes).toEqual(['Imported talk.webm.']);
    expect(reported).toEqual([]);
  });
});

// The page's picture store, kept in memory (the IndexedDB behind it is checked in a real web view).
function memoryPictures() {
  const kept = new Map<string, Picture>();
  const store: PictureStore = {
    put: async (p) => {
      kept.set(p.id, p);
      return null;
    },
    get: async (id) => kept.get(id) ?? null,
    remove: async (id) => void kept.delete(id),
  };
  return { kept, store };
}

describe('screenshots', () => {
  // A 3-byte "picture" as the capture hands it over.
  const shot = { kind: 'image', shareId: 'local-shot-1', contentType: 'image/webp', url: 'data:image/webp;base64,AQID', width: 1280, height: 720 } as const;

  // A started library holding one screenshot.
  async function withShot(answers: Record<string, (a: any) => unknown> = {}) {
    const pictures = memoryPictures();
    const p = program({}, answers);
    const { library } = libraryOn(p, new MemoryStore(), pictures.store);
    await library.start();
    await library.addOutcome(shot);
    return { p, library, pictures, id: library.getState().items![0]!.path };
  }

  it('are kept with their picture, listed again after a restart, and dropped when the picture is gone', async () => {
    const pictures = memoryPictures();
    const store = new MemoryStore();
    const first = libraryOn(program({}), store, pictures.store);
    await first.library.start();
    await first.library.addOutcome(shot);
    const [item] = first.library.getState().items!;
    expect(item).toMatchObject({ kind: 'image', sizeBytes: 3, pixels: { width: 1280, height: 720 }, posterUrl: 'blob:poster' });
    expect(durationText(item!)).toBe('1280 × 720');
    expect(openLabel(item!)).toBeNull();
    expect([...new Uint8Array(pictures.kept.get(item!.path)!.bytes)]).toEqual([1, 2, 3]);

    const again = libraryOn(program({}), store, pictures.store);
    await again.library.start();
    expect(again.library.getState().items!.map((i) => [i.path, i.kind, i.posterUrl])).toEqual([[item!.path, 'image', 'blob:poster']]);

    pictures.kept.clear();
    const emptied = libraryOn(program({}), store, pictures.store);
    await emptied.library.start();
    expect(emptied.library.getState().items).toEqual([]);
    expect(loadIndex(store)).toEqual([]);
  });

  it('are deleted from the picture store after the confirmation, no file command involved', async () => {
    const { p, library, id, pictures } = await withShot();
    await library.act(id, 'delete');
    expect(pictures.kept.has(id)).toBe(true);
    await library.confirm();
    expect(pictures.kept.size).toBe(0);
    expect(library.getState().items).toEqual([]);
    expect(p.calls.map(([c]) => c)).not.toContain('discard_recording_file');
  });

  it.each<[string, (path: string) => Promise<{ shareUrl: string } | { error: string }>, string]>([
    ['uploaded', async () => ({ shareUrl: 'https://share.test/m/abc' }), 'Uploaded: https://share.test/m/abc'],
    ['refused', async () => ({ error: 'Storage answered HTTP 403.' }), 'Not uploaded: Storage answered HTTP 403.'],
  ])('upload through a temporary file that is removed after (%s)', async (_name, answer, note) => {
    const { p, library, id } = await withShot({ write_upload_temp_file: () => '/tmp/mivor-upload-1.webp' });
    const sent: string[] = [];
    await library.upload(id, async (path) => {
      sent.push(path);
      return answer(path);
    });
    expect(sent).toEqual(['/tmp/mivor-upload-1.webp']);
    const writes = p.calls.filter(([c]) => c === 'write_upload_temp_file' || c === 'delete_upload_temp_file');
    expect(writes.map(([c]) => c)).toEqual(['write_upload_temp_file', 'delete_upload_temp_file']);
    expect(writes[1]![1]).toEqual({ filePath: '/tmp/mivor-upload-1.webp' });
    expect(library.getState().items![0]).toMatchObject({ busy: null, notes: [note] });
  });

  it('removes the temporary file and frees the item even when the upload throws', async () => {
    const { p, library, id } = await withShot({ write_upload_temp_file: () => '/tmp/mivor-upload-2.webp' });
    await library.upload(id, async () => Promise.reject(new Error('the channel closed')));
    expect(p.calls.filter(([c]) => c === 'delete_upload_temp_file')).toHaveLength(1);
    expect(library.getState().items![0]).toMatchObject({ busy: null, notes: ['Not uploaded: the channel closed'] });
  });
});
