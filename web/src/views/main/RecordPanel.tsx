// Choosing what to record (a display, a window or a region, with microphone and computer audio)
// and the controls of the running recording. Its class names all start with "rp-", so no rule of
// another view (a list item called "recording", say) reaches the timer or the controls.
import type { AudioInputDevice, MonitorInfo, WindowInfo } from '../../ipc/schemas';
import type { RecordingAudioOptions } from '../../ipc/client';
import { formatDuration } from '../../format';
import type { CaptureOptions } from '../../flows/recording/controller';
import { phaseText, type RecordingState } from '../../flows/recording/machine';
import { pausable } from '../../flows/recording/leaves';
import './record-panel.css';

export type SourceKind = 'display' | 'window' | 'region';

export interface Choice {
  source: SourceKind;
  displayId: number | null;
  windowId: number | null;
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

const leafOf: Record<SourceKind, string> = {
  display: 'video.capture',
  window: 'video.capture.window',
  region: 'video.capture.region',
};

// The capture a choice starts: its leaf id, with the display or window chosen here and the audio.
// A region is dragged out on the screen once the recording is asked for.
export function captureOf(choice: Choice): { leafId: string; options: CaptureOptions } | string {
  const audio: RecordingAudioOptions = { microphone: choice.microphone, computer: choice.computer };
  if (choice.microphone && choice.micDeviceId !== '') audio.mic_device_id = choice.micDeviceId;
  const options: CaptureOptions = { audio };
  if (choice.source === 'display' && choice.displayId !== null) options.displayId = choice.displayId;
  if (choice.source === 'window') {
    if (choice.windowId === null) return 'Choose a window to record.';
    options.windowId = choice.windowId;
  }
  return { leafId: leafOf[choice.source], options };
}

interface Props {
  targets: Targets;
  choice: Choice;
  onChoice: (choice: Choice) => void;
  onRefreshWindows: () => void;
  state: RecordingState;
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
  const phase = p.state.phase;
  const busy = phase !== 'idle';
  const offersPause = !('plan' in p.state) || pausable(p.state.plan.controlsMode);
  // What keeps the choice from starting (a window source with no window chosen), said where the
  // state is, with Start off until it is mended.
  const capture = captureOf(choice);
  const refusal = phase === 'idle' && typeof capture === 'string' ? capture : null;

  return (
    <section class="panel rp" aria-labelledby="record-title">
      <h2 id="record-title">New recording</h2>
      <fieldset class="rp-sources" disabled={busy}>
        <legend>Record</legend>
        {sourceLabels.map(([kind, label]) => (
          <label key={kind} class={choice.source === kind ? 'rp-source rp-source--selected' : 'rp-source'}>
            <input type="radio" name="source" value={kind} checked={choice.source === kind} onChange={() => set({ source: kind })} />
            {label}
          </label>
        ))}
      </fieldset>

      <div class="rp-target" data-source={choice.source}>
        {choice.source === 'display' && (
          <label class="rp-field">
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
          <div class="rp-row">
            <label class="rp-field rp-field--grow">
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
        {choice.source === 'region' && <p class="rp-hint">Drag out the region on the screen once you start.</p>}
      </div>

      <fieldset class="rp-audio" disabled={busy}>
        <legend>Audio</legend>
        <div class="rp-row">
          <label class="rp-check">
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
            {choice.micDeviceId !== '' && !targets.inputs.some((d) => d.id === choice.micDeviceId) && (
              <option value={choice.micDeviceId}>Saved microphone (not connected)</option>
            )}
            {targets.inputs.map((d) => (
              <option key={d.id} value={d.id}>
                {d.label}
                {d.is_default ? ' (default)' : ''}
              </option>
            ))}
          </select>
        </div>
        <label class="rp-check" title={targets.computerAudioSupported ? '' : 'Computer audio cannot be recorded on this system.'}>
          <input
            type="checkbox"
            checked={choice.computer && targets.computerAudioSupported}
            disabled={!targets.computerAudioSupported}
            onChange={(e) => set({ computer: (e.target as HTMLInputElement).checked })}
          />
          Computer audio
        </label>
      </fieldset>

      <div class="rp-controls" role="group" aria-label="Recording controls">
        <span class={`rp-timer rp-timer--${phase}`} role="timer" aria-live="off" aria-label="Elapsed time">
          <span class="rp-dot" aria-hidden="true" />
          {formatDuration(p.elapsedMs)}
        </span>
        <span class={refusal ? 'rp-phase rp-phase--refused' : 'rp-phase'} aria-live="polite">
          {refusal ?? phaseText(p.state)}
        </span>
        <span class="rp-actions">
        {phase !== 'recording' && phase !== 'paused' && phase !== 'stopping' ? (
          <button type="button" class="primary" disabled={phase !== 'idle' || refusal !== null} title={refusal ?? undefined} onClick={p.onStart}>
            Start recording
          </button>
        ) : (
          <>
            {phase === 'paused' ? (
              <button type="button" class="secondary" onClick={p.onResume}>
                Resume
              </button>
            ) : (
              offersPause && (
                <button type="button" class="secondary" disabled={phase === 'stopping'} onClick={p.onPause}>
                  Pause
                </button>
              )
            )}
            <button type="button" class="danger" disabled={phase === 'stopping'} onClick={p.onStop}>
              Stop
            </button>
          </>
        )}
        </span>
      </div>
    </section>
  );
}
