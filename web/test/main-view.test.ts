import { describe, expect, it } from 'vitest';
import { captureOf, type Choice } from '../src/views/main/RecordPanel';
import { formatBytes, formatDuration } from '../src/format';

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
