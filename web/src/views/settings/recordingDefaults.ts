// The recording defaults as the page applies them: what a new recording starts from (source,
// microphone, computer audio, camera overlay) and whether the main window shows at start. The
// saved record is read once at start and kept here; the last microphone choice is kept in the
// page's storage so that "as last time" survives a restart.
import type { RecordingAudioOptions } from '../../ipc/client';
import type { MivoDefaults, SettingsClient } from '../../ipc/settings';
import { createSettingsClient } from '../../ipc/settings';
import { sourceChoice } from './defaults';

export type StartSource = 'display' | 'window' | 'region';

export interface StartChoice {
  source: StartSource;
  microphone: boolean;
  micDeviceId: string; // "" = the default microphone
  computer: boolean;
  voiceMicDeviceId: string; // a voice note's microphone; "" = the default one
  // The camera overlay shows with every screen recording, with this camera (null: the default).
  cameraOnStart: boolean;
  cameraDeviceId: string | null;
  mainVisibleOnStart: boolean;
}

export interface LastMicrophone {
  on: boolean;
  deviceId: string;
}

export const LAST_MICROPHONE_KEY = 'mivor:last-microphone';

const SOURCES: Record<ReturnType<typeof sourceChoice>, StartSource> = {
  full_screen: 'display',
  window: 'window',
  region: 'region',
};

// A saved choice wins over the last one; "as last time" (null) takes the last one, or off.
export function startChoice(defaults: MivoDefaults | null, last: LastMicrophone | null): StartChoice {
  const video = defaults?.['video.capture'];
  const audio = defaults?.['audio.capture'];
  const overlay = defaults?.['camera.overlay'];
  return {
    source: SOURCES[sourceChoice(video?.source ?? '')],
    microphone: audio?.mic_on_start ?? last?.on ?? false,
    micDeviceId: video?.mic_device_id ?? last?.deviceId ?? '',
    computer: audio?.include_system_audio ?? false,
    voiceMicDeviceId: audio?.mic_device_id ?? '',
    cameraOnStart: overlay?.visible_on_start ?? false,
    cameraDeviceId: overlay?.device_id ?? video?.camera_device_id ?? null,
    mainVisibleOnStart: defaults?.['main.window'].visible_on_start ?? true,
  };
}

export function lastMicrophone(storage: Pick<Storage, 'getItem'> | null = safeStorage()): LastMicrophone | null {
  try {
    const kept = JSON.parse(storage?.getItem(LAST_MICROPHONE_KEY) ?? 'null') as unknown;
    if (!kept || typeof kept !== 'object') return null;
    const { on, deviceId } = kept as Record<string, unknown>;
    return typeof on === 'boolean' && typeof deviceId === 'string' ? { on, deviceId } : null;
  } catch {
    return null;
  }
}

export function rememberMicrophone(choice: LastMicrophone, storage: Pick<Storage, 'setItem'> | null = safeStorage()) {
  try {
    storage?.setItem(LAST_MICROPHONE_KEY, JSON.stringify(choice));
  } catch {
    // Storage refused: the choice holds for this run.
  }
}

function safeStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

let saved: MivoDefaults | null = null;
const listeners = new Set<(choice: StartChoice) => void>();

// The audio of a capture that did not choose its own (a shortcut, the tray, the launcher): what
// its kind always records, and what the defaults add.
export function defaultAudio(
  plan: { product: 'movie' | 'voice' | 'image'; microphone: boolean; computer: boolean; withoutMicrophone?: boolean },
  choice: StartChoice,
): RecordingAudioOptions {
  const voice = plan.product === 'voice';
  const microphone = voice || plan.microphone || (choice.microphone && !plan.withoutMicrophone);
  const audio: RecordingAudioOptions = { microphone, computer: plan.computer || choice.computer };
  const device = voice ? choice.voiceMicDeviceId : choice.micDeviceId;
  if (microphone && device !== '') audio.mic_device_id = device;
  return audio;
}

// What a recording started now starts from.
export function recordingDefaults(): StartChoice {
  return startChoice(saved, lastMicrophone());
}

// Reads the saved record (once per page; a failure leaves the built-in defaults).
export async function loadRecordingDefaults(settings: SettingsClient = createSettingsClient()): Promise<StartChoice> {
  const read = await settings.getMivoDefaults();
  if (read.ok) saved = read.value;
  return recordingDefaults();
}

// The settings page saved a new record: it applies from now on.
export function recordingDefaultsSaved(defaults: MivoDefaults) {
  saved = defaults;
  const choice = recordingDefaults();
  listeners.forEach((listener) => listener(choice));
}

export function onRecordingDefaults(listener: (choice: StartChoice) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
