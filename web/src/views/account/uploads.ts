// Uploading a recording: a storage target from the backend, the file streamed by the native
// side with progress events under a temp id, and a cancel that reaches it whenever it comes.
import type { AccountClient, UploadResult } from '../../ipc/account';
import { describe, type Result } from '../../ipc/result';
import type { Backend } from './backend';

export type UploadPhase = 'preparing' | 'uploading' | 'cancelling' | 'done' | 'cancelled' | 'failed';

export interface Upload {
  path: string;
  tempId: string;
  phase: UploadPhase;
  uploaded: number;
  total: number;
  shareUrl: string | null;
  error: string | null;
}

export const isRunning = (u: Upload) => u.phase === 'preparing' || u.phase === 'uploading' || u.phase === 'cancelling';

export function newUpload(path: string, tempId: string): Upload {
  return { path, tempId, phase: 'preparing', uploaded: 0, total: 0, shareUrl: null, error: null };
}

// A progress event for this upload moves it forward, never back; others leave it as it is.
export function withProgress(upload: Upload, event: { uploaded: number; total: number; temp_id: string | null }): Upload {
  if (event.temp_id !== upload.tempId || !isRunning(upload)) return upload;
  return { ...upload, total: event.total, uploaded: Math.max(upload.uploaded, Math.min(event.uploaded, event.total)) };
}

export function fraction(upload: Upload): number {
  if (upload.phase === 'done') return 1;
  return upload.total > 0 ? upload.uploaded / upload.total : 0;
}

// How an upload ended: a storage answer of 2xx is done; a failure after the user asked to
// cancel is a cancel, whatever its text; the rest are failures with their text.
export function ending(upload: Upload, outcome: Result<UploadResult>, cancelRequested: boolean, shareUrl: string): Upload {
  if (outcome.ok && outcome.value.status >= 200 && outcome.value.status <= 299)
    return { ...upload, phase: 'done', uploaded: upload.total, shareUrl, error: null };
  if (cancelRequested) return { ...upload, phase: 'cancelled', error: null };
  const error = outcome.ok ? `Storage answered HTTP ${outcome.value.status}.` : describe(outcome.error);
  return { ...upload, phase: 'failed', error };
}

export interface UploadDeps {
  client: AccountClient;
  backend: Backend;
  accessToken: string;
  // Whether the user asked to cancel; read before the file starts to move.
  cancelled: () => boolean;
  // Each change of the upload's state.
  onChange: (change: (u: Upload) => Upload) => void;
}

const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1);

export async function runUpload(deps: UploadDeps, upload: Upload): Promise<void> {
  const { client, backend, onChange } = deps;
  const fail = (error: string) => onChange((u) => ({ ...u, phase: 'failed', error }));
  const metadata = await client.fileMetadata(upload.path);
  if (!metadata.ok) return fail(describe(metadata.error));
  const total = metadata.value.size_bytes;
  onChange((u) => ({ ...u, total }));
  const target = await backend.createUpload(deps.accessToken, baseName(upload.path), total);
  if (!target.ok) return fail(`No upload target: ${target.error.message}`);
  // A cancel before the native upload holds its id would reach nothing there.
  if (deps.cancelled()) return onChange((u) => ({ ...u, phase: 'cancelled' }));
  onChange((u) => (u.phase === 'preparing' ? { ...u, phase: 'uploading' } : u));
  const outcome = await client.uploadFileToStorage({
    url: target.value.upload_url,
    filePath: upload.path,
    headers: target.value.headers,
    tempId: upload.tempId,
    resumable: target.value.resumable,
  });
  onChange((u) => ending(u, outcome, deps.cancelled(), target.value.share_url));
}
