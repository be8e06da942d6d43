// What the tray shows of the page's state: signed in or not, an upload running, the recordings
// shared in this session. The page describes its state as facts; each change of the facts
// becomes the tray commands that bring the tray's menu to the same state, in an order that
// respects what the tray does by itself (signing out empties its list of shared recordings,
// recording a share ends its "uploading" row).
import type { CommandArgs } from '../../ipc/table';

export interface SharedMivo {
  viewerUrl: string;
  label: string;
}

export interface TrayFacts {
  // Null while the page does not know yet (the kept sign-in is being checked): nothing is sent.
  signedIn: boolean | null;
  uploading: boolean;
  // Oldest first; the tray lists the newest at the top.
  shares: SharedMivo[];
}

export type TrayCommand =
  | { command: 'set_auth_state'; args: CommandArgs<'set_auth_state'> }
  | { command: 'tray_set_uploading'; args: CommandArgs<'tray_set_uploading'> }
  | { command: 'tray_record_mivo'; args: CommandArgs<'tray_record_mivo'> }
  | { command: 'tray_forget_mivo'; args: CommandArgs<'tray_forget_mivo'> };

// What a fresh tray shows: signed out, idle, nothing shared. The page's first known state is
// always sent, since the tray may hold an earlier page's state.
export const unknownTray: TrayFacts = { signedIn: null, uploading: false, shares: [] };

const urls = (shares: SharedMivo[]) => new Set(shares.map((m) => m.viewerUrl));

// The commands that take the tray from `sent` to `now`.
export function trayCommands(sent: TrayFacts, now: TrayFacts): TrayCommand[] {
  if (now.signedIn === null) return [];
  const out: TrayCommand[] = [];
  const authChanged = sent.signedIn !== now.signedIn;
  if (authChanged) out.push({ command: 'set_auth_state', args: { signedIn: now.signedIn } });
  // Signed out, the tray shows none of this and has dropped its list already.
  if (!now.signedIn) return out;

  // After a sign-in (or the page's first word) the tray's list is not ours to trust: record all.
  const known = authChanged ? new Set<string>() : urls(sent.shares);
  const kept = urls(now.shares);
  if (!authChanged)
    for (const gone of sent.shares)
      if (!kept.has(gone.viewerUrl)) out.push({ command: 'tray_forget_mivo', args: { viewerUrl: gone.viewerUrl } });
  let recorded = false;
  for (const mivo of now.shares)
    if (!known.has(mivo.viewerUrl)) {
      out.push({ command: 'tray_record_mivo', args: { viewerUrl: mivo.viewerUrl, label: mivo.label } });
      recorded = true;
    }
  // Recording a share clears the tray's upload row; another upload still running puts it back.
  const trayUploading = recorded ? false : authChanged ? null : sent.uploading;
  if (trayUploading !== now.uploading) out.push({ command: 'tray_set_uploading', args: { uploading: now.uploading } });
  return out;
}

export interface TrayCommands {
  setAuthState(signedIn: boolean): Promise<unknown>;
  traySetUploading(uploading: boolean): Promise<unknown>;
  trayRecordMivo(viewerUrl: string, label: string | null): Promise<unknown>;
  trayForgetMivo(viewerUrl: string): Promise<unknown>;
}

export function sendTo(commands: TrayCommands) {
  return (c: TrayCommand): Promise<unknown> => {
    switch (c.command) {
      case 'set_auth_state':
        return commands.setAuthState(c.args.signedIn);
      case 'tray_set_uploading':
        return commands.traySetUploading(c.args.uploading);
      case 'tray_record_mivo':
        return commands.trayRecordMivo(c.args.viewerUrl, c.args.label ?? null);
      case 'tray_forget_mivo':
        return commands.trayForgetMivo(c.args.viewerUrl);
    }
  };
}

// Keeps the tray in step with the facts given to `update`, one change at a time.
export function createTraySync(send: (command: TrayCommand) => Promise<unknown>) {
  let sent = unknownTray;
  let queue: Promise<unknown> = Promise.resolve();
  return {
    update(now: TrayFacts): void {
      const commands = trayCommands(sent, now);
      if (now.signedIn !== null) sent = now;
      for (const command of commands) queue = queue.then(() => send(command)).catch(() => {});
    },
  };
}
