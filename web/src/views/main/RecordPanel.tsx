// Choosing what to record (a display, a window or a region, with microphone and computer audio)
// and the controls of the running recording.
import type { AudioInputDevice, MonitorInfo, WindowInfo } from '../../ipc/schemas';
import type { RecordingAudioOptions, VideoScope } from '../../ipc/client';
import { formatDuration } from '../../format';

export type SourceKind = 'display' | 'window' | 'region';

export interface Choice {
  source: SourceKind;
  displayId: number | null;
  windowId: number | null;
  region: { x: number; y: number; w: number; h: number };
  microphone: boolean;
  micDeviceId: string; // "" = the default microphone
  computer: boolean;
}

export interface Targets {
  monitors: MonitorInfo[];
  windows: WindowInfo[];
  inputs: AudioInputDevice[];
  computerAudioSupported: boolean;
}

export type Phase = 'idle' | 'starting' | 'recording' | 'paused' | 'stopping';

// The start command's arguments for a choice, or why it cannot start.
export function startArguments(
  choice: Choice,
): { scope: VideoScope; withAudio: boolean; audioOptions: RecordingAudioOptions } | string {
  let scope: VideoScope;
  if (choice.source === 'display') {
    scope = choice.displayId === null ? { kind: 'fullscreen' } : { kind: 'fullscreen', display_id: choice.displayId };
  } else if (choice.source === 'window') {
    if (choice.windowId === null) return 'Choose a window to record.';
    scope = { kind: 'window', window_id: choice.windowId };
  } else {
    const { x, y, w, h } = choice.region;
    if (![x, y, w, h].every(Number.isInteger) || w <= 0 || h <= 0) return 'The region needs a whole-number position and a size above zero.';
    scope = { kind: 'region', x, y, w, h };
  }
  const audioOptions: RecordingAudioOptions = { microphone: choice.microphone, computer: choice.computer };
  if (choice.microphone && choice.micDeviceId !== '') audioOptions.mic_device_id = choice.micDeviceId;
  return { scope, withAudio: choice.microphone || choice.computer, audioOptions };
}

interface Props {
  targets: Targets;
  choice: Choice;
  onChoice: (choice: Choice) => void;
  onRefreshWindows: () => void;
  phase: Phase;
  elapsedMs: number;
  onStart: () => void;
  onPause: () => void;
  onResume: () => void;
  onStop: () => void;
}

const sourceLabels: [SourceKind, string][] = [
  ['display', 'Display'],
  ['window', 'Window'],
  ['region', 'Region'],
];

function windowLabel(w: WindowInfo): string {
  const title = w.title.trim() || 'Untitled';
  return w.app_name && w.app_name !== title ? `${w.app_name} — ${title}` : title;
}

export function RecordPanel(p: Props) {
  const { choice, targets } = p;
  const set = (change: Partial<Choice>) => p.onChoice({ ...choice, ...change });
  const busy = p.phase !== 'idle';
  const setRegion = (key: keyof Choice['region'], text: string) =>
    set({ region: { ...choice.region, [key]: text.trim() === '' ? Number.NaN : Number(text) } });

  return (
    <section class="panel record" aria-labelledby="record-title">
      <h2 id="record-title">New recording</h2>
      <fieldset class="sources" disabled={busy}>
        <legend>Record</legend>
        {sourceLabels.map(([kind, label]) => (
          <label key={kind} class={choice.source === kind ? 'source selected' : 'source'}>
            <input type="radio" name="source" value={kind} checked={choice.source === kind} onChange={() => set({ source: kind })} />
            {label}
          </label>
        ))}
      </fieldset>

      <div class="target" data-source={choice.source}>
        {choice.source === 'display' && (
          <label class="field">
            <span>Display</span>
            <select
              disabled={busy}
              value={choice.displayId === null ? '' : String(choice.displayId)}
              onChange={(e) => set({ displayId: Number((e.target as HTMLSelectElement).value) })}
            >
              {targets.monitors.length === 0 && <option value="">Primary display</option>}
              {targets.monitors.map((m) => (
                <option key={m.id} value={String(m.id)}>
                  {`${m.name || 'Display ' + m.id} (${m.width}×${m.height})${m.is_primary ? ' — primary' : ''}`}
                </option>
              ))}
            </select>
          </label>
        )}
        {choice.source === 'window' && (
          <div class="field-row">
            <label class="field grow">
              <span>Window</span>
              <select
                disabled={busy}
                value={choice.windowId === null ? '' : String(choice.windowId)}
                onChange={(e) => {
                  const value = (e.target as HTMLSelectElement).value;
                  set({ windowId: value === '' ? null : Number(value) });
                }}
              >
                <option value="">{targets.windows.length ? 'Choose a window…' : 'No windows to record'}</option>
                {targets.windows.map((w) => (
                  <option key={w.id} value={String(w.id)}>
                    {windowLabel(w)}
                  </option>
                ))}
              </select>
            </label>
            <button type="button" class="secondary" disabled={busy} onClick={p.onRefreshWindows}>
              Refresh
            </button>
          </div>
        )}
        {choice.source === 'region' && (
          <div class="field-row region">
            {(['x', 'y', 'w', 'h'] as const).map((key) => (
              <label key={key} class="field small">
                <span>{{ x: 'Left', y: 'Top', w: 'Width', h: 'Height' }[key]}</span>
                <input
                  type="number"
                  step={1}
                  min={key === 'w' || key === 'h' ? 1 : undefined}
                  disabled={busy}
                  value={Number.isNaN(choice.region[key]) ? '' : String(choice.region[key])}
                  onInput={(e) => setRegion(key, (e.target as HTMLInputElement).value)}
                />
              </label>
            ))}
          </div>
        )}
      </div>

      <fieldset class="audio" disabled={busy}>
        <legend>Audio</legend>
        <div class="field-row">
          <label class="check">
            <input type="checkbox" checked={choice.microphone} onChange={(e) => set({ microphone: (e.target as HTMLInputElement).checked })} />
            Microphone
          </label>
          <select
            aria-label="Microphone device"
            disabled={!choice.microphone}
            value={choice.micDeviceId}
            onChange={(e) => set({ micDeviceId: (e.target as HTMLSelectElement).value })}
          >
            <option value="">Default microphone</option>
            {targets.inputs.map((d) => (
              <option key={d.id} value={d.id}>
                {d.label}
                {d.is_default ? ' (default)' : ''}
              </option>
            ))}
          </select>
        </div>
        <label class="check" title={targets.computerAudioSupported ? '' : 'Computer audio cannot be recorded on this system.'}>
          <input
            type="checkbox"
            checked={choice.computer && targets.computerAudioSupported}
            disabled={!targets.computerAudioSupported}
            onChange={(e) => set({ computer: (e.target as HTMLInputElement).checked })}
          />
          Computer audio
        </label>
      </fieldset>

      <div class="controls" role="group" aria-label="Recording controls">
        <span class={`elapsed ${p.phase}`} role="timer" aria-live="off" aria-label="Elapsed time">
          <span class="dot" aria-hidden="true" />
          {formatDuration(p.elapsedMs)}
        </span>
        <span class="phase" aria-live="polite">
          {{ idle: 'Ready', starting: 'Starting…', recording: 'Recording', paused: 'Paused', stopping: 'Saving…' }[p.phase]}
        </span>
        <span class="spacer" />
        {p.phase === 'idle' || p.phase === 'starting' ? (
          <button type="button" class="primary" disabled={p.phase === 'starting'} onClick={p.onStart}>
            Start recording
          </button>
        ) : (
          <>
            {p.phase === 'paused' ? (
              <button type="button" class="secondary" onClick={p.onResume}>
                Resume
              </button>
            ) : (
              <button type="button" class="secondary" disabled={p.phase === 'stopping'} onClick={p.onPause}>
                Pause
              </button>
            )}
            <button type="button" class="danger" disabled={p.phase === 'stopping'} onClick={p.onStop}>
              Stop
            </button>
          </>
        )}
      </div>
    </section>
  );
}
