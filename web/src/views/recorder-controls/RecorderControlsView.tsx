// The recorder controls window's view: the mode, the elapsed time, pause and resume where the
// recorder allows it, and stop. Stop goes to the window that started the recording (the
// "mivor:recorder:stop-clicked" event), which stops it and takes the movie on from there.
import { useEffect, useMemo, useReducer, useState } from 'preact/hooks';
import type { Route } from '../../router';
import { createPanelsClient, panelEvents } from '../../ipc/panels';
import { describe } from '../../ipc/result';
import { formatDuration } from '../../format';
import { buttonsFor, elapsedMs, initialControls, modeLabel, pauseCommands, reduceControls } from './controls';
import './recorder-controls.css';

export function RecorderControlsView(_props: { route: Extract<Route, { view: 'recorder-controls' }> }) {
  const panels = useMemo(() => createPanelsClient(), []);
  const [state, dispatch] = useReducer(reduceControls, initialControls);
  const [now, setNow] = useState(Date.now());

  useEffect(() => {
    const stops = [
      panels.on(panelEvents.controlsConfigure, ({ mode }) => dispatch({ type: 'configure', mode })),
      panels.on(panelEvents.controlsShown, () => dispatch({ type: 'shown', now: Date.now() })),
      panels.on(panelEvents.controlsHidden, () => dispatch({ type: 'hidden' })),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  useEffect(() => {
    if (state.since === null) return;
    const timer = setInterval(() => setNow(Date.now()), 250);
    return () => clearInterval(timer);
  }, [state.since]);

  const commands = pauseCommands(state.mode);
  async function pause() {
    const paused = await panels.run(commands.pause);
    if (paused.ok) dispatch({ type: 'paused', now: Date.now() });
    else dispatch({ type: 'pause-refused', message: `Pause is not available: ${describe(paused.error)}` });
  }
  async function resume() {
    const resumed = await panels.run(commands.resume);
    if (resumed.ok) dispatch({ type: 'resumed', now: Date.now() });
    else dispatch({ type: 'problem', message: `Could not resume: ${describe(resumed.error)}` });
  }
  async function stop() {
    dispatch({ type: 'stopping' });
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
          <button type="button" onClick={() => void pause()}>
            Pause
          </button>
        )}
        {buttons.resume && (
          <button type="button" onClick={() => void resume()}>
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
