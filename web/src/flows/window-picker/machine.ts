// The window picker's state machine: one showing of the kept picker, from its request to its one
// answer. Pure: the controller feeds it the shell's events, the listing's results and the user's
// input, and runs the commands each step answers. The shell keeps the picker once it is put away
// and shows it again for the next request; every showing lists the windows open then, with
// nothing chosen, and tells the shell it can act once they are on the page.
import type { MonitorInfo, WindowInfo } from '../../ipc/schemas';
import { flatten, groupWindows, step, type WindowGroup } from './pickerList';

export interface PickerRequest {
  requestId: string;
  purpose: 'meeting' | 'capture';
}

export interface Listing {
  groups: WindowGroup[];
  // The windows in reading order, for the arrow keys.
  order: WindowInfo[];
  // Why the windows could not be listed; '' when they were.
  problem: string;
  // Thumbnail URLs by window id, as they come.
  thumbnails: ReadonlyMap<number, string>;
}

interface Showing {
  request: PickerRequest;
  // Counts the showings: what an earlier one listed or captured comes too late and is dropped.
  showing: number;
}

export type PickerState =
  // Hidden and kept for the next request, nothing listed.
  | ({ phase: 'put-away' } & Showing)
  | ({ phase: 'listing' } & Showing)
  // `readySaid`: the shell was told the page can act (once this showing's rows were on the page).
  | ({ phase: 'choosing'; listing: Listing; chosen: number | null; readySaid: boolean } & Showing)
  // The one answer went; input waits for the next showing. A listing that was still running
  // when the user cancelled is shown as it comes.
  | ({ phase: 'answered'; listing: Listing | null; chosen: number | null; readySaid: boolean } & Showing);

export type PickerEvent =
  | { type: 'opened'; request: PickerRequest }
  | { type: 'put-away' }
  | { type: 'listed'; showing: number; windows: WindowInfo[]; monitors: MonitorInfo[]; problem: string }
  | { type: 'thumbnail'; showing: number; windowId: number; url: string }
  // The view rendered this showing's listing.
  | { type: 'shown'; showing: number }
  | { type: 'move'; delta: 1 | -1 }
  | { type: 'hover'; windowId: number }
  | { type: 'enter' }
  | { type: 'pick'; windowId: number }
  | { type: 'cancel' };

export type PickerCommand =
  | { type: 'list'; showing: number }
  // One at a time, in reading order.
  | { type: 'load-thumbnails'; showing: number; windows: WindowInfo[] }
  // Stop loading thumbnails and free those made.
  | { type: 'drop-thumbnails' }
  | { type: 'say-ready' }
  // Picked (a window) or cancelled (null); the picker then puts itself away.
  | { type: 'answer'; requestId: string; window: WindowInfo | null };

export interface Step {
  state: PickerState;
  commands: PickerCommand[];
}

// Before the first showing: the request the page's address names, which `opened` starts.
export const pickerFor = (request: PickerRequest): PickerState => ({ phase: 'put-away', request, showing: -1 });

const same = (state: PickerState): Step => ({ state, commands: [] });

function listingOf(event: Extract<PickerEvent, { type: 'listed' }>): Listing {
  const groups = groupWindows(event.windows, event.monitors);
  return { groups, order: flatten(groups), problem: event.problem, thumbnails: new Map() };
}

function answer(state: Extract<PickerState, { phase: 'listing' | 'choosing' }>, window: WindowInfo | null): Step {
  const listed = state.phase === 'choosing' ? state : { listing: null, chosen: null, readySaid: false };
  return {
    state: { ...listed, phase: 'answered', request: state.request, showing: state.showing },
    commands: [{ type: 'answer', requestId: state.request.requestId, window }],
  };
}

// The next state and what to run; the same state and nothing when the event does not apply.
export function advance(state: PickerState, event: PickerEvent): Step {
  switch (event.type) {
    case 'opened':
      // A request while shown (the asking page gave up on the last one) starts afresh too.
      return {
        state: { phase: 'listing', request: event.request, showing: state.showing + 1 },
        commands: [{ type: 'drop-thumbnails' }, { type: 'list', showing: state.showing + 1 }],
      };
    case 'put-away':
      if (state.phase === 'put-away') return same(state);
      return {
        state: { phase: 'put-away', request: state.request, showing: state.showing + 1 },
        commands: [{ type: 'drop-thumbnails' }],
      };
    case 'listed': {
      if (event.showing !== state.showing) return same(state);
      if (state.phase === 'listing') {
        const listing = listingOf(event);
        return {
          state: { ...state, phase: 'choosing', listing, chosen: null, readySaid: false },
          commands: [{ type: 'load-thumbnails', showing: state.showing, windows: listing.order }],
        };
      }
      if (state.phase === 'answered' && state.listing === null) return same({ ...state, listing: listingOf(event) });
      return same(state);
    }
    case 'thumbnail': {
      if (event.showing !== state.showing || (state.phase !== 'choosing' && state.phase !== 'answered') || !state.listing)
        return same(state);
      const thumbnails = new Map(state.listing.thumbnails).set(event.windowId, event.url);
      return same({ ...state, listing: { ...state.listing, thumbnails } });
    }
    case 'shown':
      if (event.showing !== state.showing || (state.phase !== 'choosing' && state.phase !== 'answered')) return same(state);
      if (!state.listing || state.readySaid) return same(state);
      return { state: { ...state, readySaid: true }, commands: [{ type: 'say-ready' }] };
    case 'move': {
      if (state.phase !== 'choosing') return same(state);
      const chosen = step(state.listing.order, state.chosen, event.delta);
      return same(chosen === state.chosen ? state : { ...state, chosen });
    }
    case 'hover':
      if (state.phase !== 'choosing' || state.chosen === event.windowId) return same(state);
      if (!state.listing.order.some((w) => w.id === event.windowId)) return same(state);
      return same({ ...state, chosen: event.windowId });
    case 'enter':
    case 'pick': {
      if (state.phase !== 'choosing') return same(state);
      const id = event.type === 'pick' ? event.windowId : state.chosen;
      const window = state.listing.order.find((w) => w.id === id);
      return window ? answer(state, window) : same(state);
    }
    case 'cancel':
      if (state.phase !== 'listing' && state.phase !== 'choosing') return same(state);
      return answer(state, null);
  }
}

// What a key does in the picker; null for keys it leaves alone.
export function eventOfKey(key: string): PickerEvent | null {
  switch (key) {
    case 'Escape':
      return { type: 'cancel' };
    case 'ArrowDown':
    case 'ArrowRight':
      return { type: 'move', delta: 1 };
    case 'ArrowUp':
    case 'ArrowLeft':
      return { type: 'move', delta: -1 };
    case 'Enter':
      return { type: 'enter' };
    default:
      return null;
  }
}
