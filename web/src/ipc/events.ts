// The event bus over the shell's events: one channel subscription per event name, payloads
// checked against their schema before any handler sees them.
import { events, type EventName, type EventPayload } from './table';
import { pageTransport, type Transport, type Unlisten } from './transport';

export type { EventName, EventPayload } from './table';
type Handler<E extends EventName> = (payload: EventPayload<E>) => void;

export interface EventBus {
  on<E extends EventName>(event: E, handler: Handler<E>): () => void;
  // Settles once every subscription asked for so far is in place (or has failed) in the shell.
  settled(): Promise<void>;
}

// `onInvalid` hears of payloads that do not match their schema (they reach no handler).
export function createEventBus(
  transport: Transport = pageTransport(),
  onInvalid: (event: string, problem: string) => void = () => {},
): EventBus {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const subscriptions = new Map<string, Promise<Unlisten | null>>();

  function deliver(event: EventName, payload: unknown) {
    const parsed = events[event].payload.safeParse(payload);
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
    settled: async () => void (await Promise.all(subscriptions.values())),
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
