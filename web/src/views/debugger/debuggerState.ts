// The debugger's records: the recorder's status, the most recent events and log lines, each list
// kept short (newest first) so a long session never grows the page without bound.

export interface Entry {
  at: number; // Date.now()
  name: string;
  text: string;
}

export const keptEntries = 200;

// The list with `entry` in front, cut to `limit`.
export function pushEntry(list: Entry[], entry: Entry, limit = keptEntries): Entry[] {
  return [entry, ...list.slice(0, Math.max(0, limit - 1))];
}

// One line for a payload: compact JSON, long texts (data URLs, previews) shortened.
export function summarize(payload: unknown, max = 160): string {
  let text: string;
  try {
    text =
      payload === undefined
        ? ''
        : JSON.stringify(payload, (_key, value: unknown) =>
            typeof value === 'string' && value.length > 64 ? `${value.slice(0, 61)}…` : value,
          );
  } catch {
    text = String(payload);
  }
  return text.length > max ? `${text.slice(0, max - 1)}…` : text;
}

export type RecorderStatus = 'idle' | 'recording' | 'audio paused' | 'unknown';

export function recorderStatus(recording: boolean | null, audioPaused: boolean | null): RecorderStatus {
  if (recording === null) return 'unknown';
  if (!recording) return 'idle';
  return audioPaused ? 'audio paused' : 'recording';
}

// "12:03:04.120" in local time.
export function clockOf(at: number): string {
  const d = new Date(at);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${String(d.getMilliseconds()).padStart(3, '0')}`;
}

// A console call's arguments as one line.
export function logLine(args: unknown[]): string {
  return args.map((a) => (typeof a === 'string' ? a : summarize(a))).join(' ');
}
