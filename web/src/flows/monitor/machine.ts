// The display picker's state machine: one overlay stands for one display and answers once, the
// display picked or a cancel. Pure: the controller runs the answer a step calls for. A sheet put
// away and shown again starts with a machine of its own.
export type MonitorState = { phase: 'showing'; id: number | null } | { phase: 'answered'; id: number | null };

export type MonitorEvent = { type: 'pick' } | { type: 'cancel' };

export type MonitorAnswer = { type: 'selected'; id: number } | { type: 'cancelled' };

export const monitorFor = (id: number | null): MonitorState => ({ phase: 'showing', id });

// The next state and the answer to send; the same state and no answer when the event does not
// apply (answered already, or an overlay without a valid display id picked).
export function advanceMonitor(state: MonitorState, event: MonitorEvent): { state: MonitorState; answer: MonitorAnswer | null } {
  if (state.phase !== 'showing') return { state, answer: null };
  if (event.type === 'cancel') return { state: { ...state, phase: 'answered' }, answer: { type: 'cancelled' } };
  if (state.id === null) return { state, answer: null };
  return { state: { ...state, phase: 'answered' }, answer: { type: 'selected', id: state.id } };
}

// What a key does on the overlay; null for keys it leaves alone.
export function monitorEventOfKey(key: string): MonitorEvent | null {
  if (key === 'Escape') return { type: 'cancel' };
  if (key === 'Enter') return { type: 'pick' };
  return null;
}
