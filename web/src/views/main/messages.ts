// What a person reads about a failure or an event: the engine's and the network's texts turned
// into plain words, the original kept as the detail shown on demand.
import { describe, type ChannelError } from '../../ipc/result';

export type Tone = 'error' | 'info';

export interface Message {
  text: string;
  // The technical text behind it, shown under "Details"; null when the text says it all.
  detail: string | null;
  tone: Tone;
}

// Known causes, first match wins. Each pattern looks at the raw text.
const CAUSES: [RegExp, string][] = [
  // Before the network's causes: the audio server refuses its connection too.
  [
    /microphone: |no audio server|audio server (?:connection lost|has no default)/i,
    'No audio server could be reached, so the microphone can’t be recorded. Check that PipeWire or PulseAudio is running, or record without the microphone.',
  ],
  [/no such window on the screen|\bwindow \d+ not found|window is no longer open/i, 'The window you chose is no longer open. Choose another one.'],
  [
    /mivor_error_kind=dns_resolution|dns error|name or service not known|temporary failure in name resolution|failed to lookup address|could ?n[o']t resolve host/i,
    'The server can’t be reached. Check your internet connection and try again.',
  ],
  [/mivor_error_kind=network_timeout|timed out|timeout: /i, 'The server took too long to answer. Try again in a moment.'],
  [
    /mivor_error_kind=connection_closed|connection (?:refused|reset)|peer disconnected|could ?n[o']t connect|failed to connect/i,
    'The connection to the server failed. Try again in a moment.',
  ],
  [/HTTP status 5\d\d|\bstatus 5\d\d\b/i, 'The server had a problem. Try again later.'],
  [/no space left on device|disk (?:is )?full/i, 'The disk is full. Free some space and try again.'],
  [
    /permission denied|not permitted|access denied|not allowed to (?:record|capture|use)/i,
    'The system refused access. Check that Mivor may record the screen and use the microphone, then try again.',
  ],
  [/keychain|keyring|secret service/i, 'The system keyring can’t be used, so your sign-in can’t be kept.'],
  [/no monitors? (?:available|matched)|there is no display number/i, 'That display is no longer connected. Choose another one.'],
  [/unknown capture leaf id/i, 'That kind of capture isn’t available in this version of Mivor.'],
  [/already (?:under way|recording|running|in progress)|recording is active/i, 'A recording is already running. Stop it before starting another.'],
  [
    /no application opens (?:video|audio)\//i,
    'No program on this computer plays this kind of file. Install a media player (or choose a default one) and try again.',
  ],
  [
    /no application opens image\//i,
    'No program on this computer shows pictures. Install an image viewer (or choose a default one) and try again.',
  ],
  [/no file manager shows/i, 'No file manager is installed to show the folder. Install one (or choose a default one) and try again.'],
];

// What a failed command was doing, for texts no cause above explains.
const DOING: [RegExp, string][] = [
  [/^start_(?:video|audio_only)_recording$/, 'The recording could not start.'],
  [/^stop_(?:video|audio_only)_recording$/, 'The recording could not be saved.'],
  [/^(?:pause|resume)_/, 'The recording could not be paused or resumed.'],
  [/^list_windows$/, 'The list of windows could not be read.'],
  [/^list_monitors$/, 'The list of displays could not be read.'],
  [/^list_recording_audio_inputs$/, 'The list of microphones could not be read.'],
  [/^discard_recording_file$/, 'The file could not be deleted.'],
  [/^compress_/, 'The recording could not be compressed.'],
  [/^extract_audio/, 'The audio could not be extracted.'],
  [/^repair_/, 'The audio could not be repaired.'],
  [/^(?:get|set)_(?:hotkeys|mivo_defaults)|^refresh_hotkeys$/, 'The settings could not be read or saved.'],
];

const GENERAL = 'Mivor could not finish that. Try again.';

// A text meant for developers: the engine's own words, quoted code, a request line, an address,
// a tag, an id.
const TECHNICAL = [
  // The engine's own texts start in lower case; the page's sentences never do.
  /^[a-z]/,
  /`/,
  /\b(?:GET|POST|PUT|PATCH|DELETE) (?:https?:\/\/|\/)/,
  /https?:\/\//,
  /\[mivor_/,
  /errno|::|0x[0-9a-f]{4,}/i,
  /[“"'][0-9a-f-]{12,}[”"']/i,
  // Names of the engine's parts and tools, never the words a person reads.
  /ScreenCaptureKit|AVAsset|screencapture|\bmacOS\b/,
];

const looksTechnical = (text: string) => TECHNICAL.some((pattern) => pattern.test(text));

function causeOf(raw: string): string | null {
  return CAUSES.find(([pattern]) => pattern.test(raw))?.[1] ?? null;
}

// A text as a person reads it. A plain sentence stays as it is; a known cause is named; anything
// else technical says what failed, with the text behind "Details".
export function readable(raw: string, command = ''): { text: string; detail: string | null } {
  const text = raw.trim();
  const cause = causeOf(text);
  if (cause) return { text: cause, detail: text };
  if (!looksTechnical(text) && text !== '') return { text, detail: null };
  const doing = DOING.find(([pattern]) => pattern.test(command))?.[1] ?? GENERAL;
  return { text: doing, detail: text || null };
}

// A sentence the page wrote itself (news of a file, which may start with its name): shown as it is.
export function pageSentence(text: string, tone: Tone = 'info'): Message {
  return { text, detail: null, tone };
}

// The message for a failure of the page channel or a text from the page.
export function messageOf(problem: ChannelError | string, tone: Tone = 'error'): Message {
  if (typeof problem === 'string') return { ...readable(problem), tone };
  switch (problem.kind) {
    case 'command':
      return { ...readable(problem.message, problem.command), tone };
    case 'channel':
      return { text: 'Mivor’s engine did not answer. Try again; if it keeps happening, restart Mivor.', detail: describe(problem), tone };
    case 'answer':
      return { text: 'Mivor got an answer it did not understand. Try again.', detail: describe(problem), tone };
  }
}
