// The product's backend as the account flows use it; every call goes through the native proxy
// (`http_backend_request`), never the page's own fetch. JSON bodies both ways; the access token
// goes as "authorization: Bearer …".
//
//   POST {backend}/v1/auth/sign-in   {"email", "password"}   → 200 Tokens; 401 wrong email or password
//   POST {backend}/v1/auth/refresh   {"refresh_token"}       → 200 Tokens; 401 the token is no longer valid
//   POST {backend}/v1/auth/sign-out  {"refresh_token"}       → any 2xx (the token is dropped here anyway)
//   POST {backend}/v1/uploads        {"file_name", "size"}   → 200 UploadTarget (bearer)
//
// Tokens = {"refresh_token", "access_token", "email"}: the refresh token is rotated on every
// refresh and kept in the keychain; the access token lives in memory only.
import { z } from 'zod';
import type { AccountClient } from '../../ipc/account';
import { describe } from '../../ipc/result';

export const Tokens = z.object({ refresh_token: z.string().min(1), access_token: z.string().min(1), email: z.string() });
export type Tokens = z.infer<typeof Tokens>;

export const UploadTarget = z.object({
  upload_url: z.string(),
  headers: z.record(z.string(), z.string()).default({}),
  resumable: z.boolean().default(false),
  share_url: z.string(),
});
export type UploadTarget = z.infer<typeof UploadTarget>;

// A failed call: its text, and the HTTP status when the backend answered one.
export interface BackendFailure {
  message: string;
  status: number | null;
}
export type Outcome<T> = { ok: true; value: T } | { ok: false; error: BackendFailure };

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export function createBackend(client: AccountClient, origin: string) {
  async function post<S extends z.ZodType>(path: string, schema: S, body: unknown, accessToken?: string): Promise<Outcome<z.infer<S>>> {
    const headers: [string, string][] = [
      ['content-type', 'application/json'],
      ['accept', 'application/json'],
    ];
    if (accessToken) headers.push(['authorization', `Bearer ${accessToken}`]);
    const answer = await client.httpBackendRequest({
      method: 'POST',
      url: origin + path,
      headers,
      body: Array.from(encoder.encode(JSON.stringify(body))),
    });
    if (!answer.ok) return { ok: false, error: { message: describe(answer.error), status: null } };
    const { status } = answer.value;
    const text = decoder.decode(new Uint8Array(answer.value.body));
    if (status < 200 || status > 299) return { ok: false, error: { message: `the service answered HTTP ${status}`, status } };
    let json: unknown;
    try {
      json = JSON.parse(text);
    } catch {
      return { ok: false, error: { message: 'the service answered something that is not JSON', status } };
    }
    const parsed = schema.safeParse(json);
    if (!parsed.success) return { ok: false, error: { message: 'the service answered an unexpected shape', status } };
    return { ok: true, value: parsed.data };
  }

  return {
    signIn: (email: string, password: string) => post('/v1/auth/sign-in', Tokens, { email, password }),
    refresh: (refreshToken: string) => post('/v1/auth/refresh', Tokens, { refresh_token: refreshToken }),
    signOut: (refreshToken: string) => post('/v1/auth/sign-out', z.unknown(), { refresh_token: refreshToken }),
    createUpload: (accessToken: string, fileName: string, size: number) =>
      post('/v1/uploads', UploadTarget, { file_name: fileName, size }, accessToken),
  };
}

export type Backend = ReturnType<typeof createBackend>;
