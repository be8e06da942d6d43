import { describe, expect, it, vi } from 'vitest';
import {
  CAMERA_INSET,
  detachAndStop,
  errorMessage,
  logicalArea,
  overlayPosition,
  pictureShown,
  readyPayload,
  startOverlayPage,
  stopStream,
  videoConstraints,
} from '../src/views/camera-overlay/camera';

function stream(tracks: { stop(): void }[], video = tracks) {
  return { getTracks: () => tracks, getVideoTracks: () => video };
}

describe('camera overlay', () => {
  it('asks for the chosen camera exactly, or any camera, never the microphone', () => {
    expect(videoConstraints(null)).toEqual({ audio: false, video: true });
    expect(videoConstraints('cam-2')).toEqual({ audio: false, video: { deviceId: { exact: 'cam-2' } } });
  });

  it('reports the video tracks, the cameras it sees and the one it asked for', () => {
    const devices = [
      { kind: 'audioinput', deviceId: 'mic', label: 'Mic' },
      { kind: 'videoinput', deviceId: 'cam-1', label: 'Front' },
    ];
    const noop = { stop() {} };
    expect(readyPayload(stream([noop, noop], [noop]), devices, null)).toEqual({
      trackCount: 1,
      devices: [{ id: 'cam-1', label: 'Front' }],
      deviceId: null,
    });
  });

  it('stops every track even when one throws', () => {
    const stopped: string[] = [];
    const track = (name: string, fails = false) => ({
      stop() {
        stopped.push(name);
        if (fails) throw new Error('gone');
      },
    });
    stopStream(stream([track('a'), track('b', true), track('c')]));
    expect(stopped).toEqual(['a', 'b', 'c']);
    expect(() => stopStream(null)).not.toThrow();
  });

  it('takes the stream off the picture before any of its tracks stops', () => {
    const events: string[] = [];
    const picture = {
      current: 'stream' as unknown,
      get srcObject() {
        return this.current;
      },
      set srcObject(value: unknown) {
        events.push(`picture=${String(value)}`);
        this.current = value;
      },
    };
    const track = (name: string) => ({ stop: () => events.push(`stop ${name}`) });
    detachAndStop(picture, stream([track('a'), track('b')]));
    expect(events).toEqual(['picture=null', 'stop a', 'stop b']);
    expect(() => detachAndStop(null, null)).not.toThrow();
  });

  it.each([
    [{ name: 'NotAllowedError', message: 'denied' }, 'NotAllowedError: denied'],
    [{ name: 'NotFoundError', message: '' }, 'NotFoundError'],
    ['plain text', 'plain text'],
    [undefined, 'camera stream error'],
  ])('words a failed start: %j', (thrown, text) => {
    expect(errorMessage(thrown)).toBe(text);
  });

  it('sits inset from the top-right corner of the area, in logical points', () => {
    const area = logicalArea({ position: { x: 2880, y: 0 }, size: { width: 2880, height: 1800 }, scaleFactor: 2 });
    expect(area).toEqual({ x: 1440, y: 0, w: 1440, h: 900 });
    expect(overlayPosition(area, { width: 148, height: 192 })).toEqual({
      x: 1440 + 1440 - 148 - CAMERA_INSET,
      y: CAMERA_INSET,
    });
    // An area narrower than the overlay keeps it at its left edge.
    expect(overlayPosition({ x: 10, y: 20, w: 100, h: 100 }, { width: 148, height: 192 })).toEqual({ x: 10, y: 36 });
  });
});

// The overlay page's start-up, against a page whose steps are recorded in order. The media devices
// object has both calls a page could make; a hidden page may only list devices (no camera turns on).
function startupPage(opts: { hidden: boolean; shown?: boolean; listing?: Promise<unknown> | 'throws' }) {
  const steps: string[] = [];
  let finishListing: () => void = () => {};
  const listing =
    opts.listing ??
    new Promise<void>((resolve) => {
      finishListing = resolve;
    });
  const devices = {
    enumerateDevices: () => {
      steps.push('list devices');
      if (listing === 'throws') throw new Error('not allowed');
      return listing.then(() => steps.push('devices listed'));
    },
    getUserMedia: () => {
      steps.push('camera on');
      return Promise.resolve();
    },
  };
  let disposed = false;
  const page = {
    hidden: opts.hidden,
    devices,
    listen: () => steps.push('listen'),
    isShown: async () => opts.shown ?? false,
    start: () => steps.push('start'),
    disposed: () => disposed,
  };
  return { steps, page, finishListing: () => finishListing(), dispose: () => (disposed = true) };
}

describe('camera overlay ready report', () => {
  it('waits for a frame of the picture handed to the screen and a paint after it', async () => {
    const frames: (() => void)[] = [];
    const paints: (() => void)[] = [];
    let shown = false;
    const waiting = pictureShown({ requestVideoFrameCallback: (cb) => frames.push(cb) }, (cb) => paints.push(cb), 60_000);
    void waiting.then(() => (shown = true));
    await Promise.resolve();
    expect(paints).toHaveLength(0);
    frames.shift()?.();
    await Promise.resolve();
    expect(shown).toBe(false);
    paints.shift()?.();
    await waiting;
    expect(shown).toBe(true);
  });

  it('where frames are not told, waits for two paints; a picture that never paints is reported at the bound', async () => {
    const paints: (() => void)[] = [];
    const waiting = pictureShown(null, (cb) => paints.push(cb), 60_000);
    paints.shift()?.();
    expect(paints).toHaveLength(1);
    paints.shift()?.();
    await waiting;

    vi.useFakeTimers();
    try {
      let shown = false;
      void pictureShown({ requestVideoFrameCallback: () => 0 }, () => {}, 1500).then(() => (shown = true));
      await vi.advanceTimersByTimeAsync(1499);
      expect(shown).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(shown).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('camera overlay page start-up', () => {
  it('sets up its media stack while hidden before it listens for a show, and turns no camera on', async () => {
    const run = startupPage({ hidden: true });
    const started = startOverlayPage(run.page);
    await Promise.resolve();
    // Still listing: a show is not yet listened for.
    expect(run.steps).toEqual(['list devices']);
    run.finishListing();
    await started;
    expect(run.steps).toEqual(['list devices', 'devices listed', 'listen']);
  });

  it.each<[string, boolean, string[]]>([
    ['shown before it listened starts the camera', true, ['listen', 'start']],
    ['not shown waits for the show', false, ['listen']],
  ])('a page loaded while visible and %s, without a listing first', async (_name, shown, steps) => {
    const run = startupPage({ hidden: false, shown });
    await startOverlayPage(run.page);
    expect(run.steps).toEqual(steps);
  });

  it('a show that came while the stack was set up is not lost', async () => {
    const run = startupPage({ hidden: true, shown: true, listing: Promise.resolve() });
    await startOverlayPage(run.page);
    expect(run.steps).toEqual(['list devices', 'devices listed', 'listen', 'start']);
  });

  it('listens all the same when the listing fails or never ends', async () => {
    const failing = startupPage({ hidden: true, listing: 'throws' });
    await startOverlayPage(failing.page);
    expect(failing.steps).toEqual(['list devices', 'listen']);

    vi.useFakeTimers();
    try {
      const hung = startupPage({ hidden: true, listing: new Promise(() => {}) });
      const started = startOverlayPage(hung.page, 5000);
      await vi.advanceTimersByTimeAsync(4999);
      expect(hung.steps).toEqual(['list devices']);
      await vi.advanceTimersByTimeAsync(1);
      await started;
      expect(hung.steps).toEqual(['list devices', 'listen']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a page gone while it set up its stack never listens', async () => {
    const run = startupPage({ hidden: true });
    const started = startOverlayPage(run.page);
    run.dispose();
    run.finishListing();
    await started;
    expect(run.steps).toEqual(['list devices', 'devices listed']);
  });
});
