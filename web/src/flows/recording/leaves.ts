// What each capture leaf id means: what it makes (a movie, a voice note, an image), what it
// captures, which picker asks for the target, the audio it records and the names the tray and the
// recorder controls show while it runs. Every entry point (main view, launcher, tray, shortcut)
// goes through this one table.

export type Product = 'movie' | 'voice' | 'image';
export type Target = 'display' | 'window' | 'region' | 'camera' | 'meeting' | 'microphone';

export interface CapturePlan {
  leafId: string;
  product: Product;
  target: Target;
  microphone: boolean;
  computer: boolean;
  // The kind text of the tray's "Stop Recording (…)" item.
  trayKind: string;
  // The recorder controls' mode ("video" parks the main window while it runs).
  controlsMode: 'video' | 'camera' | 'audio';
}

const movie = (leafId: string, target: Target, trayKind: string, audio: { microphone?: boolean; computer?: boolean } = {}) =>
  ({
    leafId,
    product: 'movie',
    target,
    microphone: audio.microphone ?? false,
    computer: audio.computer ?? false,
    trayKind,
    controlsMode: target === 'camera' ? 'camera' : 'video',
  }) satisfies CapturePlan;

const image = (leafId: string, target: Target) =>
  ({ leafId, product: 'image', target, microphone: false, computer: false, trayKind: 'Screenshot', controlsMode: 'video' }) satisfies CapturePlan;

export const capturePlans: Record<string, CapturePlan> = {
  'video.capture': movie('video.capture', 'display', 'Screen'),
  'video.capture.window': movie('video.capture.window', 'window', 'Window'),
  'video.capture.region': movie('video.capture.region', 'region', 'Region'),
  'meeting.capture': movie('meeting.capture', 'meeting', 'Meeting', { microphone: true, computer: true }),
  'video.camera': movie('video.camera', 'camera', 'Camera', { microphone: true }),
  'audio.capture': {
    leafId: 'audio.capture',
    product: 'voice',
    target: 'microphone',
    microphone: true,
    computer: false,
    trayKind: 'Voice Note',
    controlsMode: 'audio',
  },
  'image.capture.full_screen': image('image.capture.full_screen', 'display'),
  'image.capture.window': image('image.capture.window', 'window'),
  'image.capture.region': image('image.capture.region', 'region'),
};

// Leaf ids that are no capture of their own.
export const STOP_LEAF = 'recording.stop';
export const OPEN_LEAF = 'app.open';

export const planOf = (leafId: string): CapturePlan | null => capturePlans[leafId] ?? null;

// The plain message for a leaf id this version has no capture for (a binding may name anything).
export const unknownLeafMessage = (leafId: string): string => `“${leafId}” is not a capture Mivor can start.`;
