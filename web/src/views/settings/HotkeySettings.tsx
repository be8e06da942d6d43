// The keyboard shortcuts: each capture's binding with the engine's status for it, recording a
// new shortcut from the keyboard, clearing or switching one off, and saving the list.
import { useEffect, useRef, useState } from 'preact/hooks';
import { describe } from '../../ipc/result';
import type { PresetInfo, SettingsClient } from '../../ipc/settings';
import { anyEdited, chordOwner, cleared, rowsOf, statusOf, titleOf, toggled, withChord, type BindingRow } from './bindings';
import { chordLabel, recordKey, recorderLabel, startRecorder, type KeyInput, type Recorder } from './chord';

interface Recording {
  index: number;
  recorder: Recorder;
}

const keyInput = (e: KeyboardEvent): KeyInput => ({
  type: e.type === 'keyup' ? 'keyup' : 'keydown',
  code: e.code,
  repeat: e.repeat,
  ctrlKey: e.ctrlKey,
  altKey: e.altKey,
  shiftKey: e.shiftKey,
  metaKey: e.metaKey,
});

export function HotkeySettings({
  settings,
  onRecording,
  onEdited,
}: {
  settings: SettingsClient;
  onRecording: (on: boolean) => void;
  onEdited?: (edited: boolean) => void;
}) {
  const [presets, setPresets] = useState<PresetInfo[]>([]);
  const [rows, setRows] = useState<BindingRow[] | null>(null);
  const [recording, setRecording] = useState<Recording | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const recordingRef = useRef(recording);
  recordingRef.current = recording;

  const answered = (result: Awaited<ReturnType<SettingsClient['getHotkeys']>>, done: string | null) => {
    if (!result.ok) return setMessage({ text: describe(result.error), error: true });
    setRows(rowsOf(result.value));
    setMessage(done ? { text: done, error: false } : null);
  };

  const load = async () => {
    const [listed, current] = await Promise.all([settings.listPresets(), settings.getHotkeys()]);
    if (listed.ok) setPresets(listed.value);
    answered(current, null);
    if (!listed.ok) setMessage({ text: describe(listed.error), error: true });
  };
  useEffect(() => void load(), [settings]);

  useEffect(() => onRecording(recording !== null), [recording !== null]);
  const unsaved = rows !== null && anyEdited(rows);
  useEffect(() => onEdited?.(unsaved), [unsaved]);

  // While a shortcut is recorded every key goes to the recorder, not to the page. A shortcut the
  // program already holds never reaches the page: the desktop hands it to the program, which
  // fires its capture through window.__mivorHotkeyCapture; while recording that says whose it is.
  const recordingOn = recording !== null;
  useEffect(() => {
    if (!recordingOn) return;
    const onKey = (e: KeyboardEvent) => {
      const current = recordingRef.current;
      const list = rowsRef.current;
      if (!current || !list) return;
      e.preventDefault();
      e.stopPropagation();
      const step = recordKey(current.recorder, keyInput(e));
      if (step.kind === 'waiting') return setRecording({ ...current, recorder: step.recorder });
      setRecording(null);
      if (step.kind === 'clear') setRows(cleared(list, current.index));
      if (step.kind !== 'done') return;
      const owner = chordOwner(list, current.index, step.mods, step.code);
      if (owner >= 0) {
        const title = titleOf(list[owner]!.binding.leaf_id, presets).title;
        return setRecording({ ...current, recorder: { held: [], hint: `${chordLabel(step.mods, step.code)} is already used for ${title}.` } });
      }
      setRows(withChord(list, current.index, step.mods, step.code));
    };
    const previous = window.__mivorHotkeyCapture;
    const taken = (leafId: string) => {
      const current = recordingRef.current;
      if (!current) return;
      const hint = `That shortcut is already used for ${titleOf(leafId, presets).title}.`;
      setRecording({ ...current, recorder: { held: [], hint } });
    };
    window.__mivorHotkeyCapture = taken;
    const lost = () => setRecording((r) => r && { ...r, recorder: { ...r.recorder, held: [] } });
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKey, true);
    window.addEventListener('blur', lost);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('keyup', onKey, true);
      window.removeEventListener('blur', lost);
      if (window.__mivorHotkeyCapture === taken) window.__mivorHotkeyCapture = previous;
    };
  }, [recordingOn, presets]);

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };
  const save = () =>
    run(async () => answered(await settings.setHotkeys((rows ?? []).map((r) => r.binding)), 'Shortcuts saved.'));
  const registerAgain = () => run(async () => answered(await settings.refreshHotkeys(), 'Shortcuts registered again.'));
  const discard = () => run(async () => answered(await settings.getHotkeys(), null));

  if (rows === null)
    return (
      <section class="panel settings-section">
        <h2>Keyboard shortcuts</h2>
        {message ? <p class={message.error ? 'settings-error' : 'settings-done'}>{message.text}</p> : <p class="empty">Loading…</p>}
      </section>
    );

  const edited = anyEdited(rows);
  return (
    <section class="panel settings-section hotkeys">
      <h2>Keyboard shortcuts</h2>
      <p class="settings-help">Shortcuts work everywhere on the desktop. Each needs Ctrl, Alt, Shift or Super.</p>
      <ul class="binding-list">
        {rows.map((row, index) => {
          const { title, description } = titleOf(row.binding.leaf_id, presets);
          const status = statusOf(row);
          const here = recording?.index === index ? recording : null;
          const chord = chordLabel(row.binding.mods, row.binding.code);
          return (
            <li key={index} class={`binding${here ? ' binding--recording' : ''}`} data-leaf={row.binding.leaf_id}>
              <div class="binding-title">
                <span class="name">{title}</span>
                {description && <span class="binding-description">{description}</span>}
              </div>
              <label class="check binding-on">
                <input
                  type="checkbox"
                  checked={row.binding.enabled}
                  disabled={busy || !!recording}
                  onChange={(e) => {
                    const on = (e.target as HTMLInputElement).checked;
                    setRows((r) => r && toggled(r, index, on));
                  }}
                />
                On
              </label>
              <kbd class={`chord${chord ? '' : ' unset'}`}>{here ? recorderLabel(here.recorder) : chord || 'Not set'}</kbd>
              <span class={`badge ${status.tone}`}>{status.label}</span>
              <div class="binding-actions">
                {here ? (
                  <button onClick={() => setRecording(null)}>Cancel</button>
                ) : (
                  <button disabled={busy || !!recording} onClick={() => setRecording({ index, recorder: startRecorder() })}>
                    {chord ? 'Change' : 'Record'}
                  </button>
                )}
                <button disabled={busy || !!recording || (!chord && !row.binding.enabled)} onClick={() => setRows((r) => r && cleared(r, index))}>
                  Clear
                </button>
              </div>
              {here?.recorder.hint && <p class="binding-hint">{here.recorder.hint}</p>}
              {!here && status.detail && <p class="binding-problem">{status.detail}</p>}
              {here && !here.recorder.hint && (
                <p class="binding-hint quiet">Esc cancels, Backspace clears the shortcut.</p>
              )}
            </li>
          );
        })}
      </ul>
      <div class="settings-actions">
        <button class="primary" disabled={busy || !!recording || !edited} onClick={save}>
          Save shortcuts
        </button>
        <button disabled={busy || !!recording || !edited} onClick={discard}>
          Undo changes
        </button>
        <button disabled={busy || !!recording || edited} onClick={registerAgain}>
          Register again
        </button>
        {message && <p class={message.error ? 'settings-error' : 'settings-done'}>{message.text}</p>}
      </div>
    </section>
  );
}
