// The recordings shared in this session, as the tray and the hand-over from the post-capture
// panel see them: each finished upload's share link, with the recording's file name as label.
import { fileName } from '../../format';
import type { SharedMivo, TrayFacts } from '../../flows/tray/trayState';
import { isRunning, type Upload } from './uploads';
import type { Session } from './session';

export interface Share extends SharedMivo {
  shareId: string;
  path: string;
}

// A share link's id: its last non-empty path segment ("https://…/v/abc/" → "abc").
export function shareIdOf(viewerUrl: string): string {
  const path = viewerUrl.split(/[?#]/, 1)[0]!;
  const parts = path.split('/').filter((part) => part !== '');
  return parts.length > 1 ? parts[parts.length - 1]! : '';
}

// Finished uploads in the order they were started, one entry per link, without the discarded.
export function sharesOf(uploads: Upload[], discarded: ReadonlySet<string>): Share[] {
  const seen = new Set<string>();
  const shares: Share[] = [];
  for (const u of uploads) {
    if (u.phase !== 'done' || !u.shareUrl || discarded.has(u.shareUrl) || seen.has(u.shareUrl)) continue;
    seen.add(u.shareUrl);
    shares.push({ viewerUrl: u.shareUrl, label: fileName(u.path), shareId: shareIdOf(u.shareUrl), path: u.path });
  }
  return shares;
}

// The tray's view of the account: signed in (also while the service cannot be reached, since the
// sign-in is kept), an upload running, the shares.
export function trayFactsOf(session: Session, uploads: Upload[], discarded: ReadonlySet<string>): TrayFacts {
  const signedIn = session.kind === 'checking' ? null : session.kind !== 'signed-out';
  return {
    signedIn,
    uploading: uploads.some(isRunning),
    shares: sharesOf(uploads, discarded).map(({ viewerUrl, label }) => ({ viewerUrl, label })),
  };
}
