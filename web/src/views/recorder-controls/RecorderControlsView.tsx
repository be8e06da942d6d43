// The recorder controls window's view: the mode, the elapsed time, pause and resume where the
// recorder allows it, and stop. Every button goes to the window that started the recording
// ("mivor:recorder:stop-clicked", "mivor:recorder:pause-clicked"), which runs the recorder; the
// paused state shown here is the one that window answers with, so all windows show the same.
import { useEffect, useMemo, useReducer, useState } from 'preact/hooks';
import type { Route } from '../../router';
import { createPanelsClient, panelEvents } from '../../ipc/panels';
import { formatDuration } from '../../format';
import { buttonsFor, elapsedMs, initialControls, modeLabel, reduceControls } from './controls';
import './recorder-controls.css';

export function RecorderControlsView(_props: { route: Extract<Route, { view: 'recorder-controls' }> }) {
  const panels = useMemo(() => createPanelsClient(), []);
  const [state, dispatch] = useReducer(reduceControls, initialControls);
  // The clock counts on a monotonic time: a wall clock set back or forward moves no recording.
  const [now, setNow] = useState(performance.now());

  useEffect(() => {
    const stops = [
      panels.on(panelEvents.controlsConfigure, ({ mode }) => dispatch({ type: 'configure', mode })),
      panels.on(panelEvents.controlsShown, () => dispatch({ type: 'shown', now: performance.now() })),
      panels.on(panelEvents.controlsClock, ({ elapsedMs, paused }) =>
        dispatch({ type: 'clock', elapsedMs, paused, now: performance.now() }),
      ),
      panels.on(panelEvents.controlsHidden, () => dispatch({ type: 'hidden' })),
      panels.on(panelEvents.recorderNotice, ({ message }) => dispatch({ type: 'problem', message })),
      panels.on(panelEvents.pauseState, ({ paused, problem }) => {
        // The recorder's refusal speaks of its own back-ends; the user gets a plain sentence.
        if (problem) dispatch({ type: 'pause-refused', message: 'Pause is not available for this recording.' });
        else dispatch({ type: paused ? 'paused' : 'resumed', now: performance.now() });
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  useEffect(() => {
    if (state.since === null) return;
    const timer = setInterval(() => setNow(performance.now()), 250);
    return () => clearInterval(timer);
  }, [state.since]);

  async function ask(pause: boolean) {
    const sent = await panels.emit(panelEvents.pauseClicked, { pause });
    if (!sent.ok) dispatch({ type: 'problem', message: sent.error.message });
  }
  async function stop() {
    dispatch({ type: 'stopping', now: performance.now() });
    const sent = await panels.emit(panelEvents.stopClicked, null);
    if (!sent.ok) dispatch({ type: 'problem', message: sent.error.message });
  }

  const buttons = buttonsFor(state);
  return (
    <main class={`recorder-controls phase-${state.phase}`} data-phase={state.phase} data-mode={state.mode}>
      <span class={`rc-dot ${state.phase === 'recording' ? 'rc-live' : ''}`} aria-hidden="true" />
      <span class="rc-mode">{modeLabel(state.mode)}</span>
      <time class="rc-elapsed" aria-label="Elapsed time">
        {formatDuration(elapsedMs(state, state.since === null ? 0 : now))}
      </time>
      <div class="rc-buttons">
        {buttons.pause && (
          <button type="button" onClick={() => void ask(true)}>
            Pause
          </button>
        )}
        {buttons.resume && (
          <button type="button" onClick={() => void ask(false)}>
            Resume
          </button>
        )}
        <button type="button" class="rc-stop" disabled={!buttons.stop} onClick={() => void stop()}>
          Stop
        </button>
      </div>
      {state.problem && <p class="rc-problem">{state.problem}</p>}
    </main>
  );
}
