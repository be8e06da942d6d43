import { describe, expect, it } from 'vitest';
import type { PostCapturePayload, PresetInfo } from '../src/ipc/hud';
import { createHudClient } from '../src/ipc/hud';
import type { Transport } from '../src/ipc/transport';
import {
  autoCloseDelay,
  discardArguments,
  emptyPanel,
  endedOf,
  linkText,
  LINK_CHARS,
  openArguments,
  processingOf,
  titleOf,
  withPayload,
  type PanelState,
} from '../src/views/post-capture/panelState';
import { panelTitle } from '../src/flows/recording/outcome';
import { groupsOf, keyHints, keyOutcome, launcherChoices, shortcutOf, walkOrder } from '../src/views/capture-launcher/launcherState';
import { pushEntry, recorderStatus, summarize } from '../src/views/debugger/debuggerState';

const payload: PostCapturePayload = {
  shareId: 's1',
  viewerUrl: 'https://view.example/s1',
  title: null,
  contentType: 'image/png',
  previewUrl: 'data:image/png;base64,AAAA',
  processingState: null,
  processingPhase: null,
  autoCloseMs: 8000,
};

describe('post-capture panel', () => {
  it.each<[string, string, string]>([
    ['a web link as it is', 'https://view.example/s1', 'https://view.example/s1'],
    ['a short file path without its scheme, decoded', 'file:///tmp/my%20movie.mov', '/tmp/my movie.mov'],
    [
      'a long file path cut at the front, at a folder, so the folder and name stay',
      'file:///tmp/walk/home-op/.local/share/com.tarnwick.mivor/recordings/mivor-1797371927233.mov',
      '…/recordings/mivor-1797371927233.mov',
    ],
    ['a file name longer than the line: its end', `file:///tmp/${'n'.repeat(60)}.mov`, `…/${'n'.repeat(LINK_CHARS - 6)}.mov`],
  ])('writes its link: %s', (_name, url, text) => {
    expect(linkText(url)).toBe(text);
    expect(linkText(url).length).toBeLessThanOrEqual(Math.max(LINK_CHARS, url.length - 'file://'.length));
  });

  it('keeps what it was doing for the same recording and starts afresh for another', () => {
    const busy: PanelState = { payload, busy: 'discard', error: 'x' };
    expect(withPayload(busy, { ...payload, title: 'New' })).toEqual({ payload: { ...payload, title: 'New' }, busy: 'discard', error: 'x' });
    expect(withPayload(busy, { ...payload, shareId: 's2' })).toEqual({ payload: { ...payload, shareId: 's2' }, busy: null, error: null });
  });

  it.each<[string, Partial<PostCapturePayload>, string]>([
    ['its own title', { title: '  Bug report ' }, 'Bug report'],
    ['an image without a title', {}, 'Screenshot'],
    ['a blank title on a video', { title: '  ', contentType: 'video/mp4' }, 'Recording'],
    ['audio', { contentType: 'Audio/MP4' }, 'Voice note'],
    ['an unknown type', { contentType: 'application/octet-stream' }, 'Mivo'],
    ['a recording that ended early, without its reason', { title: panelTitle('/r/m.mov', 'the window was closed') }, 'm.mov'],
  ])('titles %s', (_name, change, title) => {
    expect(titleOf({ ...payload, ...change })).toBe(title);
  });

  it('shows why a recording ended early on a line of its own, and nothing for one that was stopped', () => {
    const ended = panelTitle('/r/m.mov', 'could not write the movie: No space left on device');
    expect(endedOf({ ...payload, title: ended })).toBe('could not write the movie: No space left on device');
    expect(endedOf({ ...payload, title: panelTitle('/r/m.mov', null) })).toBeNull();
    expect(endedOf(payload)).toBeNull();
  });

  it.each<[string | null, string | null, ReturnType<typeof processingOf>]>([
    [null, null, { kind: 'ready' }],
    ['ready', 'transcribing', { kind: 'ready' }],
    ['processing', null, { kind: 'working', text: 'Processing…' }],
    ['processing', 'transcribing', { kind: 'working', text: 'Transcribing…' }],
    ['queued', 'custom step', { kind: 'working', text: 'custom step…' }],
    ['failed', 'transcoding', { kind: 'failed', text: 'Processing failed (Preparing video)' }],
  ])('processing state %s / phase %s', (processingState, processingPhase, expected) => {
    expect(processingOf({ ...payload, processingState, processingPhase })).toEqual(expected);
  });

  it('closes itself only when asked to, never while busy or still processing', () => {
    const ready: PanelState = { ...emptyPanel, payload };
    expect(autoCloseDelay(ready)).toBe(8000);
    expect(autoCloseDelay({ ...ready, payload: { ...payload, autoCloseMs: 0 } })).toBe(0);
    expect(autoCloseDelay({ ...ready, payload: { ...payload, autoCloseMs: null } })).toBeNull();
    expect(autoCloseDelay({ ...ready, payload: { ...payload, autoCloseMs: undefined } })).toBeNull();
    expect(autoCloseDelay({ ...ready, busy: 'details' })).toBeNull();
    expect(autoCloseDelay({ ...ready, payload: { ...payload, processingState: 'processing' } })).toBeNull();
    expect(autoCloseDelay({ ...ready, payload: { ...payload, processingState: 'failed' } })).toBe(8000);
    expect(autoCloseDelay(emptyPanel)).toBeNull();
  });

  it('hands the preview over only for annotating', () => {
    expect(openArguments(payload, 'annotate', 'r1')).toEqual({
      shareId: 's1', action: 'annotate', requestId: 'r1', previewUrl: payload.previewUrl,
    });
    expect(openArguments(payload, 'details', 'r1')).toEqual({ shareId: 's1', action: 'details', requestId: 'r1' });
    expect(openArguments({ ...payload, previewUrl: null }, 'annotate', 'r1')).toEqual({
      shareId: 's1', action: 'annotate', requestId: 'r1',
    });
    expect(discardArguments(payload, 'r2')).toEqual({ shareId: 's1', viewerUrl: payload.viewerUrl, requestId: 'r2' });
  });
});

const preset = (leaf_id: string, group: string): PresetInfo => ({ leaf_id, label: leaf_id, group, description: '' });
// Groups interleaved as the program lists them: "Video" comes back after "Meeting".
const presets = [
  preset('mivo.new_menu', 'Mivor'),
  preset('image.capture.full_screen', 'Image'),
  preset('video.capture', 'Video'),
  preset('meeting.capture', 'Meeting'),
  preset('video.camera', 'Video'),
  preset('audio.capture', 'Audio'),
];

describe('capture launcher', () => {
  it('names at its foot only keys that do what it says', () => {
    // The program offers nine presets.
    const order = walkOrder(Array.from({ length: 9 }, (_, i) => preset(`leaf.${i}`, 'Video')));
    for (const hint of keyHints)
      for (const key of hint.keys) expect(keyOutcome(key, 0, order).kind, `${hint.shown}: ${key}`).toBe(hint.does);
  });

  it('groups by first appearance and walks the presets as drawn', () => {
    expect(groupsOf(presets).map((g) => [g.name, g.presets.map((p) => p.leaf_id)])).toEqual([
      ['Mivor', ['mivo.new_menu']],
      ['Image', ['image.capture.full_screen']],
      ['Video', ['video.capture', 'video.camera']],
      ['Meeting', ['meeting.capture']],
      ['Audio', ['audio.capture']],
    ]);
    expect(walkOrder(presets).map((p) => p.leaf_id)[3]).toBe('video.camera');
  });

  it('does not offer itself: its first entry is a capture', () => {
    expect(walkOrder(launcherChoices(presets)).map((p) => p.leaf_id)).toEqual([
      'image.capture.full_screen',
      'video.capture',
      'video.camera',
      'meeting.capture',
      'audio.capture',
    ]);
  });

  const order = walkOrder(presets);
  it.each<[string, number, ReturnType<typeof keyOutcome>]>([
    ['ArrowDown', 5, { kind: 'move', index: 0 }],
    ['ArrowUp', 0, { kind: 'move', index: 5 }],
    ['End', 1, { kind: 'move', index: 5 }],
    ['Enter', 3, { kind: 'choose', leafId: 'video.camera' }],
    ['3', 0, { kind: 'choose', leafId: 'video.capture' }],
    ['9', 0, { kind: 'none' }],
    ['Escape', 2, { kind: 'close' }],
    ['x', 2, { kind: 'none' }],
  ])('%s from %i', (key, index, outcome) => {
    expect(keyOutcome(key, index, order)).toEqual(outcome);
  });

  it('chooses nothing from an empty list but still closes', () => {
    expect(keyOutcome('Enter', 0, [])).toEqual({ kind: 'none' });
    expect(keyOutcome('Escape', 0, [])).toEqual({ kind: 'close' });
  });

  it('numbers the first ten presets 1 to 9 and 0', () => {
    expect([0, 8, 9, 10].map(shortcutOf)).toEqual(['1', '9', '0', null]);
  });
});

describe('debugger', () => {
  it('keeps the newest entries first and no more than its limit', () => {
    let list = [] as ReturnType<typeof pushEntry>;
    for (let i = 0; i < 5; i++) list = pushEntry(list, { at: i, name: `e${i}`, text: '' }, 3);
    expect(list.map((e) => e.name)).toEqual(['e4', 'e3', 'e2']);
  });

  it('shortens long texts inside payloads and whole lines', () => {
    const line = summarize({ previewUrl: `data:${'A'.repeat(500)}`, n: 1 });
    expect(line).toContain('…');
    expect(line).toContain('"n":1');
    expect(summarize(Array(100).fill('abc')).length).toBe(160);
    expect(summarize(undefined)).toBe('');
  });

  it.each<[boolean | null, boolean | null, string]>([
    [null, false, 'unknown'],
    [false, true, 'idle'],
    [true, false, 'recording'],
    [true, true, 'audio paused'],
  ])('recorder %s, audio paused %s', (recording, paused, status) => {
    expect(recorderStatus(recording, paused)).toBe(status);
  });
});

describe('hud client', () => {
  function fakeTransport(answers: Record<string, unknown>) {
    const listeners = new Map<string, (m: { event: string; id: number; payload: unknown }) => void>();
    const transport: Transport = {
      invoke: async (command) => {
        if (!(command in answers)) throw `Command ${command} not found`;
        return answers[command];
      },
      listen: async (event, handler) => {
        listeners.set(event, handler);
        return async () => void listeners.delete(event);
      },
      emit: async () => null,
    };
    return { transport, send: (event: string, payload: unknown) => listeners.get(event)?.({ event, id: 1, payload }) };
  }

  it('answers the stored payload, null, and command errors as values', async () => {
    const hud = createHudClient(fakeTransport({ get_post_capture_hud_payload: payload }).transport);
    expect(await hud.getPostCaptureHudPayload()).toEqual({ ok: true, value: payload });
    const none = createHudClient(fakeTransport({ get_post_capture_hud_payload: null }).transport);
    expect(await none.getPostCaptureHudPayload()).toEqual({ ok: true, value: null });
    const broken = createHudClient(fakeTransport({ get_post_capture_hud_payload: { shareId: 1 } }).transport);
    expect((await broken.getPostCaptureHudPayload()).ok).toBe(false);
    expect(await none.closeCaptureLauncher()).toEqual({
      ok: false, error: { kind: 'command', command: 'close_capture_launcher', message: 'Command close_capture_launcher not found' },
    });
  });

  it('hands only matching event payloads to the handler, and none after it stops', async () => {
    const fake = fakeTransport({});
    const hud = createHudClient(fake.transport);
    const heard: unknown[] = [];
    const stop = hud.on('mivor:post-capture-hud', (p) => heard.push(p.shareId));
    await Promise.resolve();
    fake.send('mivor:post-capture-hud', payload);
    fake.send('mivor:post-capture-hud', { shareId: 's9' });
    stop();
    fake.send('mivor:post-capture-hud', payload);
    expect(heard).toEqual(['s1']);
  });
});
