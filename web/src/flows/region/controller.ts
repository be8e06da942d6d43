// The region sheet's controller: the machine's state changes as each input comes, not as the view
// renders, so input the shell held and delivered in one burst acts on what the input before it
// did (a release asking to confirm, then Enter, selects) and the sheet answers once. The answer
// goes to the asking page as "region:selected" (desktop points) or "region:cancelled"; that page
// closes the overlays. "mivor:sheet:put-away" starts the sheet afresh for its next showing.
import type { EventBus } from '../../ipc/events';
import { sendPickerEvent } from '../../ipc/pickers';
import { pageTransport, type Transport } from '../../ipc/transport';
import { createStore } from '../store';
import { advanceRegion, freshRegion, type RegionEvent, type RegionSheet, type RegionState } from './machine';

export type { RegionEvent, RegionSheet, RegionState } from './machine';

export interface RegionPicker {
  getState(): RegionState;
  subscribe(listener: (state: RegionState) => void): () => void;
  // Whether the event changed anything: a press the sheet took is the page's alone.
  send(event: RegionEvent): boolean;
  // Listens for the sheet being put away until `stop`.
  start(): void;
  stop(): void;
}

export function createRegionPicker(
  sheet: RegionSheet,
  bus: Pick<EventBus, 'on'>,
  transport: Transport = pageTransport(),
): RegionPicker {
  const store = createStore(freshRegion);
  let unlisten: (() => void) | null = null;

  function send(event: RegionEvent): boolean {
    const step = advanceRegion(sheet, store.get(), event);
    if (step.answer?.type === 'selected') void sendPickerEvent('region:selected', step.answer.region, transport);
    else if (step.answer?.type === 'cancelled') void sendPickerEvent('region:cancelled', null, transport);
    return store.set(step.state);
  }

  return {
    getState: store.get,
    subscribe: store.subscribe,
    send,
    start() {
      unlisten ??= bus.on('mivor:sheet:put-away', () => send({ type: 'put-away' }));
    },
    stop() {
      unlisten?.();
      unlisten = null;
    },
  };
}
