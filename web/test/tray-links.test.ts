// The main page's side of the tray, links and developer keys: what reaches the tray for each change
// of the page's state, what each link and tray event asks of the page, and which keys open the aids.
import { describe, expect, it } from 'vitest';
import { createTraySync, trayCommands, unknownTray, type TrayCommand, type TrayFacts } from '../src/flows/tray/trayState';
import { routeLink } from '../src/flows/links/links';
import {
  connectPageRequests,
  createPageRequests,
  trayEventRequests,
  type PageRequest,
} from '../src/flows/links/requests';
import { developerAid, installDeveloperShortcuts, type KeyPress } from '../src/flows/devtools/shortcuts';
import { sharesOf, shareIdOf, trayFactsOf } from '../src/views/account/shares';
import type { Upload } from '../src/views/account/uploads';
import { events } from '../src/ipc/table';
import { createEventBus } from '../src/ipc/events';
import type { EventMessage, Transport } from '../src/ipc/transport';

const a = { viewerUrl: 'https://web.test/v/a', label: 'a.mp4' };
const b = { viewerUrl: 'https://web.test/v/b', label: 'b.mp4' };
const facts = (signedIn: boolean | null, uploading = false, shares = [a].slice(0, 0)): TrayFacts => ({ signedIn, uploading, shares });
const names = (commands: TrayCommand[]) =>
  commands.map((c) => `${c.command}(${Object.values(c.args).map((v) => JSON.stringify(v)).join(',')})`);

describe('tray commands for a change of the page state', () => {
  it.each<[string, TrayFacts, TrayFacts, string[]]>([
    ['nothing sent while the sign-in is being checked', unknownTray, facts(null), []],
    ['the first known state is sent, signed out', unknownTray, facts(false), ['set_auth_state(false)']],
    [
      'the first known state, signed in with a share, records it',
      unknownTray,
      facts(true, false, [a]),
      ['set_auth_state(true)', `tray_record_mivo("${a.viewerUrl}","a.mp4")`],
    ],
    ['sign-in', facts(false), facts(true), ['set_auth_state(true)', 'tray_set_uploading(false)']],
    // The tray drops its list and upload row by itself on sign-out.
    ['sign-out drops nothing by hand', facts(true, true, [a, b]), facts(false), ['set_auth_state(false)']],
    ['an upload starts', facts(true), facts(true, true), ['tray_set_uploading(true)']],
    ['progress of a running upload sends nothing', facts(true, true, [a]), facts(true, true, [a]), []],
    // Recording the share ends the tray's upload row: nothing else to send.
    ['an upload ends with a share', facts(true, true), facts(true, false, [a]), [`tray_record_mivo("${a.viewerUrl}","a.mp4")`]],
    [
      'a share while another upload still runs puts the upload row back',
      facts(true, true, [a]),
      facts(true, true, [a, b]),
      [`tray_record_mivo("${b.viewerUrl}","b.mp4")`, 'tray_set_uploading(true)'],
    ],
    ['an upload ends without a share', facts(true, true), facts(true, false), ['tray_set_uploading(false)']],
    ['a discarded share is forgotten', facts(true, false, [a, b]), facts(true, false, [b]), [`tray_forget_mivo("${a.viewerUrl}")`]],
  ])('%s', (_what, sent, now, expected) => {
    expect(names(trayCommands(sent, now))).toEqual(expected);
  });

  it('sends changes in order, and the same state twice only once', async () => {
    const sent: string[] = [];
    const sync = createTraySync(async (c) => void sent.push(...names([c])));
    sync.update(facts(null));
    sync.update(facts(true));
    sync.update(facts(true, true));
    sync.update(facts(true, true));
    sync.update(facts(true, false, [a]));
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual([
      'set_auth_state(true)',
      'tray_set_uploading(false)',
      'tray_set_uploading(true)',
      `tray_record_mivo("${a.viewerUrl}","a.mp4")`,
    ]);
  });

  it('a refused command does not stop the ones after it', async () => {
    const sent: string[] = [];
    const sync = createTraySync(async (c) => {
      if (c.command === 'set_auth_state') throw new Error('no channel');
      sent.push(c.command);
    });
    sync.update(facts(true, true));
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual(['tray_set_uploading']);
  });
});

const upload = (path: string, phase: Upload['phase'], shareUrl: string | null = null): Upload => ({
  path,
  tempId: path,
  phase,
  uploaded: 0,
  total: 0,
  shareUrl,
  error: null,
});

describe('the account as the tray sees it', () => {
  const uploads = [
    upload('/r/a.mp4', 'done', a.viewerUrl),
    upload('/r/b.mp4', 'uploading'),
    upload('/r/a.mp4', 'done', a.viewerUrl),
    upload('/r/c.mp4', 'failed'),
    upload('/r/d.mp4', 'done', 'https://web.test/v/d/'),
  ];

  it('lists each finished share once, without the discarded, and says an upload runs', () => {
    const session = { kind: 'signed-in', email: 'e', accessToken: 'x', refreshToken: 'y', problem: null } as const;
    expect(trayFactsOf(session, uploads, new Set(['https://web.test/v/d/']))).toEqual({
      signedIn: true,
      uploading: true,
      shares: [a],
    });
    expect(sharesOf(uploads, new Set()).map((s) => s.shareId)).toEqual(['a', 'd']);
  });

  it.each([
    [{ kind: 'checking' } as const, null],
    [{ kind: 'signed-out', problem: null } as const, false],
    [{ kind: 'offline', problem: 'no network' } as const, true],
  ])('session %j shows signed-in %s', (session, signedIn) => {
    expect(trayFactsOf(session, [], new Set()).signedIn).toBe(signedIn);
  });

  it.each([
    ['https://web.test/v/abc', 'abc'],
    ['https://web.test/v/abc/', 'abc'],
    ['https://web.test/v/abc?t=1#x', 'abc'],
    ['https://web.test/', 'web.test'],
    ['', ''],
  ])('share id of %s is %s', (url, id) => {
    expect(shareIdOf(url)).toBe(id);
  });
});

describe('links', () => {
  const notice = (url: string) => ({ kind: 'notice', text: `This link can’t be opened by this version of Mivor: ${url}` });
  it.each<[string, PageRequest]>([
    ['mivor://settings', { kind: 'open-settings', section: 'settings' }],
    ['mivor://settings/', { kind: 'open-settings', section: 'settings' }],
    ['mivor://Settings', { kind: 'open-settings', section: 'settings' }],
    ['mivor://shortcuts', { kind: 'open-settings', section: 'shortcuts' }],
    ['mivor://settings/shortcuts?from=web', { kind: 'open-settings', section: 'shortcuts' }],
    ['mivor://sign-in', { kind: 'sign-in' }],
    ['mivor://share/abc_1-2', { kind: 'open-share', shareId: 'abc_1-2', action: 'details', previewUrl: null }],
    ['mivor://mivo/abc#top', { kind: 'open-share', shareId: 'abc', action: 'details', previewUrl: null }],
    ['mivor://share/a%2Fb', notice('mivor://share/a%2Fb') as PageRequest],
    ['mivor://share/', notice('mivor://share/') as PageRequest],
    ['mivor://share/a/b', notice('mivor://share/a/b') as PageRequest],
    ['mivor://record/video.capture', notice('mivor://record/video.capture') as PageRequest],
    ['mivor://', notice('mivor://') as PageRequest],
    ['mivor://%E0%A4%A', notice('mivor://%E0%A4%A') as PageRequest],
    ['https://example.test/settings', notice('https://example.test/settings') as PageRequest],
  ])('%s', (url, expected) => {
    expect(routeLink(url)).toEqual(expected);
  });

  it('a long or control-laden link is shown flat and cut short', () => {
    const long = `mivor://x/${'y'.repeat(300)}\n`;
    const shown = routeLink(long);
    expect(shown.kind).toBe('notice');
    const text = (shown as { text: string }).text;
    expect(text).not.toContain('\n');
    expect(text.endsWith('…')).toBe(true);
    expect(text.length).toBeLessThan(300);
  });
});

// A channel whose events the test delivers.
function fakeChannel() {
  const listeners = new Map<string, ((m: EventMessage) => void)[]>();
  const transport: Transport = {
    invoke: async () => null,
    emit: async () => null,
    listen: async (event, handler) => {
      listeners.set(event, [...(listeners.get(event) ?? []), handler]);
      return async () => {};
    },
  };
  const deliver = async (event: string, payload: unknown) => {
    await Promise.resolve();
    for (const handler of listeners.get(event) ?? []) handler({ event, id: 1, payload });
  };
  return { transport, deliver };
}

describe('outside requests to the main page', () => {
  it('every event the tray sends asks something of the page', () => {
    const trayEvents = Object.keys(events).filter((name) => name.startsWith('tray:'));
    expect(Object.keys(trayEventRequests).sort()).toEqual(trayEvents.sort());
  });

  it.each<[string, unknown, PageRequest]>([
    ['tray:open-settings', null, { kind: 'open-settings', section: 'settings' }],
    ['tray:open-shortcuts', null, { kind: 'open-settings', section: 'shortcuts' }],
    ['tray:sign-out', null, { kind: 'sign-out' }],
    ['mivor:deeplink', { url: 'mivor://shortcuts' }, { kind: 'open-settings', section: 'shortcuts' }],
    [
      'mivor:open-share-in-main',
      { action: 'annotate', previewUrl: null, requestId: 'r1', shareId: 's1' },
      { kind: 'open-share', shareId: 's1', action: 'annotate', previewUrl: null },
    ],
    [
      'mivor:discard-share-from-hud',
      { requestId: 'r2', shareId: 's2', viewerUrl: 'https://web.test/v/s2' },
      { kind: 'discard-share', shareId: 's2', viewerUrl: 'https://web.test/v/s2' },
    ],
  ])('%s reaches the page as a request', async (event, payload, expected) => {
    const { transport, deliver } = fakeChannel();
    const requests = createPageRequests();
    const heard: PageRequest[] = [];
    for (const kind of ['open-settings', 'sign-out', 'open-share', 'discard-share', 'notice'] as const)
      requests.on(kind, (r) => heard.push(r));
    connectPageRequests(createEventBus(transport), requests);
    await deliver(event, payload);
    expect(heard).toEqual([expected]);
  });

  it('links the program was started with are routed once, those of other schemes left out', async () => {
    const { transport } = fakeChannel();
    const requests = createPageRequests();
    const heard: PageRequest[] = [];
    requests.on('open-settings', (r) => heard.push(r));
    requests.on('notice', (r) => heard.push(r));
    connectPageRequests(createEventBus(transport), requests, async () => ['mivor://settings', 'https://web.test/x']);
    await new Promise((r) => setTimeout(r, 0));
    expect(heard).toEqual([{ kind: 'open-settings', section: 'settings' }]);
  });

  it('a request before its view listens waits for it; later ones go straight through', () => {
    const requests = createPageRequests();
    requests.send({ kind: 'notice', text: 'first' });
    requests.send({ kind: 'sign-out' });
    const notices: string[] = [];
    const off = requests.on('notice', (r) => notices.push(r.text));
    requests.send({ kind: 'notice', text: 'second' });
    expect(notices).toEqual(['first', 'second']);
    off();
    let signedOut = 0;
    requests.on('sign-out', () => signedOut++);
    expect(signedOut).toBe(1);
  });
});

describe('developer keys', () => {
  const key = (code: string, mods: string): KeyPress => ({
    code,
    ctrlKey: mods.includes('ctrl'),
    metaKey: mods.includes('cmd'),
    shiftKey: mods.includes('shift'),
    altKey: mods.includes('alt'),
  });
  it.each([
    ['KeyD', 'ctrl+shift', 'debugger'],
    ['KeyD', 'cmd+shift', 'debugger'],
    ['KeyD', 'ctrl+cmd+shift', null],
    ['KeyD', 'ctrl+shift+alt', null],
    ['KeyD', 'ctrl', null],
    // No key opens the inspector, whatever WebKit or a browser would bind.
    ['KeyI', 'ctrl+shift', null],
    ['KeyI', 'cmd+alt', null],
    ['KeyI', 'ctrl+alt', null],
    ['KeyI', 'cmd+shift', null],
    ['KeyI', 'ctrl+shift+alt', null],
    ['KeyS', 'ctrl+shift', null],
  ])('%s with %s → %s', (code, mods, aid) => {
    expect(developerAid(key(code, mods))).toBe(aid);
  });

  it('opens the aid once per press, and leaves keys another handler took', async () => {
    const target = new EventTarget() as unknown as Window;
    const opened: string[] = [];
    const warnings: string[] = [];
    const stop = installDeveloperShortcuts(
      target,
      {
        showDebuggerWindow: async () =>
          (opened.push('debugger'), opened.length > 1 ? { ok: false, error: { message: 'show debugger window: gone' } } : { ok: true }),
      },
      (line) => warnings.push(line),
    );
    const press = (init: Partial<KeyboardEvent>, taken = false) => {
      const event = Object.assign(new Event('keydown', { cancelable: true }), { repeat: false, ...init });
      if (taken) event.preventDefault();
      target.dispatchEvent(event);
      return event;
    };
    const first = press({ code: 'KeyD', ctrlKey: true, shiftKey: true, metaKey: false, altKey: false });
    expect(first.defaultPrevented).toBe(true);
    press({ code: 'KeyD', ctrlKey: true, shiftKey: true, metaKey: false, altKey: false, repeat: true });
    press({ code: 'KeyD', ctrlKey: true, shiftKey: true, metaKey: false, altKey: false }, true);
    const inspector = press({ code: 'KeyI', ctrlKey: true, shiftKey: true, metaKey: false, altKey: false });
    expect(inspector.defaultPrevented).toBe(false);
    press({ code: 'KeyD', ctrlKey: false, shiftKey: true, metaKey: true, altKey: false });
    await new Promise((r) => setTimeout(r, 0));
    expect(opened).toEqual(['debugger', 'debugger']);
    expect(warnings).toEqual(['[devtools] debugger: show debugger window: gone']);
    stop();
    press({ code: 'KeyD', ctrlKey: true, shiftKey: true, metaKey: false, altKey: false });
    expect(opened).toHaveLength(2);
  });
});
