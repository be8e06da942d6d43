// The commands of the main view's account flows: permissions, where the services are, the
// backend proxy, the refresh token in the keychain, downloads into Downloads and storage uploads.
import { commandCaller } from './client';
import { pageTransport, type Transport } from './transport';
import type { PermissionReport } from './schemas';

export { BackendHosts, FileMetadata, PermissionReport, PermissionStatus, UploadResult } from './schemas';
export type Permission = keyof PermissionReport;

export interface BackendRequest {
  method: string;
  url: string;
  headers: [string, string][];
  body?: number[] | null;
}

export interface StorageUpload {
  url: string;
  filePath: string;
  headers: Record<string, string>;
  tempId?: string;
  resumable?: boolean;
}

export function createAccountClient(transport: Transport = pageTransport()) {
  const call = commandCaller(transport);
  return {
    checkPermissions: () => call('check_permissions'),
    requestPermission: (which: Permission) =>
      call(
        (
          {
            screen_recording: 'request_screen_recording_permission',
            camera: 'request_camera_permission',
            microphone: 'request_microphone_permission',
          } as const
        )[which],
      ),
    openPrivacySettings: (pane: Permission) => call('open_privacy_settings', { pane }),

    backendHosts: () => call('backend_hosts'),
    httpBackendRequest: (request: BackendRequest) => call('http_backend_request', { request }),

    loadRefreshToken: () => call('load_refresh_token'),
    saveRefreshToken: (token: string) => call('save_refresh_token', { token }),
    clearRefreshToken: () => call('clear_refresh_token'),

    saveMivoDownload: (a: { url: string; filename: string }) => call('save_mivo_download', a),
    saveAccountExport: (a: { json: string; filename: string }) => call('save_account_export', a),
    // A sign-in file an old version kept beside the keychain entry: removed once the page starts.
    cleanupLegacyDeviceToken: () => call('cleanup_legacy_device_token'),

    fileMetadata: (path: string) => call('file_metadata', { path }),
    uploadFileToStorage: (a: StorageUpload) => call('upload_file_to_storage', a),
    cancelUpload: (tempId: string) => call('cancel_upload', { tempId }),

    // What the tray shows of the account: signed in or not, an upload running, shared recordings.
    setAuthState: (signedIn: boolean) => call('set_auth_state', { signedIn }),
    traySetUploading: (uploading: boolean) => call('tray_set_uploading', { uploading }),
    trayRecordMivo: (viewerUrl: string, label: string | null) => call('tray_record_mivo', { viewerUrl, label }),
    trayForgetMivo: (viewerUrl: string) => call('tray_forget_mivo', { viewerUrl }),
  };
}

export type AccountClient = ReturnType<typeof createAccountClient>;
