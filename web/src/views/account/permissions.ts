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
}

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

export function bannerRows(report: PermissionReport): PermissionRow[] {
  return (Object.keys(labels) as Permission[])
    .filter((p) => report[p] !== 'granted' && report[p] !== 'unsupported')
    .map((permission) => {
      const status = report[permission];
      return {
        permission,
        label: labels[permission],
        status,
        text: texts[status],
        canRequest: status === 'not_determined',
        canOpenSettings: status === 'denied' || status === 'restricted' || status === 'granted_but_broken',
      };
    });
}
