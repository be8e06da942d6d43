// What the start of the program has to tell: a recording recovered after a crash (offered to keep
// or discard) and one that could not be recovered.
import type { RecoveryInfo, UnrecoverableNotice } from '../../ipc/schemas';
import { fileName, formatBytes, formatTime } from '../../format';

interface Props {
  recovery: RecoveryInfo | null;
  unrecoverable: UnrecoverableNotice | null;
  onKeep: () => void;
  onDiscard: () => void;
  onDismiss: () => void;
}

export function Notices({ recovery, unrecoverable, onKeep, onDiscard, onDismiss }: Props) {
  if (!recovery && !unrecoverable) return null;
  return (
    <div class="notices">
      {recovery && (
        <section class="notice" role="alert" aria-labelledby="recovery-title">
          <h2 id="recovery-title">A recording was recovered</h2>
          <p>
            Mivor stopped while recording. The recording started {formatTime(recovery.started_at_ms)} was saved as{' '}
            <span class="path">{fileName(recovery.path)}</span> ({formatBytes(recovery.size_bytes)}
            {recovery.with_audio ? ', with audio' : ''}).
          </p>
          <div class="actions">
            <button type="button" class="primary" onClick={onKeep}>
              Keep
            </button>
            <button type="button" class="danger subtle" onClick={onDiscard}>
              Discard
            </button>
          </div>
        </section>
      )}
      {unrecoverable && (
        <section class="notice warn" role="alert" aria-labelledby="unrecoverable-title">
          <h2 id="unrecoverable-title">A recording could not be recovered</h2>
          <p>
            The recording started {formatTime(unrecoverable.started_at_ms)} could not be read after Mivor stopped. It was
            set aside as <span class="path">{unrecoverable.path}</span> and is kept for 14 days.
          </p>
          <div class="actions">
            <button type="button" class="secondary" onClick={onDismiss}>
              Dismiss
            </button>
          </div>
        </section>
      )}
    </div>
  );
}
