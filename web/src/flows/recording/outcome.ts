// What the status line says about a finished capture.
import { fileName } from '../../format';
import type { Outcome } from './machine';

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
