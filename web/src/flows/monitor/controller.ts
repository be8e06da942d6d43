// The display picker's controller: the machine's state changes as each input comes, so keys the
// shell held and delivered in one burst (Enter twice, Enter then Escape) answer once; the answer
// goes to the asking page as "monitor:selected" or "monitor:cancelled".
import { sendPickerEvent } from '../../ipc/pickers';
import { pageTransport, type Transport } from '../../ipc/transport';
import { createStore } from '../store';
import { advanceMonitor, monitorFor, type MonitorEvent, type MonitorState } from './machine';

export type { MonitorEvent, MonitorState } from './machine';

export interface MonitorPicker {
  getState(): MonitorState;
  subscribe(listener: (state: MonitorState) => void): () => void;
  send(event: MonitorEvent): void;
}

export function createMonitorPicker(id: number | null, transport: Transport = pageTransport()): MonitorPicker {
  const store = createStore(monitorFor(id));
  return {
    getState: store.get,
    subscribe: store.subscribe,
    send(event) {
      const step = advanceMonitor(store.get(), event);
      store.set(step.state);
      if (step.answer?.type === 'selected') void sendPickerEvent('monitor:selected', { id: step.answer.id }, transport);
      else if (step.answer?.type === 'cancelled') void sendPickerEvent('monitor:cancelled', null, transport);
    },
  };
}
