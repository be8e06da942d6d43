import { describe, expect, it } from 'vitest';
import { RecordPanel, captureOf, type Choice } from '../src/views/main/RecordPanel';
import { initialRecording, type RecordingState } from '../src/flows/recording/machine';
import { formatBytes, formatDuration } from '../src/format';
import { Recordings } from '../src/views/main/Recordings';
import type { Item } from '../src/flows/library/machine';
import { entry } from './entries';

const base: Choice = {
  source: 'display',
  displayId: 69,
  windowId: null,
  microphone: false,
  micDeviceId: '',
  computer: false,
};

describe('the capture a main-view choice starts', () => {
  it.each<[string, Partial<Choice>, unknown]>([
    ['a display, silent', {}, { leafId: 'video.capture', options: { displayId: 69, audio: { microphone: false, computer: false } } }],
    ['the default display: the controller asks', { displayId: null }, { leafId: 'video.capture', options: { audio: { microphone: false, computer: false } } }],
    [
      'a window with the default microphone',
      { source: 'window', windowId: 4194305, microphone: true },
      { leafId: 'video.capture.window', options: { windowId: 4194305, audio: { microphone: true, computer: false } } },
    ],
    [
      'a region (dragged out later) with a chosen microphone and computer audio',
      { source: 'region', microphone: true, micDeviceId: '57', computer: true },
      { leafId: 'video.capture.region', options: { audio: { microphone: true, computer: true, mic_device_id: '57' } } },
    ],
    [
      'computer audio alone (a chosen microphone is not sent)',
      { computer: true, micDeviceId: '57' },
      { leafId: 'video.capture', options: { displayId: 69, audio: { microphone: false, computer: true } } },
    ],
  ])('%s', (_name, change, expected) => {
    expect(captureOf({ ...base, ...change })).toEqual(expected);
  });

  it('refuses a window source with no window chosen', () => {
    expect(captureOf({ ...base, source: 'window' })).toBe('Choose a window to record.');
  });
});

describe('texts', () => {
  it('formats durations and sizes', () => {
    expect([0, 999, 65000, 3723000].map(formatDuration)).toEqual(['0:00', '0:00', '1:05', '1:02:03']);
    expect([512, 1536, 10 * 1024 * 1024, 3.5 * 1024 ** 3].map(formatBytes)).toEqual(['512 B', '1.5 KB', '10 MB', '3.5 GB']);
  });
});

// The record panel draws from its props alone: its tree is read without a document.
type Node = { type: unknown; props: Record<string, unknown> & { children?: unknown } };
function nodes(tree: unknown): Node[] {
  if (Array.isArray(tree)) return tree.flatMap(nodes);
  if (!tree || typeof tree !== 'object' || !('props' in tree)) return [];
  const node = tree as Node;
  const inner = typeof node.type === 'function' ? (node.type as (p: unknown) => unknown)(node.props) : node.props.children;
  return [node, ...nodes(inner)];
}
const textOf = (tree: unknown): string =>
  typeof tree === 'string' || typeof tree === 'number'
    ? String(tree)
    : Array.isArray(tree)
      ? tree.map(textOf).join('')
      : tree && typeof tree === 'object' && 'props' in tree
        ? textOf((tree as Node).props.children)
        : '';

describe('the record panel', () => {
  const panel = (change: Partial<Choice>, state: RecordingState = initialRecording) =>
    nodes(
      RecordPanel({
        targets: { monitors: [], windows: [{ id: 7, title: 'Notes', app_name: 'notes' } as never], inputs: [], computerAudioSupported: false },
        choice: { ...base, ...change },
        onChoice: () => {},
        onRefreshWindows: () => {},
        state,
        elapsedMs: 0,
        onStart: () => {},
        onPause: () => {},
        onResume: () => {},
        onStop: () => {},
      }),
    );
  const start = (tree: Node[]) => tree.find((n) => n.type === 'button' && textOf(n).trim() === 'Start recording');
  const phase = (tree: Node[]) => textOf(tree.find((n) => String(n.props.class ?? '').startsWith('rp-phase'))).trim();

  it.each<[string, Partial<Choice>, boolean, string]>([
    ['a window source with no window chosen: off, and says why', { source: 'window' }, true, 'Choose a window to record.'],
    ['a window chosen', { source: 'window', windowId: 7 }, false, 'Ready'],
    ['a display', {}, false, 'Ready'],
    ['a region (dragged out once started)', { source: 'region' }, false, 'Ready'],
  ])('%s', (_name, change, disabled, said) => {
    const tree = panel(change);
    expect(start(tree)?.props.disabled).toBe(disabled);
    expect(phase(tree)).toBe(said);
  });
});

describe('the library list', () => {
  const item = (change: Partial<Item>): Item => ({ ...entry(), posterUrl: null, busy: null, progress: null, notes: [], ...change });
  const offered = (change: Partial<Item>) =>
    nodes(
      Recordings({
        state: { items: [item(change)], confirming: null },
        on: { onAction: () => {}, onOpen: () => {}, onReveal: () => {}, onConfirm: () => {}, onKeep: () => {}, onImport: () => {}, onCopy: () => {} },
      }),
    )
      .filter((n) => n.type === 'button')
      .map((n) => textOf(n).trim());

  it.each<[string, Partial<Item>, boolean]>([
    ['a movie with sound', {}, true],
    ['a movie known to have none', { silent: true }, false],
  ])('offers the sound actions on %s only', (_name, change, sound) => {
    const buttons = offered(change);
    expect(buttons).toContain('Show in folder');
    expect(buttons.includes('Extract audio')).toBe(sound);
    expect(buttons.includes('Repair quiet audio')).toBe(sound);
  });
});
