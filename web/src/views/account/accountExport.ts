// The account export: what this page knows of the account (who is signed in, the recordings
// shared and the downloads of this session) as a JSON file in Downloads. Tokens never go in it.
import type { Session } from './session';
import type { Share } from './shares';
import type { Download } from './downloads';

export interface AccountExport {
  json: string;
  filename: string;
}

export function accountExport(session: Session, shares: readonly Share[], downloads: readonly Download[], now: Date): AccountExport {
  const account =
    session.kind === 'signed-in' ? { signed_in: true, email: session.email } : { signed_in: session.kind === 'offline' };
  const content = {
    exported_at: now.toISOString(),
    account,
    shared_recordings: shares.map((s) => ({ file: s.label, link: s.viewerUrl })),
    downloads: downloads.flatMap((d) => (d.state === 'saved' ? [{ file: d.filename, saved_to: d.path }] : [])),
  };
  const day = now.toISOString().slice(0, 10);
  return { json: JSON.stringify(content, null, 2), filename: `mivor-account-${day}.json` };
}
