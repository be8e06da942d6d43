// What the status line says about a finished capture. A movie that ended without the user's stop
// (a full disk, a closed window, a lost microphone) or that the check found damaged is never
// called "Saved": the line says what happened and what was kept.
import { fileName } from '../../format';
import type { Outcome } from './machine';

// The share id of a capture that stayed on this machine (a movie, a voice note, a screenshot):
// the library answers for those, the account's uploads for every other.
const LOCAL_SHARE = 'local-';
export const localShareId = (kind: string, n: number): string => `${LOCAL_SHARE}${kind}-${n}`;
export const isLocalShare = (shareId: string): boolean => shareId.startsWith(LOCAL_SHARE);

export function outcomeText(outcome: Outcome): string {
  switch (outcome.kind) {
    case 'movie':
    case 'voice': {
      const file = fileName(outcome.path);
      if (outcome.endedBy) return `The recording ended early: ${outcome.endedBy}. ${file} keeps what was recorded until then.`;
      if (outcome.defect) return `${file} was kept, with a problem: ${outcome.defect}`;
      return `Saved ${file}.`;
    }
    case 'image':
      return 'Screenshot taken.';
    case 'cancelled':
      return 'Capture cancelled.';
    case 'failed':
      return outcome.message;
  }
}

// The post-capture panel's title of a movie, with why it ended early after " — ended: ".
const ENDED = ' — ended: ';

export function panelTitle(path: string, endedBy: string | null): string {
  return endedBy ? `${fileName(path)}${ENDED}${endedBy}` : fileName(path);
}

// A panel title split into its name and the reason the recording ended early, if it did.
export function endedOfTitle(title: string): { name: string; endedBy: string | null } {
  const at = title.indexOf(ENDED);
  return at < 0 ? { name: title, endedBy: null } : { name: title.slice(0, at), endedBy: title.slice(at + ENDED.length) };
}
