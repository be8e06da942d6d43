// The display picker's state machine: one overlay stands for one display and answers once per
// showing, the display picked or a cancel. The shell keeps the overlay once it is put away and
// shows it again for the next request, which may be for another purpose or, once the displays
// changed, another display: each showing starts from what it is told, nothing of the last one
// left. Pure: the controller runs the answer a step calls for.

// What one showing stands for: the page's address says it for the first, "mivor:monitor-sheet:opened"
// for each one after. `id` is the display's capture id, null when the address held none.
export interface MonitorSheet {
  id: number | null;
  index: number;
  count: number;
  purpose: string;
}

// `showing` counts the showings and puttings away, so the view starts each showing afresh.
// `handsOn`: a display was picked for a region, and the keys that still come here (pressed right
// after the pick, before the region sheet holds the keyboard) are the region sheet's: handed on
// until the next showing.
export type MonitorState =
  // Hidden and kept for the next showing: nothing on it, input ignored.
  | { phase: 'put-away'; showing: number; handsOn?: true }
  | { phase: 'showing'; showing: number; sheet: MonitorSheet }
  | { phase: 'answered'; showing: number; sheet: MonitorSheet; handsOn?: true };

export type MonitorEvent =
  | { type: 'opened'; sheet: MonitorSheet }
  | { type: 'put-away' }
  | { type: 'pick' }
  | { type: 'cancel' }
  // A key as the page got it ("Enter", "Escape", "a").
  | { type: 'key'; key: string };

export type MonitorAnswer =
  | { type: 'selected'; id: number }
  | { type: 'cancelled' }
  // A key for the region sheet the pick opened.
  | { type: 'handed-on'; key: string };

// The first showing, the one the page was built for.
export const monitorFor = (sheet: MonitorSheet): MonitorState => ({ phase: 'showing', showing: 0, sheet });

const same = (state: MonitorState) => ({ state, answer: null });

// The next state and the answer to send; the same state and no answer when the event does not
// apply (put away, answered already, or an overlay without a valid display id picked). A key after
// a pick for a region is handed on, whatever it is.
export function advanceMonitor(state: MonitorState, event: MonitorEvent): { state: MonitorState; answer: MonitorAnswer | null } {
  switch (event.type) {
    case 'opened':
      // Also while shown: a new request replaces the one on screen.
      return same({ phase: 'showing', showing: state.showing + 1, sheet: event.sheet });
    case 'put-away':
      if (state.phase === 'put-away') return same(state);
      return same({ phase: 'put-away', showing: state.showing + 1, ...(state.phase === 'answered' && state.handsOn ? { handsOn: true } : {}) });
    case 'cancel':
      if (state.phase !== 'showing') return same(state);
      return { state: { ...state, phase: 'answered' }, answer: { type: 'cancelled' } };
    case 'pick': {
      if (state.phase !== 'showing' || state.sheet.id === null) return same(state);
      // The native side opens the region sheet on the pick itself, in the same step.
      const forRegion = state.sheet.purpose === 'region';
      return {
        state: { ...state, phase: 'answered', ...(forRegion ? { handsOn: true } : {}) },
        answer: { type: 'selected', id: state.sheet.id },
      };
    }
    case 'key': {
      if (state.phase === 'showing') {
        const meant = monitorEventOfKey(event.key);
        return meant ? advanceMonitor(state, meant) : same(state);
      }
      return state.handsOn ? { state, answer: { type: 'handed-on', key: event.key } } : same(state);
    }
  }
}

// What a key does on the overlay; null for keys it leaves alone.
export function monitorEventOfKey(key: string): MonitorEvent | null {
  if (key === 'Escape') return { type: 'cancel' };
  if (key === 'Enter') return { type: 'pick' };
  return null;
}
