// The capture launcher window's view: the capture presets by group. A click, Enter or a digit
// chooses one; the native side hides the launcher and starts that capture. Escape closes it.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { createHudClient, type PresetInfo } from '../../ipc/hud';
import { describe } from '../../ipc/result';
import type { Route } from '../../router';
import { groupsOf, keyHints, keyOutcome, launcherChoices, shortcutOf, walkOrder } from './launcherState';
import './capture-launcher.css';

export function CaptureLauncherView(_props: { route: Extract<Route, { view: 'capture-launcher' }> }) {
  const hud = useMemo(() => createHudClient(), []);
  const [presets, setPresets] = useState<PresetInfo[]>([]);
  const [highlight, setHighlight] = useState(0);
  const [requestId, setRequestId] = useState<string | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    void hud
      .listPresets()
      .then((listed) => (listed.ok ? setPresets(launcherChoices(listed.value)) : setError(describe(listed.error))));
    // Every show opens a new request: start again from the top.
    return hud.on('mivor:capture-launcher:opened', ({ requestId }) => {
      setRequestId(requestId);
      setHighlight(0);
      setError(null);
    });
  }, [hud]);

  const order = useMemo(() => walkOrder(presets), [presets]);
  const choose = async (leafId: string) => {
    const done = await hud.triggerCaptureFromLauncher(requestId ? { leafId, requestId } : { leafId });
    if (!done.ok) setError(describe(done.error));
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const outcome = keyOutcome(event.key, highlight, order);
      if (outcome.kind === 'none') return;
      event.preventDefault();
      if (outcome.kind === 'move') setHighlight(outcome.index);
      // The showing's request: a second Escape handled late must not hide a later showing.
      else if (outcome.kind === 'close') void hud.closeCaptureLauncher(requestId ? { requestId } : {});
      else void choose(outcome.leafId);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  return (
    <main class="capture-launcher" aria-labelledby="cl-title">
      <h1 id="cl-title">New Mivo</h1>
      {groupsOf(presets).map((group) => (
        <section key={group.name} aria-label={group.name}>
          <h2>{group.name}</h2>
          <ul>
            {group.presets.map((preset) => {
              const n = order.indexOf(preset);
              const digit = shortcutOf(n);
              return (
                <li key={preset.leaf_id}>
                  <button
                    class={n === highlight ? 'preset highlighted' : 'preset'}
                    data-leaf={preset.leaf_id}
                    onMouseEnter={() => setHighlight(n)}
                    onClick={() => void choose(preset.leaf_id)}
                  >
                    <span class="label">{preset.label}</span>
                    <span class="description">{preset.description}</span>
                    {digit && <kbd>{digit}</kbd>}
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      ))}
      {error && (
        <p class="error" role="alert">
          {error}
        </p>
      )}
      <footer class="keys" aria-label="Keys">
        {keyHints.map((hint) => (
          <span key={hint.shown}>
            <kbd>{hint.shown}</kbd> {hint.label}
          </span>
        ))}
      </footer>
    </main>
  );
}
