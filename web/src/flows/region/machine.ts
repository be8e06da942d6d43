// The region sheet's state machine: one overlay stands for one display, where the user drags a
// rectangle out, moves or reshapes it, and answers once: the region chosen or a cancel. Pure: the
// controller feeds it the input as each piece comes (keys and clicks the shell held come in one
// burst, before the view renders again) and sends the answer a step calls for. A sheet put away
// starts afresh for its next showing.
import { follow, release, toGlobal, type Bounds, type Gesture, type Handle, type Point, type Rect } from './regionDrag';

// What the page's address says about the sheet.
export interface RegionSheet {
  // Show the released selection and wait for Enter, a double click or the button; otherwise the
  // release is the choice.
  confirm: boolean;
  // The display's top-left corner in desktop points.
  origin: Point;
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
  | { type: 'cancel' }
  | { type: 'put-away' };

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
  if (event.type === 'put-away') return state.phase === 'empty' ? same(state) : same(freshRegion);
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

// What a key does on the sheet; null for keys it leaves alone.
export function regionEventOfKey(key: string): RegionEvent | null {
  if (key === 'Escape') return { type: 'cancel' };
  if (key === 'Enter') return { type: 'confirm' };
  return null;
}
