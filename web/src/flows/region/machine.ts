// The region sheet's state machine: one overlay stands for one display, where the user drags a
// rectangle out, moves or reshapes it, and answers once per showing: the region chosen or a
// cancel. Pure: the controller feeds it the input as each piece comes (keys and clicks the shell
// held come in one burst, before the view renders again) and sends the answer a step calls for.
// The shell keeps the sheet once it is put away and shows it again for the next request, maybe on
// another display or with another confirmation: each showing starts from what it is told, with
// nothing drawn, dragged or answered.
import { follow, release, toGlobal, type Bounds, type Gesture, type Handle, type Point, type Rect } from './regionDrag';

// What one showing of the sheet is: the page's address says it for the first,
// "mivor:region-sheet:opened" for each one after.
export interface RegionSheet {
  // Show the released selection and wait for Enter, a double click or the button; otherwise the
  // release is the choice.
  confirm: boolean;
  // The display's top-left corner in desktop points.
  origin: Point;
  // The display's size in points; null when it was not told (the window's own size stands in).
  size: Bounds | null;
}

// A sheet as the shell describes it (finite numbers, whole points): the origin 0 and the size
// unknown where a number is not usable.
export function regionSheet(told: { monitorX: number; monitorY: number; monitorW: number; monitorH: number; confirm: boolean }): RegionSheet {
  const usable = (n: number) => Number.isFinite(n) && n > 0;
  return {
    confirm: told.confirm,
    origin: { x: Number.isFinite(told.monitorX) ? told.monitorX : 0, y: Number.isFinite(told.monitorY) ? told.monitorY : 0 },
    size: usable(told.monitorW) && usable(told.monitorH) ? { w: told.monitorW, h: told.monitorH } : null,
  };
}

export type RegionState =
  // Nothing drawn: the hint shows.
  | { phase: 'empty' }
  // A drag under way; `rect` is what it showed last (the earlier selection until the pointer moves).
  | { phase: 'dragging'; gesture: Exclude<Gesture, { kind: 'none' }>; rect: Rect | null }
  // A selection shown with its handles and buttons, waiting for the confirmation.
  | { phase: 'awaiting'; rect: Rect }
  | { phase: 'answered' };

// Pointer positions are the overlay's own; `bounds` is its display's size as the page knows it.
export type RegionEvent =
  // A press of the primary button on the surface (`on` 'surface': inside the selection moves it,
  // elsewhere draws anew) or on one of the selection's handles.
  | { type: 'press'; on: 'surface' | Handle; at: Point }
  | { type: 'move'; at: Point; bounds: Bounds }
  | { type: 'release'; at: Point; bounds: Bounds }
  // Enter, a double click or the Select button: the shown selection is the choice.
  | { type: 'confirm' }
  // Escape or the Cancel button.
  | { type: 'cancel' };

// The region in desktop points, or null for a cancel.
export type RegionAnswer = { type: 'selected'; region: Rect } | { type: 'cancelled' };

export interface RegionStep {
  state: RegionState;
  answer: RegionAnswer | null;
}

export const freshRegion: RegionState = { phase: 'empty' };

const same = (state: RegionState): RegionStep => ({ state, answer: null });
const selected = (sheet: RegionSheet, rect: Rect): RegionStep => ({
  state: { phase: 'answered' },
  answer: { type: 'selected', region: toGlobal(rect, sheet.origin) },
});

const shownRect = (state: RegionState): Rect | null =>
  state.phase === 'awaiting' || state.phase === 'dragging' ? state.rect : null;

const inside = (r: Rect, p: Point) => p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;

function gestureOf(rect: Rect | null, on: 'surface' | Handle, at: Point): Exclude<Gesture, { kind: 'none' }> | null {
  if (on !== 'surface') return rect ? { kind: 'resize', handle: on, start: rect } : null;
  return rect && inside(rect, at) ? { kind: 'move', from: at, start: rect } : { kind: 'draw', from: at };
}

// The next state and the answer to send; the same state and no answer when the event does not
// apply (answered already, Enter with nothing to confirm, a handle with no selection).
export function advanceRegion(sheet: RegionSheet, state: RegionState, event: RegionEvent): RegionStep {
  if (state.phase === 'answered') return same(state);
  switch (event.type) {
    case 'press': {
      const rect = shownRect(state);
      const gesture = gestureOf(rect, event.on, event.at);
      return same(gesture ? { phase: 'dragging', gesture, rect } : state);
    }
    case 'move': {
      if (state.phase !== 'dragging') return same(state);
      return same({ ...state, rect: follow(state.gesture, event.at, event.bounds) });
    }
    case 'release': {
      if (state.phase !== 'dragging') return same(state);
      const outcome = release(follow(state.gesture, event.at, event.bounds), sheet.confirm);
      if (outcome.kind === 'select') return selected(sheet, outcome.rect);
      if (outcome.kind === 'await-confirm') return same({ phase: 'awaiting', rect: outcome.rect });
      return same(freshRegion);
    }
    case 'confirm':
      return state.phase === 'awaiting' ? selected(sheet, state.rect) : same(state);
    case 'cancel':
      return { state: { phase: 'answered' }, answer: { type: 'cancelled' } };
  }
}

// --- showings ------------------------------------------------------------------------------------

// The sheet across its showings: `showing` counts the showings and puttings away (so the view
// starts each afresh); `sheet` is what the one on screen stands for, null while put away.
export interface RegionShowing {
  showing: number;
  sheet: RegionSheet | null;
  drag: RegionState;
}

export type ShowingEvent = RegionEvent | { type: 'opened'; sheet: RegionSheet } | { type: 'put-away' };

// The first showing, the one the page was built for.
export const regionShowingFor = (sheet: RegionSheet): RegionShowing => ({ showing: 0, sheet, drag: freshRegion });

// A showing starts with nothing drawn and ends with the sheet put away; input reaches the showing
// on screen only, and is dropped while the sheet is put away.
export function advanceShowing(state: RegionShowing, event: ShowingEvent): { state: RegionShowing; answer: RegionAnswer | null } {
  if (event.type === 'opened') return { state: { showing: state.showing + 1, sheet: event.sheet, drag: freshRegion }, answer: null };
  if (event.type === 'put-away') {
    if (state.sheet === null) return { state, answer: null };
    return { state: { showing: state.showing + 1, sheet: null, drag: freshRegion }, answer: null };
  }
  if (state.sheet === null) return { state, answer: null };
  const step = advanceRegion(state.sheet, state.drag, event);
  return { state: step.state === state.drag ? state : { ...state, drag: step.state }, answer: step.answer };
}

// What a key does on the sheet; null for keys it leaves alone.
export function regionEventOfKey(key: string): RegionEvent | null {
  if (key === 'Escape') return { type: 'cancel' };
  if (key === 'Enter') return { type: 'confirm' };
  return null;
}
