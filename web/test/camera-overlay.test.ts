import { describe, expect, it } from 'vitest';
import {
  CAMERA_INSET,
  detachAndStop,
  errorMessage,
  logicalArea,
  overlayPosition,
  readyPayload,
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
