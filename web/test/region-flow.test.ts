import { describe, expect, it } from 'vitest';
import { createEventBus } from '../src/ipc/events';
import type { EventMessage, Transport } from '../src/ipc/transport';
import { createRegionPicker } from '../src/flows/region/controller';
import {
  advanceRegion,
  advanceShowing,
  freshRegion,
  regionEventOfKey,
  regionSheet,
  type RegionAnswer,
  type RegionEvent,
  type RegionSheet,
  type RegionShowing,
  type RegionState,
  type ShowingEvent,
} from '../src/flows/region/machine';

const bounds = { w: 1440, h: 900 };
const confirming: RegionSheet = { confirm: true, origin: { x: -1440, y: 100 }, size: bounds };
const direct: RegionSheet = { confirm: false, origin: { x: -1440, y: 100 }, size: bounds };
const shown = { x: 100, y: 100, w: 200, h: 100 };

const press = (x: number, y: number, on: 'surface' | 'se' = 'surface'): RegionEvent => ({ type: 'press', on, at: { x, y } });
const move = (x: number, y: number): RegionEvent => ({ type: 'move', at: { x, y }, bounds });
const up = (x: number, y: number): RegionEvent => ({ type: 'release', at: { x, y }, bounds });

type Phase = RegionState['phase'];
const states: Record<Phase, RegionState> = {
  empty: freshRegion,
  dragging: { phase: 'dragging', gesture: { kind: 'draw', from: { x: 10, y: 10 } }, rect: { x: 10, y: 10, w: 50, h: 40 } },
  awaiting: { phase: 'awaiting', rect: shown },
  answered: { phase: 'answered' },
};

// Each row: an event and, from each phase, the state it leads to and the answer sent ('-' =
// ignored: the same state object and no answer). The sheet asks for a confirmation.
type Cell = '-' | [RegionState | Phase, RegionAnswer | null];
const selected = (r: { x: number; y: number; w: number; h: number }): RegionAnswer => ({
  type: 'selected',
  region: { x: r.x - 1440, y: r.y + 100, w: r.w, h: r.h },
});
const cancelled: RegionAnswer = { type: 'cancelled' };
const table: [string, RegionEvent, Record<Phase, Cell>][] = [
  ['press outside the selection draws anew, the last rectangle shown until the pointer moves', press(500, 500), {
    empty: [{ phase: 'dragging', gesture: { kind: 'draw', from: { x: 500, y: 500 } }, rect: null }, null],
    dragging: [{ phase: 'dragging', gesture: { kind: 'draw', from: { x: 500, y: 500 } }, rect: { x: 10, y: 10, w: 50, h: 40 } }, null],
    awaiting: [{ phase: 'dragging', gesture: { kind: 'draw', from: { x: 500, y: 500 } }, rect: shown }, null],
    answered: '-',
  }],
  ['press inside the selection moves it', press(150, 150), {
    empty: [{ phase: 'dragging', gesture: { kind: 'draw', from: { x: 150, y: 150 } }, rect: null }, null],
    dragging: [{ phase: 'dragging', gesture: { kind: 'draw', from: { x: 150, y: 150 } }, rect: { x: 10, y: 10, w: 50, h: 40 } }, null],
    awaiting: [{ phase: 'dragging', gesture: { kind: 'move', from: { x: 150, y: 150 }, start: shown }, rect: shown }, null],
    answered: '-',
  }],
  ['press on a handle reshapes the selection; with none it is not taken', press(300, 200, 'se'), {
    empty: '-',
    dragging: [{ phase: 'dragging', gesture: { kind: 'resize', handle: 'se', start: { x: 10, y: 10, w: 50, h: 40 } }, rect: { x: 10, y: 10, w: 50, h: 40 } }, null],
    awaiting: [{ phase: 'dragging', gesture: { kind: 'resize', handle: 'se', start: shown }, rect: shown }, null],
    answered: '-',
  }],
  ['move follows the drag', move(100, 60), {
    empty: '-',
    dragging: [{ phase: 'dragging', gesture: { kind: 'draw', from: { x: 10, y: 10 } }, rect: { x: 10, y: 10, w: 90, h: 50 } }, null],
    awaiting: '-',
    answered: '-',
  }],
  ['release shows the selection and waits', up(100, 60), {
    empty: '-',
    dragging: [{ phase: 'awaiting', rect: { x: 10, y: 10, w: 90, h: 50 } }, null],
    awaiting: '-',
    answered: '-',
  }],
  ['release of a mere click clears the selection', up(12, 11), {
    empty: '-',
    dragging: ['empty', null],
    awaiting: '-',
    answered: '-',
  }],
  ['Enter, a double click or the button confirms the shown selection', { type: 'confirm' }, {
    empty: '-',
    dragging: '-',
    awaiting: ['answered', selected(shown)],
    answered: '-',
  }],
  ['Escape or the button cancels', { type: 'cancel' }, {
    empty: ['answered', cancelled],
    dragging: ['answered', cancelled],
    awaiting: ['answered', cancelled],
    answered: '-',
  }],
];

describe('region sheet machine', () => {
  describe.each(table)('%s', (_name, event, cells) => {
    it.each(Object.entries(cells) as [Phase, Cell][])('from %s', (phase, cell) => {
      const from = states[phase];
      const step = advanceRegion(confirming, from, event);
      if (cell === '-') {
        expect(step.state).toBe(from);
        expect(step.answer).toBeNull();
        return;
      }
      const [to, answer] = cell;
      expect(step.state).toEqual(typeof to === 'string' ? { phase: to } : to);
      expect(step.answer).toEqual(answer);
    });
  });

  it.each([
    ['a drag answers at its release', [press(10, 10), move(50, 50), up(110, 60)], [selected({ x: 10, y: 10, w: 100, h: 50 })], 'answered'],
    ['a mere click answers nothing', [press(10, 10), up(12, 12)], [], 'empty'],
    ['Enter has nothing to confirm', [press(10, 10), move(50, 50), { type: 'confirm' }], [], 'dragging'],
  ] as [string, RegionEvent[], RegionAnswer[], Phase][])('without a confirmation: %s', (_name, events, answers, phase) => {
    let state = freshRegion;
    const sent: RegionAnswer[] = [];
    for (const event of events) {
      const step = advanceRegion(direct, state, event);
      state = step.state;
      if (step.answer) sent.push(step.answer);
    }
    expect(sent).toEqual(answers);
    expect(state.phase).toBe(phase);
  });

  it('maps Escape and Enter, and leaves other keys alone', () => {
    expect(['Escape', 'Enter', 'a', ' ', 'Tab'].map(regionEventOfKey)).toEqual([
      { type: 'cancel' },
      { type: 'confirm' },
      null,
      null,
      null,
    ]);
  });
});

// --- the controller: input the shell held comes in one burst, before the view renders ---------

const settle = () => new Promise((done) => setTimeout(done, 0));

function channel() {
  const sent: [string, unknown][] = [];
  const listeners = new Map<string, (message: EventMessage) => void>();
  const transport: Transport = {
    invoke: async () => null,
    listen: async (event, handler) => {
      listeners.set(event, handler);
      return async () => void listeners.delete(event);
    },
    emit: async (event, payload) => void sent.push([event, payload]),
  };
  const fire = (event: string, payload: unknown) => listeners.get(event)?.({ event, id: 1, payload });
  return { transport, sent, fire };
}

const key = (name: string) => regionEventOfKey(name)!;

describe('region sheet answers', () => {
  // The old view read what it had rendered last: the Enter after a release in the same burst saw
  // no selection waiting and was lost, and a key after an answer sent a second one.
  it.each<[string, RegionSheet, RegionEvent[], [string, unknown][]]>([
    ['a release asking to confirm, then Enter, selects once', confirming,
      [press(10, 10), move(60, 40), up(110, 60), key('Enter'), key('Enter')],
      [['region:selected', { x: -1430, y: 110, w: 100, h: 50 }]]],
    ['Escape then Enter answers the cancel only', confirming,
      [press(10, 10), up(110, 60), key('Escape'), key('Enter')],
      [['region:cancelled', null]]],
    ['a release that selects, then Escape, answers the selection only', direct,
      [press(10, 10), up(110, 60), key('Escape')],
      [['region:selected', { x: -1430, y: 110, w: 100, h: 50 }]]],
    ['a release, a press inside, a release and a double click select the moved selection once', confirming,
      [press(10, 10), up(110, 60), press(50, 30), move(70, 40), up(70, 40), { type: 'confirm' }, { type: 'confirm' }],
      [['region:selected', { x: -1410, y: 120, w: 100, h: 50 }]]],
    ['a press after a selection starts no drag', direct,
      [press(10, 10), up(110, 60), press(500, 500), up(600, 600)],
      [['region:selected', { x: -1430, y: 110, w: 100, h: 50 }]]],
  ])('%s', async (_name, sheet, events, sent) => {
    const c = channel();
    const picker = createRegionPicker(sheet, { bus: createEventBus(c.transport), ready: () => {}, transport: c.transport });
    for (const event of events) picker.send(event);
    await settle();
    expect(c.sent).toEqual(sent);
    expect(picker.getState().drag.phase).toBe('answered');
  });

  it('tells whether it took a press: a handle with no selection is left to the surface', () => {
    const c = channel();
    const picker = createRegionPicker(confirming, { bus: createEventBus(c.transport), ready: () => {}, transport: c.transport });
    expect(picker.send(press(10, 10, 'se'))).toBe(false);
    expect(picker.send(press(10, 10))).toBe(true);
    picker.send({ type: 'cancel' });
    expect(picker.send(press(10, 10))).toBe(false);
  });

  it('a kept sheet shown again on another display without a confirmation answers there, nothing of the last showing left', async () => {
    const c = channel();
    let readies = 0;
    const picker = createRegionPicker(confirming, { bus: createEventBus(c.transport), ready: () => readies++, transport: c.transport });
    const seen: string[] = [];
    picker.subscribe((state) => seen.push(state.sheet ? state.drag.phase : 'put away'));
    picker.start();
    await settle();
    picker.shown(0);
    for (const event of [press(10, 10), up(110, 60), key('Enter')]) picker.send(event);
    // Put away in the middle of a drag: the drag goes with the showing.
    c.fire('mivor:sheet:put-away', null);
    picker.send(press(10, 10));
    picker.send(key('Enter'));
    picker.shown(picker.getState().showing);
    expect(readies).toBe(1);
    c.fire('mivor:region-sheet:opened', { monitorX: 1920, monitorY: 0, monitorW: 1280, monitorH: 720, scale: 1, confirm: false });
    expect(picker.getState().sheet).toEqual({ confirm: false, origin: { x: 1920, y: 0 }, size: { w: 1280, h: 720 } });
    expect(picker.getState().drag).toEqual(freshRegion);
    picker.shown(picker.getState().showing);
    expect(readies).toBe(2);
    // A drag begun as the last showing was put away is no drag of this one: the release alone
    // selects nothing, and Enter has no selection to confirm.
    picker.send(up(300, 260));
    picker.send(key('Enter'));
    // The release is the choice now, in this display's points.
    for (const event of [press(200, 200), move(400, 300), up(400, 300)]) picker.send(event);
    await settle();
    expect(c.sent).toEqual([
      ['region:selected', { x: -1430, y: 110, w: 100, h: 50 }],
      ['region:selected', { x: 2120, y: 200, w: 200, h: 100 }],
    ]);
    expect(seen).toEqual(['dragging', 'awaiting', 'answered', 'put away', 'empty', 'dragging', 'dragging', 'answered']);
    picker.stop();
    c.fire('mivor:sheet:put-away', null);
    expect(picker.getState().drag.phase).toBe('answered');
  });
});

describe('region sheet showings', () => {
  const shown: RegionShowing = { showing: 3, sheet: confirming, drag: { phase: 'awaiting', rect: { x: 1, y: 2, w: 30, h: 40 } } };
  const dragging: RegionShowing = { ...shown, drag: { phase: 'dragging', gesture: { kind: 'draw', from: { x: 5, y: 5 } }, rect: null } };
  const answered: RegionShowing = { ...shown, drag: { phase: 'answered' } };
  const putAway: RegionShowing = { showing: 3, sheet: null, drag: freshRegion };
  const from: Record<string, RegionShowing> = { awaiting: shown, dragging, answered, 'put away': putAway };
  // Each cell: the state an event leads to from each state ('-': the same state object, no answer).
  const table: [string, ShowingEvent, Record<string, RegionShowing | '-'>][] = [
    ['opened starts a showing of what it tells, nothing drawn', { type: 'opened', sheet: direct }, {
      awaiting: { showing: 4, sheet: direct, drag: freshRegion },
      dragging: { showing: 4, sheet: direct, drag: freshRegion },
      answered: { showing: 4, sheet: direct, drag: freshRegion },
      'put away': { showing: 4, sheet: direct, drag: freshRegion },
    }],
    ['put away ends the showing and its drag', { type: 'put-away' }, {
      awaiting: { showing: 4, sheet: null, drag: freshRegion },
      dragging: { showing: 4, sheet: null, drag: freshRegion },
      answered: { showing: 4, sheet: null, drag: freshRegion },
      'put away': '-',
    }],
    ['input reaches a showing only', { type: 'cancel' }, {
      awaiting: { ...shown, drag: { phase: 'answered' } },
      dragging: { ...shown, drag: { phase: 'answered' } },
      answered: '-',
      'put away': '-',
    }],
    ['a release reaches a showing only', up(100, 100), {
      awaiting: '-',
      dragging: { ...shown, drag: { phase: 'awaiting', rect: { x: 5, y: 5, w: 95, h: 95 } } },
      answered: '-',
      'put away': '-',
    }],
  ];
  describe.each(table)('%s', (_name, event, cells) => {
    it.each(Object.entries(cells))('from %s', (name, to) => {
      const step = advanceShowing(from[name]!, event);
      if (to === '-') {
        expect(step.state).toBe(from[name]);
        expect(step.answer).toBeNull();
      } else expect(step.state).toEqual(to);
    });
  });

  it("reads what the shell tells: the origin 0 and the window's own size where a number is not usable", () => {
    expect(regionSheet({ monitorX: -1440, monitorY: 0, monitorW: 1440, monitorH: 900, confirm: true })).toEqual({
      confirm: true,
      origin: { x: -1440, y: 0 },
      size: { w: 1440, h: 900 },
    });
    expect(regionSheet({ monitorX: Number.NaN, monitorY: 5, monitorW: 0, monitorH: 900, confirm: false })).toEqual({
      confirm: false,
      origin: { x: 0, y: 5 },
      size: null,
    });
  });
});
