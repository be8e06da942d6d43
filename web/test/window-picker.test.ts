import { describe, expect, it } from 'vitest';
import { createClient } from '../src/ipc/client';
import { createEventBus } from '../src/ipc/events';
import type { MonitorInfo, WindowInfo } from '../src/ipc/schemas';
import type { EventMessage, Transport } from '../src/ipc/transport';
import { createWindowPicker } from '../src/flows/window-picker/controller';
import {
  advance,
  eventOfKey,
  type PickerCommand,
  type PickerEvent,
  type PickerRequest,
  type PickerState,
} from '../src/flows/window-picker/machine';
import { groupWindows, flatten } from '../src/flows/window-picker/pickerList';

const monitor = (id: number): MonitorInfo => ({ id, name: '', x: 0, y: 0, width: 1280, height: 720, scale_factor: 1, is_primary: id === 1 });
const win = (id: number): WindowInfo => ({ id, title: `w${id}`, app_name: 'App', width: 640, height: 480, is_on_screen: true, display_id: 1 });
const windows = [win(1), win(2), win(3)];
const first: PickerRequest = { requestId: 'req-a', purpose: 'capture' };
const second: PickerRequest = { requestId: 'req-b', purpose: 'meeting' };

// --- the machine --------------------------------------------------------------------------------

const groups = groupWindows(windows, [monitor(1)]);
const listing = { groups, order: flatten(groups), problem: '', thumbnails: new Map<number, string>() };
const choosing: PickerState = { phase: 'choosing', request: first, showing: 4, listing, chosen: 2, readySaid: true };
const states: Record<PickerState['phase'], PickerState> = {
  'put-away': { phase: 'put-away', request: first, showing: 4 },
  listing: { phase: 'listing', request: first, showing: 4 },
  choosing,
  answered: { phase: 'answered', request: first, showing: 4, listing, chosen: 2, readySaid: true },
};
type Phase = PickerState['phase'];
const listed = (showing: number, problem = ''): PickerEvent => ({ type: 'listed', showing, windows, monitors: [monitor(1)], problem });

// Runs events from a state: the state reached and every command asked for on the way.
function run(from: PickerState, events: PickerEvent[]) {
  const commands: PickerCommand[] = [];
  const state = events.reduce((s, e) => {
    const step = advance(s, e);
    commands.push(...step.commands);
    return step.state;
  }, from);
  return { state, commands };
}
const answers = (commands: PickerCommand[]) => commands.filter((c) => c.type === 'answer');

// Each row: an event and, from each phase, the phase it leads to with the commands it asks for
// ('-' = ignored: the same state object and nothing run).
type Cell = '-' | [Phase, PickerCommand['type'][]];
const table: [string, PickerEvent, Record<Phase, Cell>][] = [
  ['opened', { type: 'opened', request: second }, {
    'put-away': ['listing', ['drop-thumbnails', 'list']],
    listing: ['listing', ['drop-thumbnails', 'list']],
    choosing: ['listing', ['drop-thumbnails', 'list']],
    answered: ['listing', ['drop-thumbnails', 'list']],
  }],
  ['put away', { type: 'put-away' }, {
    'put-away': '-',
    listing: ['put-away', ['drop-thumbnails']],
    choosing: ['put-away', ['drop-thumbnails']],
    answered: ['put-away', ['drop-thumbnails']],
  }],
  ['listed for this showing', listed(4), { 'put-away': '-', listing: ['choosing', ['load-thumbnails']], choosing: '-', answered: '-' }],
  ['listed for an earlier showing', listed(3), { 'put-away': '-', listing: '-', choosing: '-', answered: '-' }],
  ['shown', { type: 'shown', showing: 4 }, { 'put-away': '-', listing: '-', choosing: '-', answered: '-' }],
  ['arrow', { type: 'move', delta: 1 }, { 'put-away': '-', listing: '-', choosing: ['choosing', []], answered: '-' }],
  ['pointer over a row', { type: 'hover', windowId: 3 }, { 'put-away': '-', listing: '-', choosing: ['choosing', []], answered: '-' }],
  ['Enter', { type: 'enter' }, { 'put-away': '-', listing: '-', choosing: ['answered', ['answer']], answered: '-' }],
  ['click on a row', { type: 'pick', windowId: 1 }, { 'put-away': '-', listing: '-', choosing: ['answered', ['answer']], answered: '-' }],
  ['click on a row no longer listed', { type: 'pick', windowId: 9 }, { 'put-away': '-', listing: '-', choosing: '-', answered: '-' }],
  ['cancel', { type: 'cancel' }, { 'put-away': '-', listing: ['answered', ['answer']], choosing: ['answered', ['answer']], answered: '-' }],
];

describe('window picker state machine', () => {
  const rows = table.flatMap(([name, event, next]) => (Object.keys(states) as Phase[]).map((from) => [name, from, event, next[from]] as const));
  it.each(rows)('%s in %s', (_name, from, event, expected) => {
    const { state, commands } = advance(states[from], event);
    if (expected === '-') {
      expect(state).toBe(states[from]);
      expect(commands).toEqual([]);
    } else {
      expect([state.phase, commands.map((c) => c.type)]).toEqual(expected);
    }
  });

  it.each<[string, PickerEvent[], number | null]>([
    // Keys held by the shell come in one burst before the view renders: Enter picks what Up chose.
    ['Up then Enter, nothing chosen yet', [{ type: 'move', delta: -1 }, { type: 'enter' }], 3],
    ['Down, Down, Up, Enter', [{ type: 'move', delta: 1 }, { type: 'move', delta: 1 }, { type: 'move', delta: -1 }, { type: 'enter' }], 1],
    ['past the last row stays on it', [{ type: 'move', delta: 1 }, { type: 'move', delta: 1 }, { type: 'move', delta: 1 }, { type: 'move', delta: 1 }, { type: 'enter' }], 3],
    ['the pointer then Enter', [{ type: 'hover', windowId: 2 }, { type: 'enter' }], 2],
    ['Enter with nothing chosen picks nothing', [{ type: 'enter' }], null],
  ])('keys in a burst: %s', (_name, events, picked) => {
    const { commands } = run({ ...choosing, chosen: null }, events);
    expect(answers(commands)).toEqual(picked === null ? [] : [{ type: 'answer', requestId: 'req-a', window: win(picked) }]);
  });

  it('answers once per showing: a second pick, Enter or cancel is ignored', () => {
    const { state, commands } = run(states.choosing, [
      { type: 'pick', windowId: 1 },
      { type: 'pick', windowId: 3 },
      { type: 'enter' },
      { type: 'cancel' },
      { type: 'move', delta: 1 },
    ]);
    expect(answers(commands)).toEqual([{ type: 'answer', requestId: 'req-a', window: win(1) }]);
    expect(state).toMatchObject({ phase: 'answered', chosen: 2 });
  });

  it('opened after being put away lists anew for the new request with nothing chosen', () => {
    const { state, commands } = run(states.choosing, [{ type: 'put-away' }, { type: 'opened', request: second }, listed(6)]);
    expect(state).toMatchObject({ phase: 'choosing', request: second, showing: 6, chosen: null, readySaid: false });
    expect(commands.filter((c) => c.type === 'list')).toEqual([{ type: 'list', showing: 6 }]);
    // Enter before any arrow picks nothing; a cancel answers the new request.
    expect(answers(run(state, [{ type: 'enter' }, { type: 'cancel' }]).commands)).toEqual([
      { type: 'answer', requestId: 'req-b', window: null },
    ]);
  });

  it('drops what an earlier showing listed or captured', () => {
    const { state, commands } = run(states.listing, [{ type: 'put-away' }, listed(4), { type: 'opened', request: second }, listed(4)]);
    expect(state).toMatchObject({ phase: 'listing', showing: 6 });
    expect(commands.map((c) => c.type)).toEqual(['drop-thumbnails', 'drop-thumbnails', 'list']);
    const shot = run(states.choosing, [{ type: 'thumbnail', showing: 3, windowId: 1, url: 'blob:old' }]);
    expect(shot.state).toBe(states.choosing);
  });

  it('shows a listing failure as a problem and still says the page can act', () => {
    const failed: PickerEvent = { type: 'listed', showing: 4, windows: [], monitors: [], problem: 'list_windows: the program did not answer' };
    const { state, commands } = run(states.listing, [failed, { type: 'shown', showing: 4 }]);
    expect(state).toMatchObject({ phase: 'choosing', listing: { order: [], problem: 'list_windows: the program did not answer' } });
    expect(commands.map((c) => c.type)).toEqual(['load-thumbnails', 'say-ready']);
  });

  it('says the page can act once per showing, only after its listing was on the page', () => {
    const listedOnly = run(states.listing, [{ type: 'shown', showing: 4 }, listed(4)]);
    expect(listedOnly.commands.map((c) => c.type)).toEqual(['load-thumbnails']);
    const shown = run(listedOnly.state, [{ type: 'shown', showing: 3 }, { type: 'shown', showing: 4 }, { type: 'shown', showing: 4 }]);
    expect(shown.commands.map((c) => c.type)).toEqual(['say-ready']);
  });

  it('a cancel while listing still shows the listing that comes, without thumbnails, and says ready', () => {
    const { state, commands } = run(states.listing, [{ type: 'cancel' }, listed(4), { type: 'shown', showing: 4 }]);
    expect(commands.map((c) => c.type)).toEqual(['answer', 'say-ready']);
    expect(state).toMatchObject({ phase: 'answered', listing: { order: windows } });
  });

  it.each<[string, PickerEvent | null]>([
    ['Escape', { type: 'cancel' }],
    ['ArrowDown', { type: 'move', delta: 1 }],
    ['ArrowRight', { type: 'move', delta: 1 }],
    ['ArrowUp', { type: 'move', delta: -1 }],
    ['ArrowLeft', { type: 'move', delta: -1 }],
    ['Enter', { type: 'enter' }],
    ['a', null],
    ['Tab', null],
  ])('the key %s', (key, event) => {
    expect(eventOfKey(key)).toEqual(event);
  });
});

// --- the controller over a channel ----------------------------------------------------------------

const settle = async () => {
  for (let i = 0; i < 10; i++) await new Promise((done) => setTimeout(done, 0));
};

// A channel whose commands answer from `answers` (a thrown string is the command's error) and
// that records what the page sends.
function channel(answers: Record<string, (args: any) => unknown> = {}) {
  const log: string[] = [];
  const sent: [string, unknown][] = [];
  const listeners = new Map<string, (m: EventMessage) => void>();
  const transport: Transport = {
    invoke: async (command, args) => {
      log.push(command);
      return (answers[command] ?? (() => null))(args);
    },
    listen: async (event, handler) => {
      listeners.set(event, handler);
      return async () => void listeners.delete(event);
    },
    emit: async (event, payload) => {
      log.push(event);
      sent.push([event, payload]);
      return null;
    },
  };
  const fire = (event: string, payload: unknown) => listeners.get(event)?.({ event, id: 1, payload });
  return { transport, log, sent, fire };
}

function setUp(answers: Record<string, (args: any) => unknown> = {}) {
  const c = channel({ list_windows: () => windows, list_monitors: () => [monitor(1)], capture_window_thumbnail: () => new ArrayBuffer(4), ...answers });
  let readies = 0;
  const made: string[] = [];
  const freed: string[] = [];
  const picker = createWindowPicker(first, {
    client: createClient(c.transport),
    bus: createEventBus(c.transport),
    ready: () => void readies++,
    transport: c.transport,
    thumbnailUrl: () => {
      made.push(`blob:${made.length}`);
      return made.at(-1)!;
    },
    freeUrl: (url) => void freed.push(url),
  });
  // What the view does once a listing is rendered.
  const render = () => picker.send({ type: 'shown', showing: picker.getState().showing });
  return { c, picker, render, made, freed, readies: () => readies };
}

describe('window picker controller', () => {
  it('lists, says ready once rendered, picks what a burst of keys chose, then closes the picker', async () => {
    const { c, picker, render, readies } = setUp();
    picker.start();
    await settle();
    expect(picker.getState()).toMatchObject({ phase: 'choosing', chosen: null });
    expect(readies()).toBe(0);
    render();
    expect(readies()).toBe(1);
    for (const key of ['ArrowUp', 'Enter', 'Enter']) picker.send(eventOfKey(key)!);
    await settle();
    expect(c.sent).toEqual([['mivor:window-picker-picked', { requestId: 'req-a', window: win(3) }]]);
    expect(c.log.slice(c.log.indexOf('mivor:window-picker-picked'))).toEqual(['mivor:window-picker-picked', 'close_window_picker']);
    picker.stop();
  });

  it('put away then opened for a new request: lists anew, nothing chosen, answers the new request', async () => {
    const { c, picker, render, readies } = setUp();
    picker.start();
    await settle();
    render();
    picker.send({ type: 'move', delta: 1 });
    c.fire('mivor:sheet:put-away', null);
    expect(picker.getState().phase).toBe('put-away');
    c.fire('mivor:window-picker:opened', second);
    await settle();
    expect(c.log.filter((command) => command === 'list_windows')).toHaveLength(2);
    expect(picker.getState()).toMatchObject({ phase: 'choosing', request: second, chosen: null });
    render();
    expect(readies()).toBe(2);
    picker.send(eventOfKey('Escape')!);
    await settle();
    expect(c.sent).toEqual([['mivor:window-picker-cancelled', { requestId: 'req-b' }]]);
    picker.stop();
  });

  it('a listing that answers after the picker was put away lists nothing', async () => {
    let answer: (w: WindowInfo[]) => void = () => {};
    const { c, picker } = setUp({ list_windows: () => new Promise((done) => (answer = done)) });
    picker.start();
    await settle();
    c.fire('mivor:sheet:put-away', null);
    answer(windows);
    await settle();
    expect(picker.getState().phase).toBe('put-away');
    expect(c.log).not.toContain('capture_window_thumbnail');
    picker.stop();
  });

  it('shows why the windows could not be listed', async () => {
    const { picker, render, readies } = setUp({
      list_windows: () => {
        throw 'cannot reach the display';
      },
    });
    picker.start();
    await settle();
    expect(picker.getState()).toMatchObject({ phase: 'choosing', listing: { problem: 'cannot reach the display', order: [] } });
    render();
    expect(readies()).toBe(1);
    picker.stop();
  });

  it('captures thumbnails one at a time and frees them when the showing ends', async () => {
    const pending: ((bytes: ArrayBuffer) => void)[] = [];
    const { c, picker, made, freed } = setUp({ capture_window_thumbnail: () => new Promise((done) => pending.push(done)) });
    picker.start();
    await settle();
    expect(pending).toHaveLength(1);
    pending[0]!(new ArrayBuffer(4));
    await settle();
    expect(pending).toHaveLength(2);
    const state = picker.getState();
    expect(state.phase === 'choosing' && [...state.listing.thumbnails]).toEqual([[1, 'blob:0']]);
    c.fire('mivor:sheet:put-away', null);
    pending[1]!(new ArrayBuffer(4));
    await settle();
    expect(pending).toHaveLength(2);
    expect(made).toEqual(['blob:0']);
    expect(freed).toEqual(['blob:0']);
    picker.stop();
  });
});
