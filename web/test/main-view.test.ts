import { describe, expect, it } from 'vitest';
import { startArguments, type Choice } from '../src/views/main/RecordPanel';
import { elapsedOf, pausedClock, resumedClock } from '../src/views/main/useElapsed';
import { formatBytes, formatDuration } from '../src/format';

const base: Choice = {
  source: 'display',
  displayId: 69,
  windowId: null,
  region: { x: 10, y: -20, w: 640, h: 480 },
  microphone: false,
  micDeviceId: '',
  computer: false,
};

describe('start arguments', () => {
  it.each<[string, Partial<Choice>, unknown]>([
    ['a display, silent', {}, { scope: { kind: 'fullscreen', display_id: 69 }, withAudio: false, audioOptions: { microphone: false, computer: false } }],
    ['the default display', { displayId: null }, { scope: { kind: 'fullscreen' }, withAudio: false, audioOptions: { microphone: false, computer: false } }],
    [
      'a window with the default microphone',
      { source: 'window', windowId: 4194305, microphone: true },
      { scope: { kind: 'window', window_id: 4194305 }, withAudio: true, audioOptions: { microphone: true, computer: false } },
    ],
    [
      'a region with a chosen microphone and computer audio',
      { source: 'region', microphone: true, micDeviceId: '57', computer: true },
      {
        scope: { kind: 'region', x: 10, y: -20, w: 640, h: 480 },
        withAudio: true,
        audioOptions: { microphone: true, computer: true, mic_device_id: '57' },
      },
    ],
    [
      'computer audio alone (a chosen microphone is not sent)',
      { computer: true, micDeviceId: '57' },
      { scope: { kind: 'fullscreen', display_id: 69 }, withAudio: true, audioOptions: { microphone: false, computer: true } },
    ],
  ])('%s', (_name, change, expected) => {
    expect(startArguments({ ...base, ...change })).toEqual(expected);
  });

  it.each<[string, Partial<Choice>]>([
    ['no window chosen', { source: 'window' }],
    ['an empty region', { source: 'region', region: { x: 0, y: 0, w: 0, h: 100 } }],
    ['a region field left empty', { source: 'region', region: { x: Number.NaN, y: 0, w: 10, h: 10 } }],
    ['a fractional region', { source: 'region', region: { x: 0.5, y: 0, w: 10, h: 10 } }],
  ])('refuses %s', (_name, change) => {
    expect(typeof startArguments({ ...base, ...change })).toBe('string');
  });
});

describe('elapsed time', () => {
  it('stands still while paused and goes on after a resume', () => {
    const running = { before: 0, since: 1000 };
    expect(elapsedOf(running, 4000)).toBe(3000);
    const paused = { ...pausedClock(running), before: elapsedOf(running, 4000) };
    expect(elapsedOf(paused, 9000)).toBe(3000);
    const resumed = { ...resumedClock(paused), since: 10000 };
    expect(elapsedOf(resumed, 12500)).toBe(5500);
  });

  it('formats durations and sizes', () => {
    expect([0, 999, 65000, 3723000].map(formatDuration)).toEqual(['0:00', '0:00', '1:05', '1:02:03']);
    expect([512, 1536, 10 * 1024 * 1024, 3.5 * 1024 ** 3].map(formatBytes)).toEqual(['512 B', '1.5 KB', '10 MB', '3.5 GB']);
  });
});
