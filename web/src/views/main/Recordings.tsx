// The library: every file the program made, newest first, with its poster, facts, badges and the
// actions on it. Renders the library flow's state only; every choice goes back as a callback.
import { fileName, formatBytes } from '../../format';
import { badgesOf, compressible, durationText, hasPicture, isMovie, openLabel } from '../../flows/library/entry';
import type { Action, AskedAction, Item, LibraryState } from '../../flows/library/machine';
import './library.css';

export type { Action } from '../../flows/library/machine';

const movieActions: [Exclude<Action, 'delete' | 'upload'>, string][] = [
  ['compress', 'Compress'],
  ['extract-audio', 'Extract audio'],
  ['repair-audio', 'Repair quiet audio'],
];

const busyLabels: Record<Action, string> = {
  compress: 'Compressing',
  'extract-audio': 'Extracting audio',
  'repair-audio': 'Checking audio',
  delete: 'Deleting',
  upload: 'Uploading',
};

export interface LibraryHandlers {
  onAction: (path: string, action: Exclude<Action, 'upload'>) => void;
  onOpen: (path: string) => void;
  onReveal: (path: string) => void;
  // The user agreed to the delete or replacement asked about.
  onConfirm: () => void;
  onKeep: () => void;
  onImport: () => void;
  onCopy: (path: string) => void;
  // Present only while the account is signed in.
  onUpload?: ((path: string) => void) | undefined;
}

// What each question says, and its two answers.
function question(action: AskedAction, name: string, picture: boolean) {
  switch (action) {
    case 'delete':
      return {
        title: `Delete ${name}?`,
        text: picture ? 'The picture is removed from the library.' : 'The file is removed from the disk.',
        yes: picture ? 'Delete picture' : 'Delete file',
        no: 'Keep',
      };
    case 'compress':
      return {
        title: `Compress ${name}?`,
        text: 'A smaller copy replaces it: the original file is deleted from the disk.',
        yes: 'Compress and replace',
        no: 'Cancel',
      };
    case 'repair-audio':
      return {
        title: `Raise the quiet audio of ${name}?`,
        text: 'When its audio is quiet, a louder copy replaces it: the original file is deleted from the disk.',
        yes: 'Check and replace',
        no: 'Cancel',
      };
  }
}

function Confirm({ action, name, picture, on }: { action: AskedAction; name: string; picture: boolean; on: LibraryHandlers }) {
  const q = question(action, name, picture);
  return (
    <div class="lib-confirm" role="alertdialog" aria-label={q.title}>
      <span>
        {q.title} {q.text}
      </span>
      <button type="button" class={action === 'delete' ? 'danger' : 'primary'} onClick={on.onConfirm}>
        {q.yes}
      </button>
      <button type="button" class="secondary" onClick={on.onKeep}>
        {q.no}
      </button>
    </div>
  );
}

function Entry({
  r,
  highlighted,
  confirming,
  on,
}: {
  r: Item;
  highlighted: boolean;
  confirming: AskedAction | null;
  on: LibraryHandlers;
}) {
  const picture = r.kind === 'image';
  // A screenshot has no file: it is named by when it was taken.
  const name = picture ? `Screenshot ${new Date(r.addedAt).toLocaleString()}` : fileName(r.path);
  const open = openLabel(r);
  return (
    <li class={highlighted ? 'lib-item highlighted' : 'lib-item'} data-path={r.path}>
      <div class="lib-poster" aria-hidden="true">
        {r.posterUrl ? <img src={r.posterUrl} alt="" /> : <span class={hasPicture(r) ? 'lib-poster-empty' : 'lib-poster-audio'} />}
      </div>
      <div class="lib-facts">
        <div class="lib-name" title={picture ? name : r.path}>
          {name}
        </div>
        <div class="lib-meta">
          <span class="lib-duration">{durationText(r)}</span>
          <span class="lib-size">{formatBytes(r.sizeBytes)}</span>
          {badgesOf(r).map((b) => (
            <span key={b.text} class={`lib-badge ${b.tone}`} title={b.title}>
              {b.text}
            </span>
          ))}
        </div>
        {r.check === 'defect' && r.defect && <p class="lib-defect">{r.defect}</p>}
        <div class="lib-progress" aria-hidden={r.busy === null}>
          {r.busy !== null && (
            <>
              <span>{busyLabels[r.busy]}…</span>
              <progress max={1} value={r.progress ?? undefined} aria-label={`${busyLabels[r.busy]} ${name}`} />
            </>
          )}
        </div>
        {r.notes.length > 0 && (
          <ul class="lib-notes">
            {r.notes.map((note, i) => (
              <li key={i}>{note}</li>
            ))}
          </ul>
        )}
        {confirming && <Confirm action={confirming} name={name} picture={picture} on={on} />}
      </div>
      <div class="lib-actions" role="group" aria-label={`Actions for ${name}`}>
        {open && (
          <button type="button" class="secondary" onClick={() => on.onOpen(r.path)}>
            {open}
          </button>
        )}
        {picture ? (
          <>
            <button type="button" class="secondary" disabled={r.posterUrl === null} onClick={() => on.onCopy(r.path)}>
              Copy
            </button>
            {on.onUpload && (
              <button type="button" class="secondary" disabled={r.busy !== null} onClick={() => on.onUpload?.(r.path)}>
                Upload
              </button>
            )}
          </>
        ) : (
          <button type="button" class="secondary" onClick={() => on.onReveal(r.path)}>
            Show in folder
          </button>
        )}
        {isMovie(r) &&
          movieActions
            .filter(([action]) => (action === 'compress' ? compressible(r) : !r.silent))
            .map(([action, label]) => (
            <button key={action} type="button" class="secondary" disabled={r.busy !== null} onClick={() => on.onAction(r.path, action)}>
              {label}
            </button>
          ))}
        <button type="button" class="danger subtle" disabled={r.busy !== null} onClick={() => on.onAction(r.path, 'delete')}>
          Delete
        </button>
      </div>
    </li>
  );
}

export function Recordings({
  state,
  highlight = null,
  on,
}: {
  state: LibraryState;
  highlight?: string | null;
  on: LibraryHandlers;
}) {
  const items = state.items;
  return (
    <section class="panel lib" aria-labelledby="lib-title" aria-busy={items === null}>
      <div class="lib-head">
        <h2 id="lib-title">Recordings</h2>
        <button type="button" class="secondary" onClick={on.onImport}>
          Import…
        </button>
      </div>
      {items === null ? (
        <p class="lib-empty">Looking for your recordings…</p>
      ) : items.length === 0 ? (
        <p class="lib-empty">Recordings you make appear here.</p>
      ) : (
        <ul class="lib-list">
          {items.map((r) => (
            <Entry
              key={r.path}
              r={r}
              highlighted={r.path === highlight}
              confirming={state.confirming?.path === r.path ? state.confirming.action : null}
              on={on}
            />
          ))}
        </ul>
      )}
    </section>
  );
}
