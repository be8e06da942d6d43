// What the post-capture panel shows and when it closes itself: plain functions over the payload
// the native side hands over, so the view only draws.
import type { PostCapturePayload } from '../../ipc/hud';
import { endedOfTitle } from '../../flows/recording/outcome';

export type Action = 'details' | 'annotate' | 'discard';

export interface PanelState {
  payload: PostCapturePayload | null;
  // What the panel is waiting for, or null.
  busy: Action | null;
  error: string | null;
  // Discard was pressed: the panel asks before the file goes.
  confirmingDiscard?: boolean;
}

export const emptyPanel: PanelState = { payload: null, busy: null, error: null };

// What the panel asks before a discard, by what was captured.
export function discardQuestion(kind: ReturnType<typeof kindOf>): { text: string; yes: string } {
  if (kind === 'image') return { text: 'Delete this screenshot? It is removed from the library.', yes: 'Delete picture' };
  const what = kind === 'audio' ? 'voice note' : 'recording';
  return { text: `Delete this ${what}? The file is removed from the disk.`, yes: 'Delete file' };
}

// A newer payload replaces the old one; a different recording also clears what the panel was
// doing for the previous one.
export function withPayload(state: PanelState, payload: PostCapturePayload): PanelState {
  const same = state.payload?.shareId === payload.shareId;
  return same ? { ...state, payload } : { payload, busy: null, error: null };
}

export function kindOf(contentType: string): 'image' | 'video' | 'audio' | 'file' {
  const top = contentType.split('/')[0]?.trim().toLowerCase();
  return top === 'image' || top === 'video' || top === 'audio' ? top : 'file';
}

const untitled = { image: 'Screenshot', video: 'Recording', audio: 'Voice note', file: 'Mivo' } as const;

export function titleOf(payload: PostCapturePayload): string {
  const title = payload.title?.trim();
  return title ? endedOfTitle(title).name : untitled[kindOf(payload.contentType)];
}

// Why the recording ended early, shown on a line of its own (the title is cut to one line).
export function endedOf(payload: PostCapturePayload): string | null {
  return endedOfTitle(payload.title?.trim() ?? '').endedBy;
}

export type Processing = { kind: 'ready' } | { kind: 'working'; text: string } | { kind: 'failed'; text: string };

const phaseWords: Record<string, string> = {
  uploading: 'Uploading',
  transcoding: 'Preparing video',
  transcribing: 'Transcribing',
  thumbnail: 'Making preview',
  summarizing: 'Writing summary',
};

function phaseText(phase: string | null | undefined): string | null {
  const p = phase?.trim();
  if (!p) return null;
  return phaseWords[p.toLowerCase()] ?? p;
}

// The processing line: nothing to say once ready (or when the front end gave no state).
export function processingOf(payload: PostCapturePayload): Processing {
  const state = payload.processingState?.trim().toLowerCase() ?? '';
  const phase = phaseText(payload.processingPhase);
  if (state === '' || state === 'ready' || state === 'complete' || state === 'completed' || state === 'done')
    return { kind: 'ready' };
  if (state === 'failed' || state === 'error')
    return { kind: 'failed', text: phase ? `Processing failed (${phase})` : 'Processing failed' };
  return { kind: 'working', text: phase ? `${phase}…` : 'Processing…' };
}

// How long until the panel closes itself: never without "autoCloseMs", never while it waits for
// an answer or while the mivo is still being processed (the user would lose the progress).
export function autoCloseDelay(state: PanelState): number | null {
  const ms = state.payload?.autoCloseMs;
  if (ms === null || ms === undefined) return null;
  if (state.busy) return null;
  if (processingOf(state.payload!).kind === 'working') return null;
  return ms;
}

// The id the main window's answers are matched by.
export function newRequestId(random: () => number = Math.random): string {
  return `hud-${Date.now().toString(36)}-${Math.floor(random() * 0x100000).toString(36)}`;
}

// The hand-over's arguments; a preview goes along only for annotating, where the main window
// draws on it.
export function openArguments(payload: PostCapturePayload, action: 'details' | 'annotate', requestId: string) {
  const base = { shareId: payload.shareId, action, requestId };
  return action === 'annotate' && payload.previewUrl ? { ...base, previewUrl: payload.previewUrl } : base;
}

export function discardArguments(payload: PostCapturePayload, requestId: string) {
  return { shareId: payload.shareId, viewerUrl: payload.viewerUrl, requestId };
}

// How the panel writes its link: a web address as it is; a file on this computer as its path,
// decoded, cut at the front when long, so the end (folder and file name) stays readable in the
// panel's one line.
export const LINK_CHARS = 44;
export function linkText(url: string): string {
  if (!url.startsWith('file:')) return url;
  let path: string;
  try {
    path = decodeURIComponent(new URL(url).pathname);
  } catch {
    return url;
  }
  if (path.length <= LINK_CHARS) return path;
  const tail = path.slice(path.length - (LINK_CHARS - 2));
  const cut = tail.indexOf('/');
  return `…${cut >= 0 ? tail.slice(cut) : '/' + tail}`;
}
