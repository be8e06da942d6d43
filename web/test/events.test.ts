import { describe, expect, it } from 'vitest';
import { createEventBus } from '../src/ipc/events';
import type { EventMessage, Transport } from '../src/ipc/transport';

// A channel whose events the test fires by hand.
function eventChannel() {
  const listeners = new Map<string, (m: EventMessage) => void>();
  const listens: string[] = [];
  const unlistens: string[] = [];
  const transport: Transport = {
    invoke: async () => null,
    listen: async (event, handler) => {
      listens.push(event);
      listeners.set(event, handler);
      return async () => {
        unlistens.push(event);
        listeners.delete(event);
      };
    },
    emit: async () => null,
  };
  const fire = (event: string, payload: unknown) => listeners.get(event)?.({ event, id: 1, payload });
  return { transport, fire, listens, unlistens };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe('event bus', () => {
  it('hands checked payloads to every handler over one subscription', async () => {
    const channel = eventChannel();
    const bus = createEventBus(channel.transport);
    const a: unknown[] = [];
    const b: unknown[] = [];
    bus.on('mivor:processing-progress', (p) => a.push(p));
    bus.on('mivor:processing-progress', (p) => b.push(p.phase));
    await settle();
    channel.fire('mivor:processing-progress', { phase: 'compressing', progress: 0.25, input_size: 104857600 });
    expect(channel.listens).toEqual(['mivor:processing-progress']);
    expect(a).toEqual([{ phase: 'compressing', progress: 0.25, input_size: 104857600 }]);
    expect(b).toEqual(['compressing']);
  });

  it('keeps payloads of the wrong shape from handlers and says so', async () => {
    const channel = eventChannel();
    const problems: string[] = [];
    const bus = createEventBus(channel.transport, (event) => problems.push(event));
    const seen: unknown[] = [];
    bus.on('mivor:main-window-visibility', (p) => seen.push(p));
    await settle();
    channel.fire('mivor:main-window-visibility', { visible: 'yes' });
    channel.fire('mivor:main-window-visibility', { visible: false });
    expect(seen).toEqual([{ visible: false }]);
    expect(problems).toEqual(['mivor:main-window-visibility']);
  });

  it('stops listening on the channel when the last handler leaves', async () => {
    const channel = eventChannel();
    const bus = createEventBus(channel.transport);
    const off1 = bus.on('mivor:recorder:stop-clicked', () => {});
    const off2 = bus.on('mivor:recorder:stop-clicked', () => {});
    await settle();
    off1();
    await settle();
    expect(channel.unlistens).toEqual([]);
    off2();
    await settle();
    expect(channel.unlistens).toEqual(['mivor:recorder:stop-clicked']);
  });

  it('reports a channel that cannot listen instead of throwing', async () => {
    const problems: string[] = [];
    const bus = createEventBus(
      { invoke: async () => null, emit: async () => null, listen: () => Promise.reject(new Error('no channel')) },
      (event, problem) => problems.push(`${event}: ${problem}`),
    );
    bus.on('mivor:deeplink', () => {});
    await settle();
    expect(problems).toEqual(['mivor:deeplink: cannot listen: no channel']);
  });
});
