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
  // The microphone is left out whatever the last choice was: the leaf's own label says so.
  withoutMicrophone: boolean;
  // The kind text of the tray's "Stop Recording (…)" item.
  trayKind: string;
  // The recorder controls' mode: the kind of recording they name (views/recorder-controls).
  controlsMode: ControlsMode;
}

export type ControlsMode = 'screen' | 'window' | 'region' | 'meeting' | 'camera' | 'audio';

const movie = (
  leafId: string,
  target: Exclude<Target, 'microphone'>,
  trayKind: string,
  audio: { microphone?: boolean; computer?: boolean; withoutMicrophone?: boolean } = {},
) =>
  ({
    leafId,
    product: 'movie',
    target,
    microphone: audio.microphone ?? false,
    computer: audio.computer ?? false,
    withoutMicrophone: audio.withoutMicrophone ?? false,
    trayKind,
    controlsMode: target === 'display' ? 'screen' : target,
  }) satisfies CapturePlan;

const image = (leafId: string, target: Target) =>
  ({
    leafId,
    product: 'image',
    target,
    microphone: false,
    computer: false,
    withoutMicrophone: true,
    trayKind: 'Screenshot',
    controlsMode: 'screen',
  }) satisfies CapturePlan;

export const capturePlans: Record<string, CapturePlan> = {
  // "Full screen — Start recording the full screen (no microphone)."
  'video.capture': movie('video.capture', 'display', 'Screen', { withoutMicrophone: true }),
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
    withoutMicrophone: false,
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

// Voice notes cannot pause on this system, nor can a movie with the computer's audio, which a
// meeting always records: no window offers Pause for them.
export const pausable = (mode: string): boolean => mode !== 'audio' && mode !== 'meeting';

// The plain message for a leaf id this version has no capture for (a binding may name anything).
export const unknownLeafMessage = (leafId: string): string => `“${leafId}” is not a capture Mivor can start.`;
