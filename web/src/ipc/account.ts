// The commands of the main view's account flows: permissions, where the services are, the
// backend proxy, the refresh token in the keychain, downloads into Downloads and storage uploads.
import { z } from 'zod';
import { commandCaller } from './client';
import { pageTransport, type Transport } from './transport';
import { BackendHttpResponse, Null, Text } from './schemas';

export const PermissionStatus = z.enum([
  'not_determined',
  'denied',
  'restricted',
  'granted',
  'granted_but_broken',
  'unsupported',
]);
export type PermissionStatus = z.infer<typeof PermissionStatus>;

export const PermissionReport = z.object({
  screen_recording: PermissionStatus,
  camera: PermissionStatus,
  microphone: PermissionStatus,
});
export type PermissionReport = z.infer<typeof PermissionReport>;
export type Permission = keyof PermissionReport;

export const BackendHosts = z.object({ backend: z.string(), sign_in: z.string(), web: z.string() });
export type BackendHosts = z.infer<typeof BackendHosts>;

export const FileMetadata = z.object({ size_bytes: z.number().int().nonnegative() });
export const UploadResult = z.object({ status: z.number().int().min(0).max(65535), body: z.string() });
export type UploadResult = z.infer<typeof UploadResult>;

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
    checkPermissions: () => call('check_permissions', PermissionReport),
    requestPermission: (which: Permission) =>
      call(
        {
          screen_recording: 'request_screen_recording_permission',
          camera: 'request_camera_permission',
          microphone: 'request_microphone_permission',
        }[which],
        PermissionStatus,
      ),
    openPrivacySettings: (pane: Permission) => call('open_privacy_settings', Null, { pane }),

    backendHosts: () => call('backend_hosts', BackendHosts),
    httpBackendRequest: (request: BackendRequest) => call('http_backend_request', BackendHttpResponse, { request }),

    loadRefreshToken: () => call('load_refresh_token', Text.nullable()),
    saveRefreshToken: (token: string) => call('save_refresh_token', Null, { token }),
    clearRefreshToken: () => call('clear_refresh_token', Null),

    saveMivoDownload: (a: { url: string; filename: string }) => call('save_mivo_download', Text, a),

    fileMetadata: (path: string) => call('file_metadata', FileMetadata, { path }),
    uploadFileToStorage: (a: StorageUpload) => call('upload_file_to_storage', UploadResult, a),
    cancelUpload: (tempId: string) => call('cancel_upload', Null, { tempId }),
  };
}

export type AccountClient = ReturnType<typeof createAccountClient>;
