// What the start of the program has to tell: a recording recovered after a crash (offered to keep
// or discard) and one that could not be recovered.
import { useState } from 'preact/hooks';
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
  // Discard deletes the recovered movie: it asks first, as every delete does.
  const [asking, setAsking] = useState(false);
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
          {asking ? (
            <div class="lib-confirm" role="alertdialog" aria-label="Delete the recovered recording?">
              <span>Delete the recovered recording? The file is removed from the disk.</span>
              <button type="button" class="danger" onClick={onDiscard}>
                Delete file
              </button>
              <button type="button" class="secondary" onClick={() => setAsking(false)}>
                Cancel
              </button>
            </div>
          ) : (
            <div class="actions">
              <button type="button" class="primary" onClick={onKeep}>
                Keep
              </button>
              <button type="button" class="danger subtle" onClick={() => setAsking(true)}>
                Discard
              </button>
            </div>
          )}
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
