// The recordings made in this run, with their poster, facts, verification and the actions on them.
import { fileName, formatBytes, formatDuration } from '../../format';

export type Action = 'compress' | 'extract-audio' | 'repair-audio' | 'delete';

export interface Recording {
  id: number;
  path: string;
  sizeBytes: number;
  durationMs: number | null;
  // null: the movie verified; otherwise the defect the stop found.
  defect: string | null;
  recovered: boolean;
  posterUrl: string | null;
  busy: Action | null;
  // 0…1 while the running action reports progress.
  progress: number | null;
  notes: string[];
  // The id the post-capture panel knows this recording by.
  shareId?: string;
}

const actionLabels: [Exclude<Action, 'delete'>, string][] = [
  ['compress', 'Compress'],
  ['extract-audio', 'Extract audio'],
  ['repair-audio', 'Repair quiet audio'],
];

const busyLabels: Record<Action, string> = {
  compress: 'Compressing',
  'extract-audio': 'Extracting audio',
  'repair-audio': 'Checking audio',
  delete: 'Deleting',
};

function Item({ r, highlighted, onAction }: { r: Recording; highlighted: boolean; onAction: (id: number, action: Action) => void }) {
  const name = fileName(r.path);
  return (
    <li class={highlighted ? 'recording highlighted' : 'recording'} id={`recording-${r.id}`}>
      <div class="poster" aria-hidden="true">
        {r.posterUrl ? <img src={r.posterUrl} alt="" /> : <span class="poster-empty" />}
      </div>
      <div class="facts">
        <div class="name" title={r.path}>
          {name}
        </div>
        <div class="meta">
          <span>{r.durationMs === null ? '—' : formatDuration(r.durationMs)}</span>
          <span>{formatBytes(r.sizeBytes)}</span>
          {r.recovered && <span class="badge">Recovered</span>}
          {r.defect === null ? (
            <span class="badge good">Verified</span>
          ) : (
            <span class="badge warn" title={r.defect}>
              Check failed
            </span>
          )}
        </div>
        {r.defect !== null && <p class="defect">{r.defect}</p>}
        <div class="progress" aria-hidden={r.busy === null}>
          {r.busy !== null && (
            <>
              <span>{busyLabels[r.busy]}…</span>
              <progress max={1} value={r.progress ?? undefined} aria-label={`${busyLabels[r.busy]} ${name}`} />
            </>
          )}
        </div>
        {r.notes.length > 0 && (
          <ul class="notes">
            {r.notes.map((note, i) => (
              <li key={i}>{note}</li>
            ))}
          </ul>
        )}
      </div>
      <div class="actions" role="group" aria-label={`Actions for ${name}`}>
        {actionLabels.map(([action, label]) => (
          <button key={action} type="button" class="secondary" disabled={r.busy !== null} onClick={() => onAction(r.id, action)}>
            {label}
          </button>
        ))}
        <button type="button" class="danger subtle" disabled={r.busy !== null} onClick={() => onAction(r.id, 'delete')}>
          Delete
        </button>
      </div>
    </li>
  );
}

export function Recordings({
  items,
  highlight = null,
  onAction,
}: {
  items: Recording[];
  highlight?: number | null;
  onAction: (id: number, action: Action) => void;
}) {
  return (
    <section class="panel recordings" aria-labelledby="recordings-title">
      <h2 id="recordings-title">Recordings</h2>
      {items.length === 0 ? (
        <p class="empty">Recordings you make appear here.</p>
      ) : (
        <ul class="recording-list">
          {items.map((r) => (
            <Item key={r.id} r={r} highlighted={r.id === highlight} onAction={onAction} />
          ))}
        </ul>
      )}
    </section>
  );
}
