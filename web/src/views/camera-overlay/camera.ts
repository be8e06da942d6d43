// The camera overlay's state logic, apart from the page: which camera to ask for, the payloads of
// its two reports, where the window goes, and stopping a stream for good.
import type { ShellMonitor } from '../../ipc/panels';

// Where another window leaves the camera the user chose ("" or absent: the default camera).
export const CAMERA_DEVICE_KEY = 'mivor:camera-device-id';
// The overlay sits this many points in from the recorded area's top-right corner.
export const CAMERA_INSET = 16;

export type CameraPhase =
  | { kind: 'off' }
  | { kind: 'starting' }
  | { kind: 'live'; trackCount: number }
  | { kind: 'error'; message: string };

export interface DeviceLike {
  kind: string;
  deviceId: string;
  label: string;
}
export interface TrackLike {
  stop(): void;
}
export interface StreamLike {
  getTracks(): TrackLike[];
  getVideoTracks(): TrackLike[];
}

export function videoConstraints(deviceId: string | null): MediaStreamConstraints {
  return { audio: false, video: deviceId ? { deviceId: { exact: deviceId } } : true };
}

export interface ReadyPayload {
  trackCount: number;
  devices: { id: string; label: string }[];
  deviceId: string | null;
}

export function readyPayload(stream: StreamLike, devices: DeviceLike[], deviceId: string | null): ReadyPayload {
  return {
    trackCount: stream.getVideoTracks().length,
    devices: devices.filter((d) => d.kind === 'videoinput').map((d) => ({ id: d.deviceId, label: d.label })),
    deviceId,
  };
}

// The text of a failed getUserMedia: "<name>: <message>", or whatever the thrown value says.
export function errorMessage(thrown: unknown): string {
  if (thrown && typeof thrown === 'object' && 'name' in thrown && 'message' in thrown) {
    const { name, message } = thrown as { name: unknown; message: unknown };
    const text = String(message ?? '');
    return text ? `${String(name)}: ${text}` : String(name);
  }
  return String(thrown ?? 'camera stream error');
}

// What the user reads when the camera does not start: the web view's error names ("NotFoundError",
// "OverconstrainedError: Invalid constraint") mean nothing to them.
const CAMERA_PROBLEMS: [RegExp, string][] = [
  [/NotFound|Overconstrained|DevicesNotFound|device not found/i, 'No camera was found. Connect a camera and try again.'],
  [/NotAllowed|Permission|Security/i, 'Mivor may not use the camera. Check that your user may open the camera device (often by being in the video group) and try again.'],
  [/NotReadable|TrackStart|in use|busy/i, 'The camera is in use by another program. Close that program and try again.'],
];

export function cameraProblemText(message: string): string {
  return CAMERA_PROBLEMS.find(([pattern]) => pattern.test(message))?.[1] ?? 'The camera could not start. Try again.';
}

// Stops every track, each on its own: one that throws does not keep the others running.
export function stopStream(stream: StreamLike | null): void {
  if (!stream) return;
  for (const track of stream.getTracks()) {
    try {
      track.stop();
    } catch {
      // the next track still stops
    }
  }
}

export interface PictureLike {
  srcObject: unknown;
}

// Ends the camera of a picture: the stream comes off the picture first, and only then do its tracks
// stop. A track stopped while a playing <video> still shows it makes WebKit's media pipeline drop
// the track's pad on the page's thread, while the picture's streaming thread holds that pad and
// waits for the same thread to draw its frame: the page hangs for good (seen now and then on a
// busy machine). Taken off the picture first, the picture lets its frame go before the track ends.
export function detachAndStop(picture: PictureLike | null, stream: StreamLike | null): void {
  if (picture) picture.srcObject = null;
  stopStream(stream);
}

export interface DeviceLister {
  enumerateDevices(): Promise<unknown>;
}

// How long a hidden page waits for its media stack before it listens for a show all the same.
export const MEDIA_SETUP_BOUND_MS = 10_000;

// Sets up what the first camera start of a web view would otherwise set up while the user waits:
// the media stack of the page's and the program's processes and their listing of capture devices
// (under load, most of a second to seconds). Only lists devices: no camera opens, nothing shows.
// Ends within `bound` milliseconds whatever the listing does, and never fails.
export async function prepareMediaStack(devices: DeviceLister | undefined, bound = MEDIA_SETUP_BOUND_MS): Promise<void> {
  if (!devices) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, bound);
  });
  const listed = (async () => {
    try {
      await devices.enumerateDevices();
    } catch {
      // a page that may not list devices still listens
    }
  })();
  try {
    await Promise.race([listed, late]);
  } finally {
    clearTimeout(timer);
  }
}

export interface OverlayStartup {
  hidden: boolean;
  devices: DeviceLister | undefined;
  // Registers the page's listeners (the show among them).
  listen(): void;
  // Whether the overlay is shown now.
  isShown(): Promise<boolean>;
  start(): void;
  // Whether the page went away meanwhile.
  disposed(): boolean;
}

// How the overlay's page comes up. A page loaded hidden sets up its media stack first and only then
// listens, so whoever waits for the page to listen before a show (the program's own validation)
// shows a page whose camera starts without that setup. A show that came first is not lost: the
// page asks whether it is shown once it listens.
export async function startOverlayPage(page: OverlayStartup, bound = MEDIA_SETUP_BOUND_MS): Promise<void> {
  if (page.hidden) await prepareMediaStack(page.devices, bound);
  if (page.disposed()) return;
  page.listen();
  const shown = await page.isShown().catch(() => false);
  if (shown && !page.disposed()) page.start();
}

export interface FramedPicture {
  requestVideoFrameCallback?: (callback: () => void) => number;
}
// How long the ready report waits for the picture to reach the screen at most.
export const PICTURE_SHOWN_BOUND_MS = 1500;

// Resolves once a frame of the picture has been handed to the screen and the page painted after
// it (where the engine cannot tell of frames: two paints), or after `bound` at most. The ready
// report promises a picture on screen; on a busy machine the first frame is painted a second or
// more after the playback started.
export function pictureShown(
  picture: FramedPicture | null,
  nextPaint: (callback: () => void) => void,
  bound = PICTURE_SHOWN_BOUND_MS,
): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, bound);
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    if (picture && typeof picture.requestVideoFrameCallback === 'function')
      picture.requestVideoFrameCallback(() => nextPaint(done));
    else nextPaint(() => nextPaint(done));
  });
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

// The primary display in logical points.
export function logicalArea(monitor: ShellMonitor): Rect {
  const s = monitor.scaleFactor > 0 ? monitor.scaleFactor : 1;
  return { x: monitor.position.x / s, y: monitor.position.y / s, w: monitor.size.width / s, h: monitor.size.height / s };
}

// The overlay's top-left corner: CAMERA_INSET in from the area's top-right corner, never left of
// the area's left edge.
export function overlayPosition(area: Rect, size: { width: number; height: number }): { x: number; y: number } {
  return {
    x: Math.max(area.x, area.x + area.w - size.width - CAMERA_INSET),
    y: area.y + CAMERA_INSET,
  };
}
