// Shared recordings saved into the Downloads folder: a share link of the product's web service
// becomes its download link and a file name; each download's state as the list shows it.

export interface DownloadRequest {
  url: string;
  filename: string;
}

// "{web}/v/{id}" or "{web}/v/{id}/versions/{v}" (with or without "/download", a query or a
// fragment) → the download link and "mivo-{id}.mp4" / "mivo-{id}-v{v}.mp4"; otherwise the text
// to show.
export function downloadRequest(link: string, webOrigin: string): DownloadRequest | string {
  const refused = `Paste a share link that starts with ${webOrigin}/v/`;
  const trimmed = link.trim();
  const prefix = `${webOrigin}/v/`;
  if (!trimmed.startsWith(prefix)) return refused;
  const path = trimmed.slice(prefix.length).split(/[?#]/)[0]!;
  const parts = path.split('/');
  if (parts[parts.length - 1] === 'download') parts.pop();
  if (parts[parts.length - 1] === '') parts.pop();
  const [id, versions, version] = parts;
  const safe = /^[A-Za-z0-9_-]+$/;
  if (!id || !safe.test(id)) return refused;
  if (parts.length === 1) return { url: `${prefix}${id}/download`, filename: `mivo-${id}.mp4` };
  if (parts.length === 3 && versions === 'versions' && version && safe.test(version))
    return { url: `${prefix}${id}/versions/${version}/download`, filename: `mivo-${id}-v${version}.mp4` };
  return refused;
}

export type Download =
  | { id: number; filename: string; state: 'running' }
  | { id: number; filename: string; state: 'saved'; path: string }
  | { id: number; filename: string; state: 'failed'; error: string };

// The text a failed download shows: the command's own texts made readable, the rest as they are.
export function downloadProblem(message: string): string {
  if (message === 'invalid download URL') return 'This link cannot be downloaded.';
  const status = /^download returned HTTP (\d+)/.exec(message);
  if (status) return status[1] === '404' ? 'The recording was not found (HTTP 404).' : `The service answered HTTP ${status[1]}.`;
  return message;
}
