// Requests to the main page that arrive from outside it — the tray's menu, links opened with the
// program, the post-capture panel's hand-over — turned into one small set of page requests. The
// views that own the affected state (settings, account, shares) take them from the hub.
import type { EventBus } from '../../ipc/events';
import type { EventName, EventPayload } from '../../ipc/table';
import { routeLink } from './links';

export type SettingsSection = 'settings' | 'shortcuts';

export type PageRequest =
  | { kind: 'open-settings'; section: SettingsSection }
  | { kind: 'sign-in' }
  | { kind: 'sign-out' }
  | { kind: 'open-share'; shareId: string; action: string | null; previewUrl: string | null }
  | { kind: 'discard-share'; shareId: string; viewerUrl: string | null }
  // A plain message for the user (a link this version cannot open).
  | { kind: 'notice'; text: string };

export type RequestKind = PageRequest['kind'];
type RequestOf<K extends RequestKind> = Extract<PageRequest, { kind: K }>;

export type TrayEvent = Extract<EventName, `tray:${string}`>;

// Every event the tray sends, and what it asks of the page.
export const trayEventRequests: { [E in TrayEvent]: PageRequest } = {
  'tray:open-settings': { kind: 'open-settings', section: 'settings' },
  'tray:open-shortcuts': { kind: 'open-settings', section: 'shortcuts' },
  'tray:sign-out': { kind: 'sign-out' },
};

export function openShareRequest(p: EventPayload<'mivor:open-share-in-main'>): PageRequest {
  return { kind: 'open-share', shareId: p.shareId, action: p.action ?? null, previewUrl: p.previewUrl ?? null };
}

export function discardShareRequest(p: EventPayload<'mivor:discard-share-from-hud'>): PageRequest {
  return { kind: 'discard-share', shareId: p.shareId, viewerUrl: p.viewerUrl ?? null };
}

export interface PageRequests {
  send(request: PageRequest): void;
  on<K extends RequestKind>(kind: K, handler: (request: RequestOf<K>) => void): () => void;
}

// A request nobody takes yet (the view that owns it has not started) waits for its first taker.
export function createPageRequests(): PageRequests {
  const handlers = new Map<RequestKind, Set<(request: PageRequest) => void>>();
  const waiting: PageRequest[] = [];
  return {
    send(request) {
      const taking = handlers.get(request.kind);
      if (!taking || taking.size === 0) return void waiting.push(request);
      for (const handler of taking) handler(request);
    },
    on(kind, handler) {
      const entry = handler as (request: PageRequest) => void;
      let set = handlers.get(kind);
      if (!set) handlers.set(kind, (set = new Set()));
      set.add(entry);
      for (let i = 0; i < waiting.length; ) {
        const request = waiting[i]!;
        if (request.kind === kind) {
          waiting.splice(i, 1);
          entry(request);
        } else i++;
      }
      return () => void set!.delete(entry);
    },
  };
}

// The main page's outside requests: the tray's events, links, the post-capture panel's hand-over.
// `launchLinks` answers the links the program was started with: they came before any page listened.
export function connectPageRequests(
  bus: EventBus,
  requests: PageRequests,
  launchLinks: () => Promise<string[]> = async () => [],
): () => void {
  const offs = (Object.keys(trayEventRequests) as TrayEvent[]).map((event) =>
    bus.on(event, () => requests.send(trayEventRequests[event])),
  );
  offs.push(
    bus.on('mivor:deeplink', ({ url }) => requests.send(routeLink(url))),
    bus.on('mivor:open-share-in-main', (p) => requests.send(openShareRequest(p))),
    bus.on('mivor:discard-share-from-hud', (p) => requests.send(discardShareRequest(p))),
  );
  let connected = true;
  void launchLinks().then((links) => {
    // Like the native side, only links of the program's own scheme are taken.
    if (connected) for (const url of links) if (url.startsWith('mivor://')) requests.send(routeLink(url));
  });
  return () => {
    connected = false;
    offs.forEach((off) => off());
  };
}
