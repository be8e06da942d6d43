// The recording flow's state machine: one capture from the choice to its result. Pure: the
// controller feeds it events and runs the commands a transition calls for, so every entry point
// (main view, launcher, tray, shortcut, recorder controls, quit) meets the same rules: one capture
// at a time, one stop per recording, and a recording that ended by itself shown as ended.
import type { CapturePlan } from './leaves';

// Where a request came from.
export type Origin = 'main' | 'launcher' | 'hotkey' | 'tray' | 'controls' | 'quit' | 'native';

export interface Movie {
  kind: 'movie' | 'voice';
  path: string;
  contentType: string;
  sizeBytes: number;
  // The movie's own duration, as the recorder measured what it wrote.
  durationMs: number;
  defect: string | null;
  // Why the recording ended without the user's stop (window closed, device lost, write failure).
  endedBy: string | null;
  // The id the post-capture panel and the main page match the result by.
  shareId: string;
  // Recorded with neither microphone nor computer audio: the movie has no sound track.
  silent?: true;
}

export type Outcome =
  | Movie
  | { kind: 'image'; shareId: string; contentType: string; url: string; width: number | null; height: number | null }
  | { kind: 'cancelled' }
  | { kind: 'failed'; message: string };

export interface Running {
  plan: CapturePlan;
  origin: Origin;
  // Milliseconds recorded before the current run, and when the run began (epoch ms) or null
  // while paused: the elapsed time never counts a pause.
  beforeMs: number;
  since: number | null;
}

export type RecordingState =
  | { phase: 'idle'; last: Outcome | null }
  | { phase: 'choosing'; plan: CapturePlan; origin: Origin }
  | { phase: 'capturing'; plan: CapturePlan; origin: Origin }
  | { phase: 'starting'; plan: CapturePlan; origin: Origin; stopAsked: Origin | null }
  | ({ phase: 'recording' | 'paused' } & Running)
  | ({ phase: 'stopping'; by: Origin; reason: string | null } & Running);

export type RecordingEvent =
  | { type: 'capture'; plan: CapturePlan; origin: Origin }
  | { type: 'chosen' }
  | { type: 'cancelled' }
  | { type: 'started'; at: number }
  // A recording the native side runs that this page did not start (the page was reloaded).
  | { type: 'adopted'; plan: CapturePlan; paused: boolean; at: number }
  | { type: 'failed'; message: string }
  | { type: 'paused'; at: number }
  | { type: 'resumed'; at: number }
  | { type: 'stop'; origin: Origin; reason?: string | null; at: number }
  | { type: 'finished'; outcome: Outcome };

export const initialRecording: RecordingState = { phase: 'idle', last: null };

export function elapsedMs(state: RecordingState, now: number): number {
  if (state.phase !== 'recording' && state.phase !== 'paused' && state.phase !== 'stopping') return 0;
  return state.beforeMs + (state.since === null ? 0 : Math.max(0, now - state.since));
}

export const isRunning = (s: RecordingState): boolean => s.phase === 'recording' || s.phase === 'paused';
// Some capture owns the recorder (a new one must wait).
export const isBusy = (s: RecordingState): boolean => s.phase !== 'idle';

// The next state; the same object when the event does not apply in this state.
export function reduceRecording(state: RecordingState, event: RecordingEvent): RecordingState {
  switch (event.type) {
    case 'capture':
      if (state.phase !== 'idle') return state;
      return { phase: 'choosing', plan: event.plan, origin: event.origin };
    case 'chosen':
      if (state.phase !== 'choosing') return state;
      return state.plan.product === 'image'
        ? { phase: 'capturing', plan: state.plan, origin: state.origin }
        : { phase: 'starting', plan: state.plan, origin: state.origin, stopAsked: null };
    case 'cancelled':
      if (state.phase !== 'choosing') return state;
      return { phase: 'idle', last: { kind: 'cancelled' } };
    case 'started': {
      if (state.phase !== 'starting') return state;
      const running: Running = { plan: state.plan, origin: state.origin, beforeMs: 0, since: event.at };
      // A stop asked for while the recorder was starting ends the recording as soon as it runs.
      if (state.stopAsked) return { phase: 'stopping', by: state.stopAsked, reason: null, ...running };
      return { phase: 'recording', ...running };
    }
    case 'adopted': {
      if (state.phase !== 'idle') return state;
      // The time recorded before the page came back is not known here; the controls keep it.
      const running: Running = { plan: event.plan, origin: 'native', beforeMs: 0, since: event.paused ? null : event.at };
      return { phase: event.paused ? 'paused' : 'recording', ...running };
    }
    case 'failed':
      return { phase: 'idle', last: { kind: 'failed', message: event.message } };
    case 'paused':
      if (state.phase !== 'recording') return state;
      return { ...state, phase: 'paused', beforeMs: elapsedMs(state, event.at), since: null };
    case 'resumed':
      if (state.phase !== 'paused') return state;
      return { ...state, phase: 'recording', since: event.at };
    case 'stop':
      if (state.phase === 'starting') return state.stopAsked ? state : { ...state, stopAsked: event.origin };
      if (!isRunning(state)) return state;
      return {
        ...(state as Extract<RecordingState, { phase: 'recording' | 'paused' }>),
        phase: 'stopping',
        by: event.origin,
        reason: event.reason ?? null,
        beforeMs: elapsedMs(state, event.at),
        since: null,
      };
    case 'finished':
      if (state.phase !== 'stopping' && state.phase !== 'capturing') return state;
      return { phase: 'idle', last: event.outcome };
  }
}

// What the views say about the state (main view, status line).
export function phaseText(state: RecordingState): string {
  switch (state.phase) {
    case 'idle':
      return 'Ready';
    case 'choosing':
      return 'Choosing what to capture…';
    case 'capturing':
      return 'Capturing…';
    case 'starting':
      return 'Starting…';
    case 'recording':
      return 'Recording';
    case 'paused':
      return 'Paused';
    case 'stopping':
      return 'Saving…';
  }
}
