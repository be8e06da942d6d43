// What the permissions banner shows for a report: one row per permission that is not plainly
// granted, with the action that can help.
import type { Permission, PermissionReport, PermissionStatus } from '../../ipc/account';

export interface PermissionRow {
  permission: Permission;
  label: string;
  status: PermissionStatus;
  text: string;
  // Ask the system (it may answer at once with the state it has).
  canRequest: boolean;
  // Open the desktop's privacy settings for it.
  canOpenSettings: boolean;
  // A row that only informs (no device to use): dismissed once, it stays away.
  canDismiss: boolean;
}

// The key a dismissed row is remembered by: the same news again stays hidden, a change shows.
export const rowKey = (row: Pick<PermissionRow, 'permission' | 'status'>) => `${row.permission}:${row.status}`;

// A camera or microphone without support means none is connected here: there is nothing to ask
// for, only news to give once.

const labels: Record<Permission, string> = {
  screen_recording: 'Screen recording',
  camera: 'Camera',
  microphone: 'Microphone',
};

const texts: Record<PermissionStatus, string> = {
  not_determined: 'not set up yet',
  denied: 'not allowed',
  restricted: 'restricted on this computer',
  granted: 'allowed',
  granted_but_broken: 'allowed, but capturing fails; try again after restarting the session',
  unsupported: 'not available on this system',
};

const absent: Partial<Record<Permission, string>> = {
  camera: 'no camera found on this computer',
  microphone: 'no microphone found on this computer',
};

export function bannerRows(report: PermissionReport, dismissed: ReadonlySet<string> = new Set()): PermissionRow[] {
  return (Object.keys(labels) as Permission[])
    .filter((p) => report[p] !== 'granted' && (report[p] !== 'unsupported' || !!absent[p]))
    .map((permission): PermissionRow => {
      const status = report[permission];
      const missing = status === 'unsupported' ? absent[permission] : undefined;
      return {
        permission,
        label: labels[permission],
        status,
        text: missing ?? texts[status],
        canRequest: status === 'not_determined',
        canOpenSettings: status === 'denied' || status === 'restricted' || status === 'granted_but_broken',
        canDismiss: !!missing,
      };
    })
    .filter((row) => !dismissed.has(rowKey(row)));
}
