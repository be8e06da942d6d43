// The capture launcher window's view: the capture presets by group. A click, Enter or a digit
// chooses one; the native side hides the launcher and starts that capture. Escape closes it.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { createHudClient, type PresetInfo } from '../../ipc/hud';
import { describe } from '../../ipc/result';
import type { Route } from '../../router';
import { groupsOf, keyHints, keyOutcome, launcherChoices, shortcutOf, walkOrder } from './launcherState';
import './capture-launcher.css';

export function CaptureLauncherView(_props: { route: Extract<Route, { view: 'capture-launcher' }> }) {
  const hud = useMemo(() => createHudClient(), []);
  const [presets, setPresets] = useState<PresetInfo[]>([]);
  const [highlight, setShownHighlight] = useState(0);
  // The highlight as the keys see it, for the same reason as the request below.
  const highlighted = useRef(0);
  const setHighlight = (index: number) => {
    highlighted.current = index;
    setShownHighlight(index);
  };
  // The showing's request, read by the key listener the moment a key comes: a key handled between
  // the "opened" event and the next render must carry this showing's request, not the last one's
  // (refused as stale, the choice would be lost).
  const requestId = useRef<string | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);

  // The entries as the keys see them, and a key that came before they were listed: the launcher
  // can be shown, and take a digit, while its page still asks for them.
  const listed = useRef<PresetInfo[] | null>(null);
  const early = useRef<string | null>(null);

  useEffect(() => {
    void hud.listPresets().then((answer) => {
      if (!answer.ok) return setError(describe(answer.error));
      const choices = launcherChoices(answer.value);
      listed.current = walkOrder(choices);
      setPresets(choices);
      const key = early.current;
      early.current = null;
      if (key !== null) act(key);
    });
    // Every show opens a new request: start again from the top.
    return hud.on('mivor:capture-launcher:opened', (opened) => {
      requestId.current = opened.requestId;
      early.current = null;
      setHighlight(0);
      setError(null);
    });
  }, [hud]);

  const order = useMemo(() => walkOrder(presets), [presets]);
  const choose = async (leafId: string) => {
    const request = requestId.current;
    const done = await hud.triggerCaptureFromLauncher(request ? { leafId, requestId: request } : { leafId });
    if (!done.ok) setError(describe(done.error));
  };

  // Acts on a key; false when it means nothing here.
  function act(key: string): boolean {
    const outcome = keyOutcome(key, highlighted.current, listed.current ?? []);
    if (outcome.kind === 'none') return false;
    if (outcome.kind === 'move') setHighlight(outcome.index);
    // The showing's request: a second Escape handled late must not hide a later showing.
    else if (outcome.kind === 'close') {
      early.current = null;
      void hud.closeCaptureLauncher(requestId.current ? { requestId: requestId.current } : {});
    } else void choose(outcome.leafId);
    return true;
  }

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (act(event.key)) event.preventDefault();
      else if (listed.current === null && (event.key.length === 1 || event.key === 'Enter')) {
        // The latest key pressed before the entries came is acted on when they come.
        early.current = event.key;
        event.preventDefault();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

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
