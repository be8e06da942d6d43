// The defaults of new recordings, one group per kind, saved as one record. Microphones and
// cameras are chosen from the devices this computer has.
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
import { recordingDefaultsSaved } from './recordingDefaults';
import { listCameras, type Camera } from './cameras';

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

// A device: the default one (null), one of those found, or a saved one no longer found.
function Device(props: {
  label: string;
  id: string | null;
  devices: { id: string; label: string }[];
  none: string;
  gone: string;
  onChange: (id: string | null) => void;
}) {
  const listed: [string, string][] = [['', props.none], ...props.devices.map((d): [string, string] => [d.id, d.label])];
  const options = optionsWith(listed, props.id, () => props.gone);
  return <Choice label={props.label} value={idText(props.id)} options={options} onChange={(v) => props.onChange(idValue(v))} />;
}

const Microphone = (p: { label: string; id: string | null; inputs: AudioInputDevice[]; onChange: (id: string | null) => void }) => (
  <Device {...p} devices={p.inputs} none="Default microphone" gone="Saved microphone (not connected)" />
);

const CameraChoice = (p: { label: string; id: string | null; cameras: Camera[]; onChange: (id: string | null) => void }) => (
  <Device {...p} devices={p.cameras} none="Default camera" gone="Saved camera (not connected)" />
);

export function DefaultsSettings({ settings, onEdited }: { settings: SettingsClient; onEdited?: (edited: boolean) => void }) {
  const { client } = useServices();
  const [defaults, setDefaults] = useState<MivoDefaults | null>(null);
  const [inputs, setInputs] = useState<AudioInputDevice[]>([]);
  const [cameras, setCameras] = useState<Camera[]>([]);
  const [edited, setEdited] = useState(false);
  useEffect(() => onEdited?.(edited), [edited]);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);

  useEffect(() => {
    void (async () => {
      const [stored, listed, found] = await Promise.all([
        settings.getMivoDefaults(),
        client.listRecordingAudioInputs(),
        listCameras(),
      ]);
      if (listed.ok) setInputs(listed.value);
      setCameras(found);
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
    recordingDefaultsSaved(defaults);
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
          <CameraChoice label="Camera" id={video.camera_device_id} cameras={cameras} onChange={set('video.capture', 'camera_device_id')} />
        </fieldset>
        <fieldset>
          <legend>Audio</legend>
          <Microphone label="Voice note microphone" id={audio.mic_device_id} inputs={inputs} onChange={set('audio.capture', 'mic_device_id')} />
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
          <CameraChoice label="Camera" id={overlay.device_id} cameras={cameras} onChange={set('camera.overlay', 'device_id')} />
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
