// The display picker's controller: hears the shell's "mivor:monitor-sheet:opened" (the kept overlay
// shown again, and what for) and "mivor:sheet:put-away", and the user's input. The machine's state
// changes as each input comes, so keys the shell held and delivered in one burst (Enter twice,
// Enter then Escape) answer once; the answer goes to the asking page as "monitor:selected" or
// "monitor:cancelled". After a pick for a region, keys that still reach the picker go to the shell
// as "monitor:key-after-pick", for the region sheet the pick opened. The shell holds the input from the start of each showing until the view has
// it on the page and the shell is told so, once per showing.
import type { EventBus } from '../../ipc/events';
import { sendPickerEvent } from '../../ipc/pickers';
import { pageTransport, type Transport } from '../../ipc/transport';
import { createStore } from '../store';
import { advanceMonitor, monitorFor, type MonitorEvent, type MonitorSheet, type MonitorState } from './machine';

export type { MonitorEvent, MonitorSheet, MonitorState } from './machine';

export interface MonitorPickerDeps {
  bus: Pick<EventBus, 'on'>;
  // Tells the shell the page can act (it holds keys and clicks until then).
  ready: () => void;
  transport?: Transport;
}

export interface MonitorPicker {
  getState(): MonitorState;
  subscribe(listener: (state: MonitorState) => void): () => void;
  send(event: MonitorEvent): void;
  // The view has this showing on the page.
  shown(showing: number): void;
  // Listens for the shell's showings and puttings away until `stop`.
  start(): void;
  stop(): void;
}

export function createMonitorPicker(
  sheet: MonitorSheet,
  { bus, ready, transport = pageTransport() }: MonitorPickerDeps,
): MonitorPicker {
  const store = createStore(monitorFor(sheet));
  let unlisten: (() => void)[] = [];
  let readyFor = -1;

  function send(event: MonitorEvent) {
    const step = advanceMonitor(store.get(), event);
    store.set(step.state);
    if (step.answer?.type === 'selected') void sendPickerEvent('monitor:selected', { id: step.answer.id }, transport);
    else if (step.answer?.type === 'cancelled') void sendPickerEvent('monitor:cancelled', null, transport);
    else if (step.answer?.type === 'handed-on') void sendPickerEvent('monitor:key-after-pick', { key: step.answer.key }, transport);
  }

  return {
    getState: store.get,
    subscribe: store.subscribe,
    send,
    shown(showing) {
      const state = store.get();
      if (state.showing !== showing || state.phase === 'put-away' || readyFor === showing) return;
      readyFor = showing;
      ready();
    },
    start() {
      if (unlisten.length > 0) return;
      unlisten = [
        bus.on('mivor:monitor-sheet:opened', (told) => send({ type: 'opened', sheet: told })),
        bus.on('mivor:sheet:put-away', () => send({ type: 'put-away' })),
      ];
    },
    stop() {
      for (const off of unlisten) off();
      unlisten = [];
    },
  };
}
