import { describe, expect, it } from 'vitest';
import { createSettingsClient, MivoDefaults, type HotkeyBindingStatus } from '../src/ipc/settings';
import type { Transport } from '../src/ipc/transport';
import {
  chordLabel,
  isKeyCode,
  NEEDS_MODIFIER,
  recordKey,
  recorderLabel,
  sameChord,
  startRecorder,
  type KeyInput,
  type Recorder,
  type RecorderStep,
} from '../src/views/settings/chord';
import { chordOwner, cleared, rowsOf, statusOf, titleOf, toggled, withChord } from '../src/views/settings/bindings';
import { defaultAudio, startChoice, lastMicrophone, rememberMicrophone, LAST_MICROPHONE_KEY } from '../src/views/settings/recordingDefaults';
import { camerasOf } from '../src/views/settings/cameras';
import { idValue, micStartChoice, micStartValue, optionsWith, sourceChoice, withField } from '../src/views/settings/defaults';

const up = { ctrlKey: false, altKey: false, shiftKey: false, metaKey: false };
const down = (code: string, flags: Partial<KeyInput> = {}): KeyInput => ({ type: 'keydown', code, ...up, ...flags });
const release = (code: string, flags: Partial<KeyInput> = {}): KeyInput => ({ type: 'keyup', code, ...up, ...flags });

// Feeds the events in order, as long as the recorder waits; answers the last step.
function play(events: KeyInput[]): RecorderStep {
  let recorder: Recorder = startRecorder();
  let step: RecorderStep = { kind: 'waiting', recorder };
  for (const event of events) {
    step = recordKey(recorder, event);
    if (step.kind !== 'waiting') return step;
    recorder = step.recorder;
  }
  return step;
}

describe('recording a shortcut', () => {
  it.each<[string, KeyInput[], RecorderStep]>([
    [
      'modifiers from the event flags, written Ctrl, Alt, Shift, Super',
      [down('KeyR', { shiftKey: true, ctrlKey: true, metaKey: true, altKey: true })],
      { kind: 'done', mods: ['Ctrl', 'Alt', 'Shift', 'Super'], code: 'KeyR' },
    ],
    [
      'Super seen only as a held key',
      [down('MetaLeft'), down('Digit1', { shiftKey: true })],
      { kind: 'done', mods: ['Shift', 'Super'], code: 'Digit1' },
    ],
    [
      'a modifier released before the key no longer counts',
      [down('ControlLeft', { ctrlKey: true }), down('AltRight', { ctrlKey: true, altKey: true }), release('ControlLeft', { altKey: true }), down('F5', { altKey: true })],
      { kind: 'done', mods: ['Alt'], code: 'F5' },
    ],
    ['a function key alone is a shortcut', [down('F9')], { kind: 'done', mods: [], code: 'F9' }],
    ['Print Screen alone is a shortcut', [down('PrintScreen')], { kind: 'done', mods: [], code: 'PrintScreen' }],
    ['Escape alone cancels', [down('Escape')], { kind: 'cancel' }],
    ['Backspace alone clears', [down('Backspace')], { kind: 'clear' }],
    ['Delete alone clears', [down('Delete')], { kind: 'clear' }],
    ['Escape with a modifier is a shortcut', [down('Escape', { ctrlKey: true })], { kind: 'done', mods: ['Ctrl'], code: 'Escape' }],
    [
      'punctuation and arrows are keys',
      [down('Slash', { ctrlKey: true, shiftKey: true })],
      { kind: 'done', mods: ['Ctrl', 'Shift'], code: 'Slash' },
    ],
  ])('%s', (_name, events, expected) => {
    expect(play(events)).toEqual(expected);
  });

  it.each<[string, KeyInput[], string | null, string[]]>([
    ['a bare key is refused with the reason', [down('KeyK')], NEEDS_MODIFIER, []],
    ['a bare key that moves the cursor is refused too', [down('ArrowUp')], NEEDS_MODIFIER, []],
    ['a key no shortcut may use', [down('Numpad1', { ctrlKey: true })], 'Numpad1 cannot be part of a shortcut.', []],
    ['modifiers alone wait for the key', [down('ShiftLeft', { shiftKey: true }), down('ControlRight', { ctrlKey: true, shiftKey: true })], null, ['Ctrl', 'Shift']],
    ['a repeated key does nothing', [down('KeyA', { ctrlKey: true, repeat: true })], null, []],
    ['a key going up does nothing', [release('KeyA', { ctrlKey: true })], null, []],
  ])('%s', (_name, events, hint, held) => {
    const step = play(events);
    expect(step.kind).toBe('waiting');
    if (step.kind !== 'waiting') return;
    expect(step.recorder.hint).toBe(hint);
    expect(step.recorder.held).toEqual(held);
  });

  it('shows what is held, then the prompt again', () => {
    const step = play([down('ControlLeft', { ctrlKey: true }), down('AltLeft', { ctrlKey: true, altKey: true })]);
    expect(step.kind === 'waiting' && recorderLabel(step.recorder)).toBe('Ctrl + Alt + …');
    expect(recorderLabel(startRecorder())).toBe('Press a shortcut…');
  });

  it('knows the key codes the engine accepts', () => {
    for (const code of ['KeyA', 'KeyZ', 'Digit0', 'Digit9', 'F1', 'F24', 'ArrowUp', 'PrintScreen', 'Backquote', 'Space'])
      expect(isKeyCode(code), code).toBe(true);
    for (const code of ['keya', 'Digit10', 'F25', 'F0', 'Numpad1', 'ShiftLeft', 'MediaPlayPause', 'IntlBackslash', ''])
      expect(isKeyCode(code), code).toBe(false);
  });
});

describe('shortcut labels', () => {
  it.each<[string[], string, string]>([
    [['Super', 'Shift'], 'Digit1', 'Super + Shift + 1'],
    [['Ctrl', 'Alt'], 'KeyK', 'Ctrl + Alt + K'],
    [['Cmd'], 'BracketLeft', 'Cmd + ['],
    [['Ctrl'], 'ArrowLeft', 'Ctrl + ←'],
    [['Alt'], 'F12', 'Alt + F12'],
    [['Super'], '', ''],
  ])('%j %s', (mods, code, label) => {
    expect(chordLabel(mods, code)).toBe(label);
  });

  it('compares chords by the modifiers they stand for', () => {
    expect(sameChord({ mods: ['Cmd', 'Shift'], code: 'Digit1' }, { mods: ['Shift', 'Super', 'Win'], code: 'Digit1' })).toBe(true);
    expect(sameChord({ mods: ['Ctrl'], code: 'KeyK' }, { mods: ['Ctrl', 'Alt'], code: 'KeyK' })).toBe(false);
    expect(sameChord({ mods: ['Ctrl'], code: 'KeyK' }, { mods: ['Ctrl'], code: 'KeyJ' })).toBe(false);
    expect(sameChord({ mods: ['Hyper'], code: 'KeyK' }, { mods: ['Hyper'], code: 'KeyK' })).toBe(false);
    expect(sameChord({ mods: [], code: '' }, { mods: [], code: '' })).toBe(false);
  });
});

const answer: HotkeyBindingStatus[] = [
  { leaf_id: 'mivo.new_menu', mods: ['Super', 'Alt'], code: 'KeyK', enabled: false, status: 'disabled', error: null },
  { leaf_id: 'image.capture.full_screen', mods: ['Super', 'Shift'], code: 'Digit1', enabled: true, status: 'ok', error: null },
  { leaf_id: 'video.capture', mods: [], code: 'KeyQ', enabled: true, status: 'invalid', error: 'only F1 to F24 and Print Screen work without a modifier key (Ctrl, Alt, Shift or Super)' },
  { leaf_id: 'legacy.thing', mods: ['Ctrl'], code: 'KeyL', enabled: true, status: 'conflict', error: 'Ctrl+KeyL is taken by another program' },
  { leaf_id: 'audio.capture', mods: [], code: '', enabled: false, status: 'pending', error: null },
];

describe('binding rows', () => {
  it('show the engine status, with its own reason when a shortcut could not be registered', () => {
    expect(rowsOf(answer).map(statusOf)).toEqual([
      { label: 'Off', tone: 'muted', detail: null },
      { label: 'Active', tone: 'good', detail: null },
      { label: 'Cannot be used', tone: 'bad', detail: 'only F1 to F24 and Print Screen work without a modifier key (Ctrl, Alt, Shift or Super)' },
      { label: 'Taken', tone: 'bad', detail: 'Ctrl+KeyL is taken by another program' },
      { label: 'Not registered yet', tone: 'muted', detail: null },
    ]);
  });

  it('mark every change as not saved, and a recorded shortcut switches its binding on', () => {
    const rows = rowsOf(answer);
    const recorded = withChord(rows, 0, ['Ctrl', 'Alt'], 'KeyN');
    expect(recorded[0]).toEqual({
      binding: { leaf_id: 'mivo.new_menu', mods: ['Ctrl', 'Alt'], code: 'KeyN', enabled: true },
      status: 'disabled',
      error: null,
      edited: true,
    });
    expect(statusOf(recorded[0]!).label).toBe('Not saved yet');
    expect(recorded.slice(1)).toEqual(rows.slice(1));
    expect(cleared(rows, 1)[1]!.binding).toEqual({ leaf_id: 'image.capture.full_screen', mods: [], code: '', enabled: false });
    expect(toggled(rows, 1, false)[1]!.binding.enabled).toBe(false);
    expect(rows[1]!.binding.enabled).toBe(true);
  });

  it('find another enabled binding that presses the same keys', () => {
    const rows = rowsOf(answer);
    expect(chordOwner(rows, 0, ['Shift', 'Cmd'], 'Digit1')).toBe(1);
    expect(chordOwner(rows, 1, ['Super', 'Shift'], 'Digit1')).toBe(-1);
    // A disabled binding does not hold its keys.
    expect(chordOwner(rows, 1, ['Super', 'Alt'], 'KeyK')).toBe(-1);
  });

  it('are titled by their preset', () => {
    const presets = [{ leaf_id: 'video.capture', label: 'Full screen', group: 'Video', description: 'Start recording.' }];
    expect(titleOf('video.capture', presets)).toEqual({ title: 'Video · Full screen', description: 'Start recording.' });
    expect(titleOf('legacy.thing', presets)).toEqual({ title: 'legacy.thing', description: '' });
    expect(titleOf('', presets).title).toBe('(no capture)');
  });
});

const firstStart = {
  'video.capture': { source: '', camera_device_id: null, mic_device_id: null },
  'audio.capture': { mic_device_id: null, include_system_audio: false, mic_on_start: null },
  'camera.overlay': { shape: 'circle', visible_on_start: false, device_id: null },
  'main.window': { visible_on_start: true },
};

describe('recording defaults form', () => {
  it('keeps what it does not offer until the user changes it', () => {
    const stored = MivoDefaults.parse({
      ...firstStart,
      'video.capture': { source: 'monitor-2', camera_device_id: '', mic_device_id: '57' },
      'camera.overlay': { shape: 'hexagon', visible_on_start: true, device_id: '/dev/video0' },
    });
    // Unchanged fields travel back exactly as they came, empty texts included.
    const changed = withField(stored, 'audio.capture', 'include_system_audio', true);
    expect(changed).toEqual({ ...stored, 'audio.capture': { ...stored['audio.capture'], include_system_audio: true } });
    expect(stored['audio.capture'].include_system_audio).toBe(false);
    expect(sourceChoice(changed['video.capture'].source)).toBe('full_screen');
    expect(optionsWith([['circle', 'Circle']], 'hexagon', (s) => s)).toEqual([['circle', 'Circle'], ['hexagon', 'hexagon']]);
    expect(optionsWith([['circle', 'Circle']], 'circle', (s) => s)).toEqual([['circle', 'Circle']]);
    expect(optionsWith([['', 'Default']], null, (s) => s)).toEqual([['', 'Default']]);
  });

  it.each<[string, 'full_screen' | 'window' | 'region']>([
    ['', 'full_screen'],
    ['full_screen', 'full_screen'],
    ['window', 'window'],
    ['region', 'region'],
    ['Window', 'full_screen'],
  ])('source %j shows as %s', (source, choice) => {
    expect(sourceChoice(source)).toBe(choice);
  });

  it('maps the microphone at start and device fields both ways', () => {
    for (const value of [null, true, false]) expect(micStartValue(micStartChoice(value))).toBe(value);
    expect(idValue('')).toBeNull();
    expect(idValue('  ')).toBeNull();
    expect(idValue(' 42 ')).toBe('42');
  });

  it('refuses an answer with a missing section or a null where none is allowed', () => {
    expect(MivoDefaults.safeParse(firstStart).success).toBe(true);
    const { 'main.window': _, ...noMain } = firstStart;
    expect(MivoDefaults.safeParse(noMain).success).toBe(false);
    expect(MivoDefaults.safeParse({ ...firstStart, 'camera.overlay': { ...firstStart['camera.overlay'], shape: null } }).success).toBe(false);
  });
});

describe('settings commands', () => {
  function channel(answers: Record<string, unknown>) {
    const sent: [string, unknown][] = [];
    const transport: Transport = {
      invoke: async (command, args) => {
        sent.push([command, args]);
        const value = answers[command];
        if (typeof value === 'string') throw value;
        return value;
      },
      listen: async () => async () => {},
      emit: async () => null,
    };
    return { sent, client: createSettingsClient(transport) };
  }

  it('send the bindings with their stored fields only, under "bindings"', async () => {
    const { sent, client } = channel({ set_hotkeys: answer });
    const rows = rowsOf(answer);
    const saved = await client.setHotkeys(rows.map((r) => ({ ...r.binding, status: 'ok', preset: 'x' }) as never));
    expect(saved).toEqual({ ok: true, value: answer });
    expect(sent[0]![0]).toBe('set_hotkeys');
    const sentRows = (sent[0]![1] as { bindings: unknown[] }).bindings;
    expect(sentRows[2]).toEqual({ leaf_id: 'video.capture', mods: [], code: 'KeyQ', enabled: true });
  });

  it('send the defaults under "defaults" and answer the write error as the command text', async () => {
    const failure = 'write "/home/u/.config/com.tarnwick.mivor/mivo_defaults.json": Permission denied (os error 13)';
    const { sent, client } = channel({ set_mivo_defaults: failure, get_mivo_defaults: firstStart });
    expect(await client.getMivoDefaults()).toEqual({ ok: true, value: firstStart });
    expect(await client.setMivoDefaults(firstStart)).toEqual({
      ok: false,
      error: { kind: 'command', command: 'set_mivo_defaults', message: failure },
    });
    expect(sent[1]).toEqual(['set_mivo_defaults', { defaults: firstStart }]);
  });

  it('refuse a status word the engine does not write', async () => {
    const { client } = channel({ get_hotkeys: [{ ...answer[0], status: 'registered' }] });
    const got = await client.getHotkeys();
    expect(got.ok).toBe(false);
    expect(!got.ok && got.error.kind).toBe('answer');
  });
});

describe('what a new recording starts from', () => {
  const saved = (change: { source?: string; mic?: string | null; on?: boolean | null; computer?: boolean; camera?: [boolean, string | null] } = {}): MivoDefaults => ({
    'video.capture': { source: change.source ?? 'full_screen', camera_device_id: 'cam-video', mic_device_id: change.mic ?? null },
    'audio.capture': { mic_device_id: null, include_system_audio: change.computer ?? false, mic_on_start: change.on ?? null },
    'camera.overlay': { shape: 'circle', visible_on_start: change.camera?.[0] ?? false, device_id: change.camera?.[1] ?? null },
    'main.window': { visible_on_start: false },
  });
  const last = { on: true, deviceId: '57' };

  it.each<[string, MivoDefaults | null, typeof last | null, Partial<ReturnType<typeof startChoice>>]>([
    ['nothing saved, nothing remembered', null, null, { source: 'display', microphone: false, micDeviceId: '', computer: false, mainVisibleOnStart: true }],
    ['"as last time" takes the remembered microphone', saved(), last, { microphone: true, micDeviceId: '57' }],
    ['a saved microphone and "off" win over the last one', saved({ mic: '12', on: false }), last, { microphone: false, micDeviceId: '12' }],
    ['the saved source, computer audio and main window', saved({ source: 'window', computer: true }), null, { source: 'window', computer: true, mainVisibleOnStart: false }],
    ['an unknown source is a full screen', saved({ source: 'spaceship' }), null, { source: 'display' }],
    ['the overlay’s own camera first', saved({ camera: [true, 'cam-overlay'] }), null, { cameraOnStart: true, cameraDeviceId: 'cam-overlay' }],
    ['else the screen recording’s camera', saved({ camera: [false, null] }), null, { cameraOnStart: false, cameraDeviceId: 'cam-video' }],
  ])('%s', (_name, defaults, remembered, expected) => {
    expect(startChoice(defaults, remembered)).toMatchObject(expected);
  });

  it.each<[string, Parameters<typeof defaultAudio>[0], Partial<ReturnType<typeof startChoice>>, unknown]>([
    ['a silent screen recording stays silent', { product: 'movie', microphone: false, computer: false }, {}, { microphone: false, computer: false }],
    [
      'a screen recording takes the default microphone and computer audio',
      { product: 'movie', microphone: false, computer: false },
      { microphone: true, micDeviceId: '57', computer: true },
      { microphone: true, computer: true, mic_device_id: '57' },
    ],
    [
      'the full-screen leaf, "(no microphone)", leaves the last microphone out',
      { product: 'movie', microphone: false, computer: false, withoutMicrophone: true },
      { microphone: true, micDeviceId: '57', computer: true },
      { microphone: false, computer: true },
    ],
    ['a meeting always records both', { product: 'movie', microphone: true, computer: true }, { micDeviceId: '57' }, { microphone: true, computer: true, mic_device_id: '57' }],
    ['a device without the microphone is not sent', { product: 'movie', microphone: false, computer: false }, { micDeviceId: '57' }, { microphone: false, computer: false }],
    [
      'a voice note always has its own microphone',
      { product: 'voice', microphone: true, computer: false },
      { microphone: false, micDeviceId: '57', voiceMicDeviceId: '9' },
      { microphone: true, computer: false, mic_device_id: '9' },
    ],
  ])('capture audio: %s', (_name, plan, change, audio) => {
    expect(defaultAudio(plan, { ...startChoice(null, null), ...change })).toEqual(audio);
  });

  it('remembers the microphone choice, and ignores what it did not write', () => {
    const store = new Map<string, string>();
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
    expect(lastMicrophone(storage)).toBeNull();
    rememberMicrophone({ on: true, deviceId: '3' }, storage);
    expect(lastMicrophone(storage)).toEqual({ on: true, deviceId: '3' });
    for (const junk of ['{', '[]', '{"on":"yes","deviceId":"3"}']) {
      store.set(LAST_MICROPHONE_KEY, junk);
      expect(lastMicrophone(storage)).toBeNull();
    }
  });

  it('lists cameras only, numbered when the web view hides their names', () => {
    expect(
      camerasOf([
        { kind: 'audioinput', deviceId: 'm', label: 'Mic' },
        { kind: 'videoinput', deviceId: 'a', label: 'Front camera' },
        { kind: 'videoinput', deviceId: 'b', label: '' },
        { kind: 'videoinput', deviceId: '', label: '' },
      ]),
    ).toEqual([
      { id: 'a', label: 'Front camera' },
      { id: 'b', label: 'Camera 2' },
    ]);
  });
});
