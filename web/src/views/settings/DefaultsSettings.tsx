// The defaults of new recordings, one group per kind, saved as one record.
import { useEffect, useState } from 'preact/hooks';
import type { AudioInputDevice } from '../../ipc/schemas';
import { describe } from '../../ipc/result';
import type { MivoDefaults, SettingsClient } from '../../ipc/settings';
import { useServices } from '../context';
import {
  SHAPES,
  idText,
  idValue,
  micStartChoice,
  micStartValue,
  optionsWith,
  sourceChoice,
  withField,
  type MicStart,
  type SourceChoice,
} from './defaults';

const SOURCES: [SourceChoice, string][] = [
  ['full_screen', 'Full screen'],
  ['window', 'A window'],
  ['region', 'A region'],
];

const MIC_START: [MicStart, string][] = [
  ['last', 'As last time'],
  ['on', 'On'],
  ['off', 'Off'],
];

const valueOf = (e: Event) => (e.target as HTMLInputElement | HTMLSelectElement).value;
const checkedOf = (e: Event) => (e.target as HTMLInputElement).checked;

function Choice<T extends string>(props: { label: string; value: T; options: [T, string][]; onChange: (value: T) => void }) {
  return (
    <label class="field">
      <span>{props.label}</span>
      <select value={props.value} onChange={(e) => props.onChange(valueOf(e) as T)}>
        {props.options.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
    </label>
  );
}

function Check(props: { label: string; checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <label class="check">
      <input type="checkbox" checked={props.checked} onChange={(e) => props.onChange(checkedOf(e))} />
      {props.label}
    </label>
  );
}

// A microphone: the default one (null), one of the inputs, or a saved one no longer listed.
function Microphone(props: { label: string; id: string | null; inputs: AudioInputDevice[]; onChange: (id: string | null) => void }) {
  const listed: [string, string][] = [['', 'Default microphone'], ...props.inputs.map((d): [string, string] => [d.id, d.label])];
  const options = optionsWith(listed, props.id, (id) => `Saved device ${id}`);
  return <Choice label={props.label} value={idText(props.id)} options={options} onChange={(v) => props.onChange(idValue(v))} />;
}

function DeviceId(props: { label: string; id: string | null; onChange: (id: string | null) => void }) {
  return (
    <label class="field">
      <span>{props.label}</span>
      <input type="text" placeholder="Default camera" value={idText(props.id)} onChange={(e) => props.onChange(idValue(valueOf(e)))} />
    </label>
  );
}

export function DefaultsSettings({ settings }: { settings: SettingsClient }) {
  const { client } = useServices();
  const [defaults, setDefaults] = useState<MivoDefaults | null>(null);
  const [inputs, setInputs] = useState<AudioInputDevice[]>([]);
  const [edited, setEdited] = useState(false);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);

  useEffect(() => {
    void (async () => {
      const [stored, listed] = await Promise.all([settings.getMivoDefaults(), client.listRecordingAudioInputs()]);
      if (listed.ok) setInputs(listed.value);
      if (stored.ok) setDefaults(stored.value);
      else setMessage({ text: describe(stored.error), error: true });
    })();
  }, [settings]);

  if (!defaults)
    return (
      <section class="panel settings-section">
        <h2>Recording defaults</h2>
        {message ? <p class="settings-error">{message.text}</p> : <p class="empty">Loading…</p>}
      </section>
    );

  const set = <S extends keyof MivoDefaults, F extends keyof MivoDefaults[S]>(section: S, field: F) =>
    (value: MivoDefaults[S][F]) => {
      // From the latest record: two changes in one turn both count.
      setDefaults((d) => d && withField(d, section, field, value));
      setEdited(true);
      setMessage(null);
    };

  const save = async () => {
    setBusy(true);
    const saved = await settings.setMivoDefaults(defaults);
    setBusy(false);
    if (!saved.ok) return setMessage({ text: describe(saved.error), error: true });
    setEdited(false);
    setMessage({ text: 'Defaults saved.', error: false });
  };

  const video = defaults['video.capture'];
  const audio = defaults['audio.capture'];
  const overlay = defaults['camera.overlay'];
  return (
    <section class="panel settings-section defaults">
      <h2>Recording defaults</h2>
      <div class="defaults-grid">
        <fieldset>
          <legend>Screen recording</legend>
          <Choice
            label="Source"
            value={sourceChoice(video.source)}
            options={SOURCES}
            onChange={(v) => set('video.capture', 'source')(v)}
          />
          <Microphone label="Microphone" id={video.mic_device_id} inputs={inputs} onChange={set('video.capture', 'mic_device_id')} />
          <DeviceId label="Camera device" id={video.camera_device_id} onChange={set('video.capture', 'camera_device_id')} />
        </fieldset>
        <fieldset>
          <legend>Voice note</legend>
          <Microphone label="Microphone" id={audio.mic_device_id} inputs={inputs} onChange={set('audio.capture', 'mic_device_id')} />
          <Choice
            label="Microphone at start"
            value={micStartChoice(audio.mic_on_start)}
            options={MIC_START}
            onChange={(v) => set('audio.capture', 'mic_on_start')(micStartValue(v))}
          />
          <Check label="Include computer audio" checked={audio.include_system_audio} onChange={set('audio.capture', 'include_system_audio')} />
        </fieldset>
        <fieldset>
          <legend>Camera overlay</legend>
          <Choice
            label="Shape"
            value={overlay.shape}
            options={optionsWith(SHAPES, overlay.shape, (shape) => shape)}
            onChange={set('camera.overlay', 'shape')}
          />
          <DeviceId label="Camera device" id={overlay.device_id} onChange={set('camera.overlay', 'device_id')} />
          <Check label="Show when a recording starts" checked={overlay.visible_on_start} onChange={set('camera.overlay', 'visible_on_start')} />
        </fieldset>
        <fieldset>
          <legend>Main window</legend>
          <Check
            label="Show the main window at start"
            checked={defaults['main.window'].visible_on_start}
            onChange={set('main.window', 'visible_on_start')}
          />
        </fieldset>
      </div>
      <div class="settings-actions">
        <button class="primary" disabled={busy || !edited} onClick={save}>
          Save defaults
        </button>
        {message && <p class={message.error ? 'settings-error' : 'settings-done'}>{message.text}</p>}
      </div>
    </section>
  );
}
