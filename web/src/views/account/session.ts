// The sign-in state: the refresh token kept in the keychain across restarts, exchanged at the
// start for a fresh pair; sign-in and sign-out against the backend.
import type { AccountClient } from '../../ipc/account';
import { describe } from '../../ipc/result';
import type { Backend, Tokens } from './backend';

export type Session =
  // Before the keychain and the backend answered.
  | { kind: 'checking' }
  | { kind: 'signed-out'; problem: string | null }
  | { kind: 'signed-in'; email: string; accessToken: string; refreshToken: string; problem: string | null }
  // A token is kept but the backend could not be asked: the token stays for the next try.
  | { kind: 'offline'; problem: string };

export interface SessionDeps {
  client: AccountClient;
  backend: Backend;
}

// Keeps the rotated refresh token; a keychain that refuses leaves the session signed in for
// this run only, and says so.
async function keep({ client }: SessionDeps, tokens: Tokens): Promise<Session> {
  const saved = await client.saveRefreshToken(tokens.refresh_token);
  return {
    kind: 'signed-in',
    email: tokens.email,
    accessToken: tokens.access_token,
    refreshToken: tokens.refresh_token,
    problem: saved.ok ? null : `Signed in for this session only: ${describe(saved.error)}`,
  };
}

// At the start: the kept token, if any, exchanged for a fresh pair.
export async function restoreSession(deps: SessionDeps): Promise<Session> {
  const loaded = await deps.client.loadRefreshToken();
  if (!loaded.ok) return { kind: 'signed-out', problem: `The system keyring cannot be read: ${describe(loaded.error)}` };
  if (loaded.value === null) return { kind: 'signed-out', problem: null };
  const refreshed = await deps.backend.refresh(loaded.value);
  if (refreshed.ok) return keep(deps, refreshed.value);
  if (refreshed.error.status === 401) {
    await deps.client.clearRefreshToken();
    return { kind: 'signed-out', problem: 'Your session has ended. Sign in again.' };
  }
  return { kind: 'offline', problem: `Cannot reach the service: ${refreshed.error.message}` };
}

export async function signIn(deps: SessionDeps, email: string, password: string): Promise<Session> {
  if (!email.trim() || !password) return { kind: 'signed-out', problem: 'Enter your email and password.' };
  const answered = await deps.backend.signIn(email.trim(), password);
  if (answered.ok) return keep(deps, answered.value);
  if (answered.error.status === 401) return { kind: 'signed-out', problem: 'Wrong email or password.' };
  return { kind: 'signed-out', problem: `Cannot sign in: ${answered.error.message}` };
}

// The backend is told when it can be; the kept token goes whatever it answers.
export async function signOut(deps: SessionDeps, session: Session): Promise<Session> {
  if (session.kind === 'signed-in') await deps.backend.signOut(session.refreshToken);
  const cleared = await deps.client.clearRefreshToken();
  return { kind: 'signed-out', problem: cleared.ok ? null : `The kept sign-in could not be removed: ${describe(cleared.error)}` };
}
