import { describe, expect, it } from 'vitest';
import { createPickerClient, newRequestId, pickWindow, selectRegion } from '../src/ipc/pickers';
import type { EventMessage, Transport } from '../src/ipc/transport';
import type { MonitorInfo, WindowInfo } from '../src/ipc/schemas';
import { displayId, monitorCaption } from '../src/views/monitor/monitorText';
import { flatten, groupWindows, offeredWindows, step } from '../src/flows/window-picker/pickerList';
import { keptWindow } from '../src/views/main/choice';
import { createMonitorPicker } from '../src/flows/monitor/controller';
import { advanceMonitor, monitorEventOfKey, type MonitorEvent, type MonitorSheet, type MonitorState } from '../src/flows/monitor/machine';
import { createEventBus } from '../src/ipc/events';

const monitor = (id: number, name = ''): MonitorInfo => ({
  id,
  name,
  x: 0,
  y: 0,
  width: 1920,
  height: 1080,
  scale_factor: 1,
  is_primary: id === 1,
});
const win = (id: number, display_id: number, title = `w${id}`): WindowInfo => ({
  id,
  title,
  app_name: 'App',
  width: 800,
  height: 600,
  is_on_screen: true,
  display_id,
});

describe('display picker text', () => {
  it.each([
    [{ index: 1, count: 2, purpose: 'rec' }, '1', 'Display 1 of 2', 'Click to record this display'],
    [{ index: 2, count: 2, purpose: 'region' }, '2', 'Display 2 of 2', 'Click to select a region on this display'],
    [{ index: 3, count: 3, purpose: 'shot' }, '3', 'Display 3 of 3', 'Click to take a screenshot of this display'],
    [{ index: 9, count: 2, purpose: 'Region' }, '2', 'Display 2 of 2', 'Click to take a screenshot of this display'],
    [{ index: Number.NaN, count: 0, purpose: '' }, '1', 'Display 1 of 1', 'Click to take a screenshot of this display'],
  ])('%o', (route, index, position, action) => {
    expect(monitorCaption(route)).toEqual({ index, position, action });
  });

  it('takes only a whole 32-bit display id', () => {
    expect(['0', '69733382', '4294967295', '4294967296', '-1', '1.5', '', 'x1'].map(displayId)).toEqual([
      0, 69733382, 4294967295, null, null, null, null, null,
    ]);
  });
});

const sheet = (id: number | null, purpose = 'rec', index = 1): MonitorSheet => ({ id, index, count: 2, purpose });

function sheetChannel() {
  const emitted: [string, unknown][] = [];
  const listeners = new Map<string, (m: EventMessage) => void>();
  const transport: Transport = {
    invoke: async () => null,
    listen: async (event, handler) => {
      listeners.set(event, handler);
      return async () => void listeners.delete(event);
    },
    emit: async (event, payload) => void emitted.push([event, payload]),
  };
  const fire = (event: string, payload: unknown) => listeners.get(event)?.({ event, id: 1, payload });
  return { transport, emitted, fire, listeners };
}

describe('display picker answers', () => {
  // Keys the shell held come in one burst, before the view renders again: still one answer.
  it.each<[string, number | null, string[], [string, unknown][]]>([
    ['Enter picks the display', 42, ['Enter'], [['monitor:selected', { id: 42 }]]],
    ['Enter twice in a burst picks once', 42, ['Enter', 'Enter'], [['monitor:selected', { id: 42 }]]],
    ['Enter then Escape keeps the pick', 42, ['Enter', 'Escape'], [['monitor:selected', { id: 42 }]]],
    ['Escape then Enter keeps the cancel', 42, ['Escape', 'Enter'], [['monitor:cancelled', null]]],
    ['an overlay without a valid display only cancels', null, ['Enter', 'Escape', 'Enter'], [['monitor:cancelled', null]]],
    ['other keys do nothing', 42, ['a', 'Tab', ' '], []],
  ])('%s', async (_name, id, keys, sent) => {
    const c = sheetChannel();
    const picker = createMonitorPicker(sheet(id), { bus: createEventBus(c.transport), ready: () => {}, transport: c.transport });
    for (const key of keys) {
      const event = monitorEventOfKey(key);
      if (event) picker.send(event);
    }
    await settle();
    expect(c.emitted).toEqual(sent);
    expect(picker.getState().phase).toBe(sent.length ? 'answered' : 'showing');
  });
});

describe('display picker after a pick for a region', () => {
  // The pick opens the region sheet at once, but keys pressed right after it still reach the
  // picker: they are the region sheet's, handed on until the picker's next showing.
  const handed = (key: string): [string, unknown] => ['monitor:key-after-pick', { key }];
  type Step = string | { fire: string; payload: unknown };
  const putAway: Step = { fire: 'mivor:sheet:put-away', payload: null };
  const reopened: Step = { fire: 'mivor:monitor-sheet:opened', payload: { id: 43, index: 2, count: 2, purpose: 'rec' } };
  it.each<[string, string, Step[], [string, unknown][]]>([
    ['every key after Enter goes on', 'region', ['Enter', 'Escape', 'a', 'Enter'],
      [['monitor:selected', { id: 42 }], handed('Escape'), handed('a'), handed('Enter')]],
    ['and after the picker is put away', 'region', ['Enter', putAway, 'Escape'], [['monitor:selected', { id: 42 }], handed('Escape')]],
    ['until the next showing, which answers for itself', 'region', ['Enter', putAway, reopened, 'Escape', 'x'],
      [['monitor:selected', { id: 42 }], ['monitor:cancelled', null]]],
    ['nothing after a cancel', 'region', ['Escape', 'Enter', putAway, 'Escape'], [['monitor:cancelled', null]]],
    ['nothing before the pick', 'region', ['a', 'Tab', 'Enter'], [['monitor:selected', { id: 42 }]]],
    ['nothing after a pick for another purpose', 'rec', ['Enter', 'Escape', putAway, 'Escape'], [['monitor:selected', { id: 42 }]]],
  ])('%s (%s)', async (_name, purpose, steps, sent) => {
    const c = sheetChannel();
    const picker = createMonitorPicker(sheet(42, purpose), { bus: createEventBus(c.transport), ready: () => {}, transport: c.transport });
    picker.start();
    await settle();
    for (const step of steps) {
      if (typeof step === 'string') picker.send({ type: 'key', key: step });
      else c.fire(step.fire, step.payload);
    }
    await settle();
    expect(c.emitted).toEqual(sent);
  });
});

describe('display picker showings', () => {
  // Each cell: the state an event leads to from each state ('-': the same state object). A showing
  // starts from what it is told whatever came before; put away, the overlay takes no input.
  const first = sheet(42, 'rec');
  const next = sheet(43, 'region', 2);
  const from: Record<string, MonitorState> = {
    'put away': { phase: 'put-away', showing: 3 },
    showing: { phase: 'showing', showing: 3, sheet: first },
    answered: { phase: 'answered', showing: 3, sheet: first },
    'picked for a region': { phase: 'answered', showing: 3, sheet: next, handsOn: true },
  };
  const table: [string, MonitorEvent, Record<string, MonitorState | '-'>][] = [
    ['opened starts a showing of what it tells', { type: 'opened', sheet: next }, {
      'put away': { phase: 'showing', showing: 4, sheet: next },
      showing: { phase: 'showing', showing: 4, sheet: next },
      answered: { phase: 'showing', showing: 4, sheet: next },
      'picked for a region': { phase: 'showing', showing: 4, sheet: next },
    }],
    ['put away ends the showing', { type: 'put-away' }, {
      'put away': '-',
      showing: { phase: 'put-away', showing: 4 },
      answered: { phase: 'put-away', showing: 4 },
      'picked for a region': { phase: 'put-away', showing: 4, handsOn: true },
    }],
    ['a pick answers only a showing', { type: 'pick' }, {
      'put away': '-',
      showing: { phase: 'answered', showing: 3, sheet: first },
      answered: '-',
      'picked for a region': '-',
    }],
    ['a cancel answers only a showing', { type: 'cancel' }, {
      'put away': '-',
      showing: { phase: 'answered', showing: 3, sheet: first },
      answered: '-',
      'picked for a region': '-',
    }],
  ];
  describe.each(table)('%s', (_name, event, cells) => {
    it.each(Object.entries(cells))('from %s', (name, to) => {
      const step = advanceMonitor(from[name]!, event);
      if (to === '-') expect(step.state).toBe(from[name]);
      else expect(step.state).toEqual(to);
    });
  });

  it('a kept overlay shown again for another purpose and display answers for that showing only', async () => {
    const c = sheetChannel();
    let readies = 0;
    const picker = createMonitorPicker(first, { bus: createEventBus(c.transport), ready: () => readies++, transport: c.transport });
    const captions: string[] = [];
    picker.subscribe((state) => state.phase === 'showing' && captions.push(monitorCaption(state.sheet).action));
    picker.start();
    await settle();
    // The showing the page was built for: ready once it is on the page, however often it renders.
    picker.shown(0);
    picker.shown(0);
    expect(readies).toBe(1);
    picker.send({ type: 'pick' });
    c.fire('mivor:sheet:put-away', null);
    // Hidden: nothing answers, and the page does not say it can act.
    picker.send({ type: 'pick' });
    picker.shown(picker.getState().showing);
    expect(readies).toBe(1);
    c.fire('mivor:monitor-sheet:opened', { id: 43, index: 2, count: 2, purpose: 'region' });
    const showing = picker.getState().showing;
    // An earlier showing's render says nothing; this one's says ready once.
    picker.shown(0);
    expect(readies).toBe(1);
    picker.shown(showing);
    expect(readies).toBe(2);
    expect(picker.getState()).toEqual({ phase: 'showing', showing, sheet: next });
    picker.send({ type: 'pick' });
    picker.send({ type: 'cancel' });
    // A payload of the wrong shape is no showing.
    c.fire('mivor:monitor-sheet:opened', { id: -1, index: 1, count: 2, purpose: 'rec' });
    expect(picker.getState().phase).toBe('answered');
    picker.stop();
    c.fire('mivor:monitor-sheet:opened', { id: 42, index: 1, count: 2, purpose: 'rec' });
    await settle();
    expect(c.emitted).toEqual([
      ['monitor:selected', { id: 42 }],
      ['monitor:selected', { id: 43 }],
    ]);
    expect(captions).toEqual(['Click to select a region on this display']);
    expect(picker.getState().phase).toBe('answered');
    expect(c.listeners.size).toBe(0);
  });
});

describe('window picker list', () => {
  it('groups windows under their displays in display order, the unplaced last, our own left out', () => {
    const groups = groupWindows(
      [win(1, 2), win(2, 1), win(3, 0), win(4, 1, 'Pick a window'), { ...win(5, 1), width: 0 }],
      [monitor(1, 'left'), monitor(2)],
    );
    expect(groups.map((g) => [g.heading, g.windows.map((w) => w.id)])).toEqual([
      ['Display 1 · left', [2]],
      ['Display 2', [1]],
      ['Other windows', [3]],
    ]);
  });

  it('offers neither Mivor’s own windows nor windows off screen', () => {
    const listed = [
      win(1, 1),
      { ...win(2, 1, 'Mivor Recorder'), app_name: 'Mivor' },
      { ...win(3, 1, 'Camera overlay') },
      { ...win(4, 1, 'Some page'), app_name: 'mivor' },
      { ...win(5, 1), is_on_screen: false },
      win(6, 1, 'Notes about Mivor'),
    ];
    expect(offeredWindows(listed).map((w) => w.id)).toEqual([1, 6]);
  });

  it.each<[string, number | null, number[], { windowId: number | null; cleared: boolean }]>([
    ['a chosen window still listed stays', 2, [1, 2], { windowId: 2, cleared: false }],
    ['a chosen window gone is cleared', 9, [1, 2], { windowId: null, cleared: true }],
    ['nothing chosen stays so', null, [], { windowId: null, cleared: false }],
  ])('after a refresh: %s', (_name, chosen, listed, kept) => {
    expect(keptWindow(chosen, listed.map((id) => win(id, 1)))).toEqual(kept);
  });

  it('needs no headings with one display', () => {
    expect(groupWindows([win(1, 1), win(2, 1)], [monitor(1)]).map((g) => g.heading)).toEqual([null]);
  });

  it('steps through the windows with the arrow keys, stopping at the ends', () => {
    const order = flatten(groupWindows([win(1, 1), win(2, 1), win(3, 1)], [monitor(1)]));
    expect(step(order, null, 1)).toBe(1);
    expect(step(order, null, -1)).toBe(3);
    expect(step(order, 1, 1)).toBe(2);
    expect(step(order, 3, 1)).toBe(3);
    expect(step(order, 1, -1)).toBe(1);
    expect(step([], null, 1)).toBeNull();
  });
});

// A channel that records commands and lets the test fire events.
function channel(answers: Record<string, unknown> = {}) {
  const invoked: [string, unknown][] = [];
  const listeners = new Map<string, (m: EventMessage) => void>();
  const transport: Transport = {
    invoke: async (command, args) => {
      invoked.push([command, args]);
      const answer = answers[command];
      if (typeof answer === 'string') throw answer;
      return null;
    },
    listen: async (event, handler) => {
      listeners.set(event, handler);
      return async () => void listeners.delete(event);
    },
    emit: async () => null,
  };
  const fire = (event: string, payload: unknown) => listeners.get(event)?.({ event, id: 1, payload });
  return { transport, invoked, fire, listeners };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe('asking for a window', () => {
  it('makes request ids the native side accepts', () => {
    for (let i = 0; i < 50; i++) expect(newRequestId()).toMatch(/^[A-Za-z0-9_-]{1,64}$/);
    expect(newRequestId(() => 0)).not.toBe(newRequestId(() => 0.5));
  });

  it('answers the window picked for its own request only, then closes the picker', async () => {
    const c = channel();
    const answer = pickWindow(createPickerClient(c.transport), 'meeting', c.transport);
    await settle();
    const [command, args] = c.invoked[0] ?? [];
    expect(command).toBe('show_window_picker');
    const { requestId, purpose } = args as { requestId: string; purpose: string };
    expect(purpose).toBe('meeting');
    c.fire('mivor:window-picker-picked', { requestId: 'someone-else', window: win(9, 1) });
    c.fire('mivor:window-picker-picked', { requestId, window: { id: 'not a window' } });
    c.fire('mivor:window-picker-picked', { requestId, window: win(7, 1) });
    expect(await answer).toEqual({ ok: true, value: win(7, 1) });
    await settle();
    expect(c.invoked.map(([name]) => name)).toEqual(['show_window_picker', 'close_window_picker']);
    expect(c.listeners.size).toBe(0);
  });

  it('answers null on a cancel and the error text when the picker cannot open', async () => {
    const c = channel();
    const cancelled = pickWindow(createPickerClient(c.transport), 'capture', c.transport);
    await settle();
    const { requestId } = c.invoked[0]?.[1] as { requestId: string };
    c.fire('mivor:window-picker-cancelled', { requestId });
    expect(await cancelled).toEqual({ ok: true, value: null });

    const broken = channel({ show_window_picker: 'build window picker: no display' });
    const failed = await pickWindow(createPickerClient(broken.transport), 'capture', broken.transport);
    expect(failed).toEqual({ ok: false, message: 'build window picker: no display' });
  });
});

describe('asking for a region', () => {
  it('asks for the display first when there are several, then for the region on it', async () => {
    const c = channel();
    const answer = selectRegion(createPickerClient(c.transport), 2, true, c.transport);
    await settle();
    expect(c.invoked).toEqual([['begin_monitor_selection', { purpose: 'region', confirmBeforeSelect: true }]]);
    c.fire('monitor:selected', { id: 42 });
    await settle();
    await settle();
    expect(c.invoked.slice(1)).toEqual([
      ['close_monitor_selection', undefined],
      ['begin_region_selection', { displayId: 42, confirmBeforeSelect: true }],
    ]);
    c.fire('region:selected', { x: -1430, y: 10, w: 300, h: 200 });
    expect(await answer).toEqual({ ok: true, value: { x: -1430, y: 10, w: 300, h: 200 } });
    expect(c.invoked.at(-1)).toEqual(['close_region_selection', undefined]);
  });

  it('takes the answer of a region sheet the display pick opened before the page asked for it', async () => {
    const c = channel();
    const answer = selectRegion(createPickerClient(c.transport), 2, false, c.transport);
    await settle();
    c.fire('monitor:selected', { id: 7 });
    c.fire('region:cancelled', null);
    expect(await answer).toEqual({ ok: true, value: null });
    expect(c.invoked.at(-1)).toEqual(['close_region_selection', undefined]);
  });

  it('goes straight to the region with one display, and a cancel at either step answers null', async () => {
    const one = channel();
    const direct = selectRegion(createPickerClient(one.transport), 1, false, one.transport);
    await settle();
    expect(one.invoked).toEqual([['begin_region_selection', { confirmBeforeSelect: false }]]);
    one.fire('region:cancelled', null);
    expect(await direct).toEqual({ ok: true, value: null });

    const two = channel();
    const display = selectRegion(createPickerClient(two.transport), 3, false, two.transport);
    await settle();
    two.fire('monitor:cancelled', null);
    expect(await display).toEqual({ ok: true, value: null });
    expect(two.invoked.map(([name]) => name)).toEqual(['begin_monitor_selection', 'close_monitor_selection']);
  });
});
