// What the status line says about a finished capture.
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
    case 'voice':
      return outcome.endedBy
        ? `The recording ended by itself (${outcome.endedBy}). Saved ${fileName(outcome.path)}.`
        : `Saved ${fileName(outcome.path)}.`;
    case 'image':
      return 'Screenshot taken.';
    case 'cancelled':
      return 'Capture cancelled.';
    case 'failed':
      return outcome.message;
  }
}
