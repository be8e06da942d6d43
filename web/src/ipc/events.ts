// The event bus over the shell's events: one channel subscription per event name, payloads
// checked against their schema before any handler sees them.
import type { z } from 'zod';
import * as s from './schemas';
import { pageTransport, type Transport, type Unlisten } from './transport';

export const eventSchemas = {
  'mivor:recorder:stop-clicked': s.StopClicked,
  'mivor:audio-native-error': s.AudioNativeError,
  'mivor:processing-progress': s.ProcessingProgress,
  'mivor:deeplink': s.Deeplink,
  'mivor:main-window-visibility': s.MainWindowVisibility,
  'mivor:open-share-in-main': s.OpenShareInMain,
  'mivor:discard-share-from-hud': s.DiscardShareFromHud,
  'mivor:recorder-controls:configure': s.RecorderControlsConfigure,
  'mivor:recorder-controls:shown': s.NoPayload,
  'mivor:recorder-controls:hidden': s.NoPayload,
  'tray:open-settings': s.NoPayload,
  'tray:open-shortcuts': s.NoPayload,
  'tray:sign-out': s.NoPayload,
  'mivor:quit-stop-and-save': s.NoPayload,
  'mivor:upload-progress': s.UploadProgress,
  'transcript-chunk-bg-result': s.TranscriptChunkResult,
  'deep-link://new-url': s.DeepLinkUrls,
} as const;

export type EventName = keyof typeof eventSchemas;
export type EventPayload<E extends EventName> = z.infer<(typeof eventSchemas)[E]>;
type Handler<E extends EventName> = (payload: EventPayload<E>) => void;

export interface EventBus {
  on<E extends EventName>(event: E, handler: Handler<E>): () => void;
}

// `onInvalid` hears of payloads that do not match their schema (they reach no handler).
export function createEventBus(
  transport: Transport = pageTransport(),
  onInvalid: (event: string, problem: string) => void = () => {},
): EventBus {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const subscriptions = new Map<string, Promise<Unlisten | null>>();

  function deliver(event: EventName, payload: unknown) {
    const parsed = eventSchemas[event].safeParse(payload);
    if (!parsed.success) {
      onInvalid(event, parsed.error.issues[0]?.message ?? 'invalid payload');
      return;
    }
    for (const handler of handlers.get(event) ?? []) handler(parsed.data);
  }

  function subscribe(event: EventName) {
    if (subscriptions.has(event)) return;
    const listening = transport.listen(event, (message) => deliver(event, message.payload)).catch((thrown: unknown) => {
      onInvalid(event, `cannot listen: ${thrown instanceof Error ? thrown.message : String(thrown)}`);
      subscriptions.delete(event);
      return null;
    });
    subscriptions.set(event, listening);
  }

  return {
    on(event, handler) {
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      const entry = handler as (payload: unknown) => void;
      set.add(entry);
      subscribe(event);
      return () => {
        set!.delete(entry);
        if (set!.size > 0) return;
        handlers.delete(event);
        const listening = subscriptions.get(event);
        subscriptions.delete(event);
        void listening?.then((unlisten) => unlisten?.().catch(() => {}));
      };
    },
  };
}
