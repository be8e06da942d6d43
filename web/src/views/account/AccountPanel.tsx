// The account part of the main view: sign-in kept across restarts, shared recordings downloaded
// into Downloads, and this run's recordings uploaded with progress and cancel.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { ReadableText } from '../main/PageNotice';
import { createAccountClient, type BackendHosts } from '../../ipc/account';
import { describe } from '../../ipc/result';
import { useServices } from '../context';
import { fileName, formatBytes } from '../../format';
import { createBackend } from './backend';
import { restoreSession, signIn, signOut, type Session } from './session';
import { downloadProblem, downloadRequest, type Download } from './downloads';
import { fraction, isRunning, newUpload, runUpload, withProgress, type Upload } from './uploads';
import { sharesOf, shareIdOf, trayFactsOf } from './shares';
import { accountExport } from './accountExport';
import { createTraySync, sendTo } from '../../flows/tray/trayState';
import { isLocalShare } from '../../flows/recording/outcome';
import './account.css';

function SignIn({ session, busy, onSignIn, onSignOut }: {
  session: Session;
  busy: boolean;
  onSignIn: (email: string, password: string) => void;
  onSignOut: () => void;
}) {
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  if (session.kind === 'checking') return <p class="empty">Checking your sign-in…</p>;
  if (session.kind === 'signed-in' || session.kind === 'offline')
    return (
      <div class="field-row account-row">
        <span class="account-who">
          {session.kind === 'signed-in' ? `Signed in as ${session.email}` : 'Signed in (offline)'}
        </span>
        <span class="spacer" />
        <button disabled={busy} onClick={onSignOut}>Sign out</button>
        {session.problem && <p class="account-problem"><ReadableText raw={session.problem} /></p>}
      </div>
    );
  return (
    <form
      class="field-row account-row"
      onSubmit={(e) => {
        e.preventDefault();
        onSignIn(email, password);
        setPassword('');
      }}
    >
      <label class="field">
        Email
        <input name="email" type="email" autocomplete="username" value={email} onInput={(e) => setEmail(e.currentTarget.value)} />
      </label>
      <label class="field">
        Password
        <input name="password" type="password" autocomplete="current-password" value={password} onInput={(e) => setPassword(e.currentTarget.value)} />
      </label>
      <button class="primary" type="submit" disabled={busy}>Sign in</button>
      {session.problem && <p class="account-problem"><ReadableText raw={session.problem} /></p>}
    </form>
  );
}

function Downloads({ items, onDownload, web }: { items: Download[]; onDownload: (link: string) => void; web: string | null }) {
  const [link, setLink] = useState('');
  return (
    <div class="account-block">
      <form
        class="field-row"
        onSubmit={(e) => {
          e.preventDefault();
          onDownload(link);
        }}
      >
        <label class="field account-grow">
          Share link
          <input name="share-link" value={link} placeholder={web ? `${web}/v/…` : ''} onInput={(e) => setLink(e.currentTarget.value)} />
        </label>
        <button type="submit" disabled={!web}>Download</button>
      </form>
      <ul class="account-list">
        {items.map((d) => (
          <li key={d.id} class={`download download-${d.state}`}>
            <span class="name">{d.filename}</span>
            {d.state === 'running' && <progress aria-label={`Downloading ${d.filename}`} />}
            {d.state === 'saved' && <span class="account-ok">Saved to {d.path}</span>}
            {d.state === 'failed' && <ReadableText class="account-problem" raw={d.error} />}
          </li>
        ))}
      </ul>
    </div>
  );
}

function Uploads({ recordings, uploads, signedIn, discarded, focusedShare, onUpload, onCancel }: {
  recordings: string[];
  uploads: Upload[];
  signedIn: boolean;
  discarded: ReadonlySet<string>;
  focusedShare: string | null;
  onUpload: (path: string) => void;
  onCancel: (upload: Upload) => void;
}) {
  if (recordings.length === 0) return <p class="empty">Recordings of this session can be uploaded here.</p>;
  const latest = (path: string) => [...uploads].reverse().find((u) => u.path === path);
  return (
    <ul class="account-list">
      {recordings.map((path) => {
        const u = latest(path);
        const running = u !== undefined && isRunning(u);
        const shareId = u?.shareUrl ? shareIdOf(u.shareUrl) : null;
        const focused = shareId !== null && shareId === focusedShare;
        return (
          <li
            key={path}
            class={`upload upload-${u?.phase ?? 'none'}${focused ? ' upload-focused' : ''}`}
            data-share-id={shareId ?? undefined}
          >
            <span class="name">{fileName(path)}</span>
            {u && running && (
              <>
                <progress max={1} value={fraction(u)} aria-label={`Uploading ${fileName(path)}`} />
                <span class="meta">
                  {u.phase === 'cancelling' ? 'Cancelling…' : `${formatBytes(u.uploaded)} of ${formatBytes(u.total)}`}
                </span>
                <button disabled={u.phase === 'cancelling'} onClick={() => onCancel(u)}>Cancel upload</button>
              </>
            )}
            {u?.phase === 'done' &&
              (u.shareUrl && discarded.has(u.shareUrl) ? (
                <span class="meta">Share discarded.</span>
              ) : (
                <span class="account-ok">Uploaded: {u.shareUrl}</span>
              ))}
            {u?.phase === 'cancelled' && <span class="meta">Upload cancelled.</span>}
            {u?.phase === 'failed' && <ReadableText class="account-problem" raw={u.error ?? ''} />}
            {!running && (
              <button disabled={!signedIn} title={signedIn ? '' : 'Sign in to upload'} onClick={() => onUpload(path)}>
                {u ? 'Upload again' : 'Upload'}
              </button>
            )}
          </li>
        );
      })}
    </ul>
  );
}

export function AccountPanel({ recordings, onUploader }: {
  recordings: string[];
  // Hands the page a way to upload other files (screenshots) while signed in, null otherwise.
  onUploader?: (send: ((path: string) => Promise<{ shareUrl: string } | { error: string }>) | null) => void;
}) {
  const { bus, requests } = useServices();
  const client = useMemo(() => createAccountClient(), []);
  const [hosts, setHosts] = useState<BackendHosts | null>(null);
  const [session, setSession] = useState<Session>({ kind: 'checking' });
  const [busy, setBusy] = useState(false);
  const [downloads, setDownloads] = useState<Download[]>([]);
  const [uploads, setUploads] = useState<Upload[]>([]);
  const cancels = useRef(new Set<string>());
  const nextId = useRef(1);
  const backend = useMemo(() => (hosts ? createBackend(client, hosts.backend) : null), [client, hosts]);
  const [discarded, setDiscarded] = useState<ReadonlySet<string>>(new Set());
  const [focusedShare, setFocusedShare] = useState<string | null>(null);
  const tray = useMemo(() => createTraySync(sendTo(client)), [client]);
  const root = useRef<HTMLElement>(null);

  // The tray follows the sign-in, the uploads and the shares.
  useEffect(() => tray.update(trayFactsOf(session, uploads, discarded)), [tray, session, uploads, discarded]);

  useEffect(() => {
    void (async () => {
      const found = await client.backendHosts();
      if (!found.ok) return setSession({ kind: 'signed-out', problem: describe(found.error) });
      setHosts(found.value);
      setSession(await restoreSession({ client, backend: createBackend(client, found.value.backend) }));
      // The sign-in lives in the keychain now; a file an old version left is removed.
      const cleaned = await client.cleanupLegacyDeviceToken();
      if (!cleaned.ok) console.warn(`[account] ${describe(cleaned.error)}`);
    })();
    return bus.on('mivor:upload-progress', (p) => setUploads((list) => list.map((u) => withProgress(u, p))));
  }, [client, bus]);

  const step = async (work: () => Promise<Session>) => {
    setBusy(true);
    try {
      setSession(await work());
    } finally {
      setBusy(false);
    }
  };

  const download = async (link: string) => {
    if (!hosts) return;
    const request = downloadRequest(link, hosts.web);
    const id = nextId.current++;
    if (typeof request === 'string') return setDownloads((l) => [{ id, filename: link.trim() || 'link', state: 'failed', error: request }, ...l]);
    setDownloads((l) => [{ id, filename: request.filename, state: 'running' }, ...l]);
    const saved = await client.saveMivoDownload(request);
    setDownloads((l) =>
      l.map((d): Download =>
        d.id !== id
          ? d
          : saved.ok
            ? { id, filename: request.filename, state: 'saved', path: saved.value }
            : { id, filename: request.filename, state: 'failed', error: downloadProblem(describe(saved.error)) },
      ),
    );
  };

  // Answers the upload as it ended.
  const upload = async (path: string): Promise<Upload | null> => {
    if (!backend || session.kind !== 'signed-in') return null;
    let last = newUpload(path, `upload-${Date.now().toString(36)}-${nextId.current++}`);
    const started = last;
    setUploads((l) => [...l, started]);
    await runUpload(
      {
        client,
        backend,
        accessToken: session.accessToken,
        cancelled: () => cancels.current.has(started.tempId),
        onChange: (change) => {
          last = change(last);
          setUploads((l) => l.map((u) => (u.tempId === started.tempId ? change(u) : u)));
        },
      },
      started,
    );
    return last;
  };
  const uploadRef = useRef(upload);
  uploadRef.current = upload;
  const signedIn = session.kind === 'signed-in' && backend !== null;
  useEffect(() => {
    onUploader?.(
      signedIn
        ? async (path) => {
            const u = await uploadRef.current(path);
            if (u?.phase === 'done' && u.shareUrl) return { shareUrl: u.shareUrl };
            return { error: u?.error ?? (u?.phase === 'cancelled' ? 'Upload cancelled.' : 'Not signed in.') };
          }
        : null,
    );
  }, [signedIn]);

  const cancel = async (u: Upload) => {
    cancels.current.add(u.tempId);
    setUploads((l) => l.map((x) => (x.tempId === u.tempId && isRunning(x) ? { ...x, phase: 'cancelling' } : x)));
    await client.cancelUpload(u.tempId);
  };

  const deps = backend ? { client, backend } : null;

  const [exported, setExported] = useState<{ path: string } | { problem: string } | null>(null);
  const exportAccount = async () => {
    const { json, filename } = accountExport(session, sharesOf(uploads, discarded), downloads, new Date());
    const saved = await client.saveAccountExport({ json, filename });
    setExported(saved.ok ? { path: saved.value } : { problem: describe(saved.error) });
  };

  // Requests from outside the page: the tray's "Sign Out", links, the post-capture panel.
  const outside = useRef({
    signOut: () => {},
    openShare: (_shareId: string, _action: string | null) => {},
    discardShare: (_shareId: string, _viewerUrl: string | null) => {},
  });
  outside.current = {
    signOut: () => {
      if (deps && (session.kind === 'signed-in' || session.kind === 'offline')) void step(() => signOut(deps, session));
    },
    openShare: (shareId, action) => {
      // A capture kept on this machine is the library's to show (views/main/MainView).
      if (isLocalShare(shareId)) return;
      const share = sharesOf(uploads, discarded).find((m) => m.shareId === shareId);
      if (!share) return requests.send({ kind: 'notice', text: 'That shared recording is not among the uploads of this session.' });
      setFocusedShare(shareId);
      if (action === 'annotate')
        requests.send({ kind: 'notice', text: 'Annotating is not available in this version; the shared recording is shown in the list.' });
    },
    discardShare: (shareId, viewerUrl) => {
      const share = sharesOf(uploads, discarded).find((m) => m.shareId === shareId || m.viewerUrl === viewerUrl);
      if (share) return setDiscarded((set) => new Set(set).add(share.viewerUrl));
      // Not one of this page's: the tray may still list it from an earlier page.
      if (viewerUrl) void client.trayForgetMivo(viewerUrl);
    },
  };
  useEffect(() => {
    const offs = [
      requests.on('sign-out', () => outside.current.signOut()),
      requests.on('sign-in', () => root.current?.querySelector<HTMLInputElement>('input[name=email]')?.focus()),
      requests.on('open-share', ({ shareId, action }) => outside.current.openShare(shareId, action)),
      requests.on('discard-share', ({ shareId, viewerUrl }) => outside.current.discardShare(shareId, viewerUrl)),
    ];
    return () => offs.forEach((off) => off());
  }, [requests]);
  useEffect(() => {
    if (focusedShare) root.current?.querySelector(`[data-share-id="${CSS.escape(focusedShare)}"]`)?.scrollIntoView({ block: 'center' });
  }, [focusedShare]);

  return (
    <section class="panel account-panel" aria-label="Account" ref={root}>
      <h2>Account</h2>
      <SignIn
        session={session}
        busy={busy || !deps}
        onSignIn={(email, password) => deps && void step(() => signIn(deps, email, password))}
        onSignOut={() => deps && void step(() => signOut(deps, session))}
      />
      {(session.kind === 'signed-in' || session.kind === 'offline') && (
        <div class="field-row account-row">
          <button disabled={busy} onClick={() => void exportAccount()}>
            Export account data
          </button>
          {exported && 'path' in exported && <span class="account-ok">Saved as {exported.path}</span>}
          {exported && 'problem' in exported && <ReadableText class="account-problem" raw={exported.problem} />}
        </div>
      )}
      <h3>Download a shared recording</h3>
      <Downloads items={downloads} onDownload={(link) => void download(link)} web={hosts?.web ?? null} />
      <h3>Upload</h3>
      <Uploads
        recordings={recordings}
        uploads={uploads}
        signedIn={session.kind === 'signed-in'}
        discarded={discarded}
        focusedShare={focusedShare}
        onUpload={(path) => void upload(path)}
        onCancel={(u) => void cancel(u)}
      />
    </section>
  );
}
