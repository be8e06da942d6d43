import { describe, expect, it } from 'vitest';
import { createAccountClient, type PermissionReport } from '../src/ipc/account';
import type { Transport } from '../src/ipc/transport';
import { createBackend } from '../src/views/account/backend';
import { restoreSession, signIn, signOut, type Session } from '../src/views/account/session';
import { downloadProblem, downloadRequest } from '../src/views/account/downloads';
import { ending, fraction, newUpload, runUpload, withProgress, type Upload } from '../src/views/account/uploads';
import { bannerRows } from '../src/views/account/permissions';
import { ok, fail } from '../src/ipc/result';

const BACKEND = 'https://api.test.example';
const encoder = new TextEncoder();
const decoder = new TextDecoder();

interface Call {
  command: string;
  args: any;
}

type Reply = unknown | { reject: string };
const reject = (reason: string) => ({ reject: reason });

// The native side as the flows see it: a keychain holding one token, a backend answering by
// path, and any other command answered by `others`.
function nativeSide(options: {
  token?: string | null;
  keychain?: 'works' | 'broken';
  backend?: (path: string, body: any, headers: [string, string][]) => { status: number; json?: unknown } | { fail: string };
  others?: (command: string, args: any) => Reply;
}) {
  const calls: Call[] = [];
  const state = { token: options.token ?? null };
  const answer = (command: string, args: any): Reply => {
    const broken = options.keychain === 'broken';
    switch (command) {
      case 'load_refresh_token':
        return broken ? reject('keyring init: no Secret Service') : state.token;
      case 'save_refresh_token':
        if (broken) return reject('keyring init: no Secret Service');
        state.token = args.token;
        return null;
      case 'clear_refresh_token':
        if (broken) return reject('keyring init: no Secret Service');
        state.token = null;
        return null;
      case 'http_backend_request': {
        const { url, body, headers } = args.request;
        const path = url.slice(BACKEND.length);
        const made = options.backend?.(path, JSON.parse(decoder.decode(new Uint8Array(body))), headers) ?? { status: 404 };
        if ('fail' in made) return reject(made.fail);
        const bytes = made.json === undefined ? [] : Array.from(encoder.encode(JSON.stringify(made.json)));
        return { status: made.status, headers: [], body: bytes };
      }
      default:
        return options.others ? options.others(command, args) : null;
    }
  };
  const transport: Transport = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      const reply = answer(command, args);
      if (reply && typeof reply === 'object' && 'reject' in reply) throw (reply as { reject: string }).reject;
      return reply;
    },
    listen: async () => async () => {},
    emit: async () => null,
  };
  const client = createAccountClient(transport);
  const deps = { client, backend: createBackend(client, BACKEND) };
  return { calls, state, client, deps, commands: () => calls.map((c) => c.command) };
}

const tokens = (n: number) => ({ refresh_token: `refresh-${n}`, access_token: `access-${n}`, email: 'ada@test.example' });

describe('sign-in state', () => {
  it('starts signed out without asking the backend when the keychain holds nothing', async () => {
    const side = nativeSide({ token: null });
    expect(await restoreSession(side.deps)).toEqual({ kind: 'signed-out', problem: null });
    expect(side.commands()).toEqual(['load_refresh_token']);
  });

  it('exchanges a kept token at the start and keeps the rotated one', async () => {
    const seen: unknown[] = [];
    const side = nativeSide({
      token: 'refresh-1',
      backend: (path, body) => {
        seen.push([path, body]);
        return { status: 200, json: tokens(2) };
      },
    });
    expect(await restoreSession(side.deps)).toEqual({
      kind: 'signed-in',
      email: 'ada@test.example',
      accessToken: 'access-2',
      refreshToken: 'refresh-2',
      problem: null,
    });
    expect(seen).toEqual([['/v1/auth/refresh', { refresh_token: 'refresh-1' }]]);
    expect(side.state.token).toBe('refresh-2');
  });

  it.each<[string, { status: number } | { fail: string }, Session['kind'], string | null]>([
    ['a token the backend refuses is dropped', { status: 401 }, 'signed-out', null],
    ['an unreachable backend keeps the token', { fail: 'POST https://api.test.example/v1/auth/refresh failed: connect' }, 'offline', 'refresh-1'],
    ['a backend error keeps the token', { status: 503 }, 'offline', 'refresh-1'],
  ])('%s', async (_name, answer, kind, kept) => {
    const side = nativeSide({ token: 'refresh-1', backend: () => answer });
    const session = await restoreSession(side.deps);
    expect(session.kind).toBe(kind);
    expect(side.state.token).toBe(kept);
  });

  it('says when the keychain cannot be read', async () => {
    const side = nativeSide({ keychain: 'broken' });
    expect(await restoreSession(side.deps)).toEqual({
      kind: 'signed-out',
      problem: 'The system keyring cannot be read: keyring init: no Secret Service',
    });
  });

  it('signs in through the proxy with a JSON body and keeps the refresh token', async () => {
    const requests: any[] = [];
    const side = nativeSide({ backend: () => ({ status: 200, json: tokens(1) }) });
    const session = await signIn(side.deps, '  ada@test.example ', 'secret');
    expect(session).toMatchObject({ kind: 'signed-in', email: 'ada@test.example', accessToken: 'access-1' });
    expect(side.state.token).toBe('refresh-1');
    requests.push(...side.calls.filter((c) => c.command === 'http_backend_request').map((c) => c.args.request));
    expect(requests).toHaveLength(1);
    expect(requests[0].method).toBe('POST');
    expect(requests[0].url).toBe(`${BACKEND}/v1/auth/sign-in`);
    expect(requests[0].headers).toContainEqual(['content-type', 'application/json']);
    expect(JSON.parse(decoder.decode(new Uint8Array(requests[0].body)))).toEqual({ email: 'ada@test.example', password: 'secret' });
  });

  it.each<[string, Parameters<typeof nativeSide>[0], string, string]>([
    ['wrong credentials', { backend: () => ({ status: 401 }) }, 'ada@test.example', 'Wrong email or password.'],
    ['an empty form, never sent', { backend: () => ({ status: 200, json: tokens(1) }) }, ' ', 'Enter your email and password.'],
    ['an answer of the wrong shape', { backend: () => ({ status: 200, json: { token: 'x' } }) }, 'ada@test.example', 'Cannot sign in: the service answered an unexpected shape'],
    ['a proxy failure', { backend: () => ({ fail: 'POST … failed: timeout: connect [mivor_error_kind=network_timeout attempts=4]' }) }, 'ada@test.example', 'Cannot sign in: POST … failed: timeout: connect [mivor_error_kind=network_timeout attempts=4]'],
  ])('refuses a sign-in on %s', async (_name, options, email, problem) => {
    const side = nativeSide(options);
    expect(await signIn(side.deps, email, 'pw')).toEqual({ kind: 'signed-out', problem });
    expect(side.state.token).toBeNull();
  });

  it('stays signed in for the session when the keychain refuses the token', async () => {
    const side = nativeSide({ keychain: 'broken', backend: () => ({ status: 200, json: tokens(1) }) });
    const session = await signIn(side.deps, 'ada@test.example', 'pw');
    expect(session.kind).toBe('signed-in');
    expect(session.kind === 'signed-in' && session.problem).toBe('Signed in for this session only: keyring init: no Secret Service');
  });

  it('signs out: the backend is told and the kept token goes even when the backend fails', async () => {
    const told: unknown[] = [];
    const side = nativeSide({ token: 'refresh-1', backend: (path, body) => (told.push([path, body]), { fail: 'reset' }) });
    const session: Session = { kind: 'signed-in', email: 'e', accessToken: 'a', refreshToken: 'refresh-1', problem: null };
    expect(await signOut(side.deps, session)).toEqual({ kind: 'signed-out', problem: null });
    expect(told).toEqual([['/v1/auth/sign-out', { refresh_token: 'refresh-1' }]]);
    expect(side.state.token).toBeNull();
  });
});

describe('share links', () => {
  const web = 'https://www.test.example';
  it.each<[string, string | { url: string; filename: string }]>([
    ['https://www.test.example/v/abc', { url: `${web}/v/abc/download`, filename: 'mivo-abc.mp4' }],
    [' https://www.test.example/v/abc/?t=12#x ', { url: `${web}/v/abc/download`, filename: 'mivo-abc.mp4' }],
    ['https://www.test.example/v/abc/download', { url: `${web}/v/abc/download`, filename: 'mivo-abc.mp4' }],
    ['https://www.test.example/v/a_b-1/versions/3', { url: `${web}/v/a_b-1/versions/3/download`, filename: 'mivo-a_b-1-v3.mp4' }],
    ['https://www.test.example/v/a/versions/3/download', { url: `${web}/v/a/versions/3/download`, filename: 'mivo-a-v3.mp4' }],
  ])('%s is downloaded', (link, expected) => {
    expect(downloadRequest(link, web)).toEqual(expected);
  });

  it.each([
    'http://www.test.example/v/abc',
    'https://www.test.example.evil/v/abc',
    'https://www.test.example/x/abc',
    'https://www.test.example/v/',
    'https://www.test.example/v/../etc',
    'https://www.test.example/v/abc/versions',
    'https://www.test.example/v/abc/versions/../download',
    'https://www.test.example/v/abc/extra/thing',
  ])('%s is refused', (link) => {
    expect(downloadRequest(link, web)).toBe('Paste a share link that starts with https://www.test.example/v/');
  });

  it.each([
    ['download returned HTTP 404', 'The recording was not found (HTTP 404).'],
    ['download returned HTTP 500', 'The service answered HTTP 500.'],
    ['invalid download URL', 'This link cannot be downloaded.'],
    ['GET https://x/v/a/download failed: reset', 'GET https://x/v/a/download failed: reset'],
  ])('a failure "%s" reads "%s"', (message, shown) => {
    expect(downloadProblem(message)).toBe(shown);
  });
});

describe('uploads', () => {
  const running = (change: Partial<Upload> = {}): Upload => ({ ...newUpload('/r/a.mov', 't1'), phase: 'uploading', total: 100, ...change });

  it('moves forward with its own progress events only, never back or past the total', () => {
    let u = running();
    for (const [uploaded, temp_id] of [[40, 't1'], [30, 't1'], [90, 'other'], [250, 't1']] as const)
      u = withProgress(u, { uploaded, total: 100, temp_id });
    expect(u.uploaded).toBe(100);
    expect(withProgress(running({ uploaded: 10 }), { uploaded: 50, total: 100, temp_id: null }).uploaded).toBe(10);
    expect(withProgress(running({ phase: 'cancelled', uploaded: 10 }), { uploaded: 50, total: 100, temp_id: 't1' }).uploaded).toBe(10);
    expect(fraction(running({ uploaded: 25 }))).toBe(0.25);
    expect(fraction(running({ total: 0 }))).toBe(0);
  });

  it.each<[string, Parameters<typeof ending>[1], boolean, Partial<Upload>]>([
    ['a 2xx answer', ok({ status: 201, body: '' }), false, { phase: 'done', uploaded: 100, shareUrl: 'https://s/v/1' }],
    ['a 2xx answer after a late cancel', ok({ status: 200, body: '' }), true, { phase: 'done' }],
    ['a 4xx answer', ok({ status: 403, body: 'no' }), false, { phase: 'failed', error: 'Storage answered HTTP 403.' }],
    ['a failure after a cancel', fail('command', 'upload_file_to_storage', 'PUT cancelled: aborted'), true, { phase: 'cancelled', error: null }],
    ['a failure', fail('command', 'upload_file_to_storage', 'PUT timed out: stall'), false, { phase: 'failed', error: 'PUT timed out: stall' }],
  ])('ends on %s', (_name, outcome, cancelled, expected) => {
    expect(ending(running(), outcome, cancelled, 'https://s/v/1')).toMatchObject(expected);
  });

  // Runs one upload against the native side; `cancelAt` names the command before which the user cancels.
  async function upload(options: { storage?: Reply; cancelAt?: string; target?: { status: number; json?: unknown } }) {
    let cancelled = false;
    const side = nativeSide({
      backend: (path, body, headers) => {
        if (options.cancelAt === 'create') cancelled = true;
        expect(path).toBe('/v1/uploads');
        expect(body).toEqual({ file_name: 'a.mov', size: 100 });
        expect(headers).toContainEqual(['authorization', 'Bearer access-1']);
        return options.target ?? { status: 200, json: { upload_url: 'https://storage/x?sig=1', headers: { 'content-type': 'video/quicktime' }, resumable: true, share_url: 'https://www.test.example/v/1' } };
      },
      others: (command) => (command === 'file_metadata' ? { size_bytes: 100 } : (options.storage ?? { status: 200, body: '{}' })),
    });
    let u = newUpload('/r/a.mov', 't1');
    await runUpload({ ...side.deps, accessToken: 'access-1', cancelled: () => cancelled, onChange: (c) => (u = c(u)) }, u);
    return { side, u };
  }

  it('asks for a target, then streams the file under its temp id', async () => {
    const { side, u } = await upload({});
    expect(side.commands()).toEqual(['file_metadata', 'http_backend_request', 'upload_file_to_storage']);
    expect(side.calls[2]!.args).toEqual({
      url: 'https://storage/x?sig=1',
      filePath: '/r/a.mov',
      headers: { 'content-type': 'video/quicktime' },
      tempId: 't1',
      resumable: true,
    });
    expect(u).toMatchObject({ phase: 'done', uploaded: 100, total: 100, shareUrl: 'https://www.test.example/v/1' });
  });

  it('never starts the file when the cancel came while the target was asked for', async () => {
    const { side, u } = await upload({ cancelAt: 'create' });
    expect(side.commands()).not.toContain('upload_file_to_storage');
    expect(u.phase).toBe('cancelled');
  });

  it.each<[string, Parameters<typeof upload>[0], string]>([
    ['the backend refuses a target', { target: { status: 401 } }, 'No upload target: the service answered HTTP 401'],
    ['storage answers 500 in the end', { storage: { status: 500, body: 'busy' } }, 'Storage answered HTTP 500.'],
    ['the upload fails', { storage: reject('PUT failed: connection reset') }, 'PUT failed: connection reset'],
  ])('fails when %s', async (_name, options, error) => {
    const { u } = await upload(options);
    expect(u).toMatchObject({ phase: 'failed', error });
  });
});

describe('permissions banner', () => {
  const report = (change: Partial<PermissionReport>): PermissionReport => ({
    screen_recording: 'granted',
    camera: 'granted',
    microphone: 'granted',
    ...change,
  });

  it('shows nothing when everything is allowed', () => {
    expect(bannerRows(report({}))).toEqual([]);
    expect(bannerRows(report({ screen_recording: 'unsupported' }))).toEqual([]);
  });

  it('keeps a dismissed row away until its state changes', () => {
    const dismissed = new Set(['camera:unsupported']);
    expect(bannerRows(report({ camera: 'unsupported' }), dismissed)).toEqual([]);
    expect(bannerRows(report({ camera: 'denied' }), dismissed).map((r) => r.text)).toEqual(['not allowed']);
  });

  it.each<[Partial<PermissionReport>, string[]]>([
    [{ screen_recording: 'not_determined' }, ['screen_recording: not set up yet request']],
    // No device: news to give, nothing to ask for, no settings that could help.
    [{ camera: 'unsupported', microphone: 'unsupported' }, ['camera: no camera found on this computer dismiss', 'microphone: no microphone found on this computer dismiss']],
    [{ camera: 'not_determined' }, ['camera: not set up yet request']],
    [{ microphone: 'denied' }, ['microphone: not allowed settings']],
    [{ screen_recording: 'granted_but_broken', camera: 'restricted' }, ['screen_recording: allowed, but capturing fails; try again after restarting the session settings', 'camera: restricted on this computer settings']],
  ])('%o', (change, rows) => {
    expect(
      bannerRows(report(change)).map(
        (r) => `${r.permission}: ${r.text}${r.canRequest ? ' request' : ''}${r.canOpenSettings ? ' settings' : ''}${r.canDismiss ? ' dismiss' : ''}`,
      ),
    ).toEqual(rows);
  });
});

describe('account client', () => {
  it.each<[string, (c: ReturnType<typeof createAccountClient>) => Promise<unknown>, string, unknown]>([
    ['request camera', (c) => c.requestPermission('camera'), 'request_camera_permission', undefined],
    ['request screen', (c) => c.requestPermission('screen_recording'), 'request_screen_recording_permission', undefined],
    ['open settings', (c) => c.openPrivacySettings('microphone'), 'open_privacy_settings', { pane: 'microphone' }],
    ['download', (c) => c.saveMivoDownload({ url: 'u', filename: 'f' }), 'save_mivo_download', { url: 'u', filename: 'f' }],
    ['metadata', (c) => c.fileMetadata('/p'), 'file_metadata', { path: '/p' }],
    ['cancel', (c) => c.cancelUpload('t'), 'cancel_upload', { tempId: 't' }],
    ['save token', (c) => c.saveRefreshToken('r'), 'save_refresh_token', { token: 'r' }],
  ])('%s', async (_name, run, command, args) => {
    const side = nativeSide({});
    await run(side.client);
    expect(side.calls).toEqual([{ command, args }]);
  });

  it('refuses a permission report with an unknown state', async () => {
    const side = nativeSide({ others: () => ({ screen_recording: 'granted', camera: 'maybe', microphone: 'granted' }) });
    const checked = await side.client.checkPermissions();
    expect(checked.ok).toBe(false);
    expect(!checked.ok && checked.error.kind).toBe('answer');
  });
});

describe('account export', () => {
  it('holds who is signed in, the shares and the saved downloads, never a token', async () => {
    const { accountExport } = await import('../src/views/account/accountExport');
    const session = { kind: 'signed-in', email: 'ada@test.example', accessToken: 'AT-secret', refreshToken: 'RT-secret', problem: null } as const;
    const made = accountExport(
      session,
      [{ viewerUrl: 'https://web.test.example/v/abc', label: 'clip.mp4', shareId: 'abc', path: '/home/a/clip.mp4' }],
      [
        { id: 1, filename: 'talk.mp4', state: 'saved', path: '/home/a/Downloads/talk.mp4' },
        { id: 2, filename: 'x.mp4', state: 'failed', error: 'boom' },
      ],
      new Date('2026-12-14T04:20:00Z'),
    );
    expect(made.filename).toBe('mivor-account-2026-12-14.json');
    expect(made.json).not.toMatch(/secret/);
    expect(JSON.parse(made.json)).toEqual({
      exported_at: '2026-12-14T04:20:00.000Z',
      account: { signed_in: true, email: 'ada@test.example' },
      shared_recordings: [{ file: 'clip.mp4', link: 'https://web.test.example/v/abc' }],
      downloads: [{ file: 'talk.mp4', saved_to: '/home/a/Downloads/talk.mp4' }],
    });
  });
});
