// The region sheet's controller: hears the shell's "mivor:region-sheet:opened" (the kept sheet shown
// again, and on which display) and "mivor:sheet:put-away", and the user's input. The machine's
// state changes as each input comes, not as the view renders, so input the shell held and
// delivered in one burst acts on what the input before it did (a release asking to confirm, then
// Enter, selects) and the sheet answers once per showing. The answer goes to the asking page as
// "region:selected" (desktop points) or "region:cancelled"; that page closes the overlays. The
// shell holds the input from the start of each showing until the view has it on the page and the
// shell is told so, once per showing.
import type { EventBus } from '../../ipc/events';
import { sendPickerEvent } from '../../ipc/pickers';
import { pageTransport, type Transport } from '../../ipc/transport';
import { createStore } from '../store';
import { advanceShowing, regionSheet, regionShowingFor, type RegionSheet, type RegionShowing, type ShowingEvent } from './machine';

export type { RegionEvent, RegionSheet, RegionShowing, RegionState, ShowingEvent } from './machine';

export interface RegionPickerDeps {
  bus: Pick<EventBus, 'on'>;
  // Tells the shell the page can act (it holds keys and clicks until then).
  ready: () => void;
  transport?: Transport;
}

export interface RegionPicker {
  getState(): RegionShowing;
  subscribe(listener: (state: RegionShowing) => void): () => void;
  // Whether the event changed anything: a press the sheet took is the page's alone.
  send(event: ShowingEvent): boolean;
  // The view has this showing on the page.
  shown(showing: number): void;
  // Listens for the shell's showings and puttings away until `stop`.
  start(): void;
  stop(): void;
}

export function createRegionPicker(
  sheet: RegionSheet,
  { bus, ready, transport = pageTransport() }: RegionPickerDeps,
): RegionPicker {
  const store = createStore(regionShowingFor(sheet));
  let unlisten: (() => void)[] = [];
  let readyFor = -1;

  function send(event: ShowingEvent): boolean {
    const step = advanceShowing(store.get(), event);
    if (step.answer?.type === 'selected') void sendPickerEvent('region:selected', step.answer.region, transport);
    else if (step.answer?.type === 'cancelled') void sendPickerEvent('region:cancelled', null, transport);
    return store.set(step.state);
  }

  return {
    getState: store.get,
    subscribe: store.subscribe,
    send,
    shown(showing) {
      const state = store.get();
      if (state.showing !== showing || state.sheet === null || readyFor === showing) return;
      readyFor = showing;
      ready();
    },
    start() {
      if (unlisten.length > 0) return;
      unlisten = [
        bus.on('mivor:region-sheet:opened', (told) => send({ type: 'opened', sheet: regionSheet(told) })),
        bus.on('mivor:sheet:put-away', () => send({ type: 'put-away' })),
      ];
    },
    stop() {
      for (const off of unlisten) off();
      unlisten = [];
    },
  };
}
