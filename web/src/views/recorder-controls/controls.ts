// The recorder controls' state logic, apart from the page: the mode the native side configured,
// the running recording's clock (standing still while paused), and which buttons apply.
//
// The clock follows the recording's own time as the native side keeps it: each clock event
// carries the time recorded so far, and the page counts on from that figure from the moment it
// heard it, on a monotonic clock (every `now` here is performance.now() milliseconds). The page
// hears of a showing seconds after the recording began on a busy machine; until the clock event
// that follows each showing arrives, it counts from its own hearing.
import { pausable } from '../../flows/recording/leaves';

export type ControlsPhase = 'idle' | 'recording' | 'paused' | 'stopping';

export interface ControlsState {
  mode: string;
  phase: ControlsPhase;
  // Milliseconds recorded before the current run, and when the run began (monotonic ms) or null.
  beforeMs: number;
  since: number | null;
  // False once the back-end refused a pause: the button goes away.
  canPause: boolean;
  problem: string | null;
}

export type ControlsEvent =
  | { type: 'configure'; mode: string }
  | { type: 'shown'; now: number }
  // The recording's clock as the native side keeps it, told after every showing, with every
  // pause state, and to a page that heard of the showing late (loaded, or loaded again, after
  // the recording began); it overrides what the page counted itself.
  | { type: 'clock'; elapsedMs: number; paused: boolean; now: number }
  | { type: 'hidden' }
  | { type: 'paused'; now: number }
  | { type: 'resumed'; now: number }
  | { type: 'pause-refused'; message: string }
  | { type: 'stopping'; now: number }
  | { type: 'problem'; message: string };

export const initialControls: ControlsState = {
  mode: 'video',
  phase: 'idle',
  beforeMs: 0,
  since: null,
  canPause: true,
  problem: null,
};

export function elapsedMs(state: ControlsState, now: number): number {
  return state.beforeMs + (state.since === null ? 0 : Math.max(0, now - state.since));
}

export function reduceControls(state: ControlsState, event: ControlsEvent): ControlsState {
  switch (event.type) {
    case 'configure':
      return { ...state, mode: event.mode };
    case 'shown':
      // Each show is a new recording: the clock starts again and a refused pause is forgotten.
      return { ...state, phase: 'recording', beforeMs: 0, since: event.now, canPause: true, problem: null };
    case 'clock':
      // Only a showing's clock: nothing to set before the show or once stop was asked.
      if (state.phase !== 'recording' && state.phase !== 'paused') return state;
      return event.paused
        ? { ...state, phase: 'paused', beforeMs: event.elapsedMs, since: null }
        : { ...state, phase: 'recording', beforeMs: event.elapsedMs, since: event.now };
    case 'hidden':
      return { ...state, phase: 'idle', since: null };
    case 'paused':
      if (state.phase !== 'recording') return state;
      return { ...state, phase: 'paused', beforeMs: elapsedMs(state, event.now), since: null };
    case 'resumed':
      if (state.phase !== 'paused') return state;
      return { ...state, phase: 'recording', since: event.now };
    case 'pause-refused':
      return { ...state, canPause: false, problem: event.message };
    case 'stopping':
      return state.phase === 'idle' ? state : { ...state, phase: 'stopping', beforeMs: elapsedMs(state, event.now), since: null };
    case 'problem':
      return { ...state, problem: event.message };
  }
}

export interface Buttons {
  pause: boolean;
  resume: boolean;
  stop: boolean;
}

export function buttonsFor(state: ControlsState): Buttons {
  return {
    pause: state.phase === 'recording' && state.canPause && pausable(state.mode),
    resume: state.phase === 'paused',
    stop: state.phase === 'recording' || state.phase === 'paused',
  };
}

// The kind of recording, as the controls name it ("video" is the native side's default mode).
const modeLabels: Record<string, string> = {
  video: 'Screen',
  screen: 'Screen',
  window: 'Window',
  region: 'Region',
  meeting: 'Meeting',
  camera: 'Camera',
  audio: 'Voice note',
};

export const modeLabel = (mode: string): string => modeLabels[mode] ?? 'Recording';
