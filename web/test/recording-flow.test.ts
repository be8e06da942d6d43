import { describe, expect, it } from 'vitest';
import { createEventBus } from '../src/ipc/events';
import type { EventMessage, Transport } from '../src/ipc/transport';
import { connectNativeRequests, createRecordingController } from '../src/flows/recording/controller';
import { capturePlans, planOf } from '../src/flows/recording/leaves';
import { isLocalShare } from '../src/flows/recording/outcome';
import { elapsedMs, reduceRecording, type Movie, type Origin, type RecordingEvent, type RecordingState } from '../src/flows/recording/machine';
import { outcomeText } from '../src/flows/recording/outcome';
import { recordingDefaultsSaved } from '../src/views/settings/recordingDefaults';
import type { MivoDefaults } from '../src/ipc/settings';

const cameraDefaults = (cameraOnStart: boolean): MivoDefaults => ({
  'video.capture': { source: 'full_screen', camera_device_id: null, mic_device_id: null },
  'audio.capture': { mic_device_id: null, include_system_audio: false, mic_on_start: true },
  'camera.overlay': { shape: 'circle', visible_on_start: cameraOnStart, device_id: null },
  'main.window': { visible_on_start: true },
});

// --- the state machine: every entry point in every state -------------------------------------

const region = planOf('video.capture.region')!;
const running = { plan: region, origin: 'hotkey' as Origin, beforeMs: 2000, since: 1000 };
const states: Record<RecordingState['phase'], RecordingState> = {
  idle: { phase: 'idle', last: null },
  choosing: { phase: 'choosing', plan: region, origin: 'launcher' },
  capturing: { phase: 'capturing', plan: planOf('image.capture.region')!, origin: 'tray' },
  starting: { phase: 'starting', plan: region, origin: 'main', stopAsked: null },
  recording: { phase: 'recording', ...running },
  paused: { phase: 'paused', ...running, since: null },
  stopping: { phase: 'stopping', by: 'controls', reason: null, ...running, since: null },
};
type Phase = RecordingState['phase'];

const capture = (origin: Origin): RecordingEvent => ({ type: 'capture', plan: region, origin });
const stop = (origin: Origin): RecordingEvent => ({ type: 'stop', origin, at: 5000 });

// Each row: an event and the phase it leads to from each state ("-" = ignored, same state).
const table: [string, RecordingEvent, Record<Phase, Phase | '-'>][] = [
  ...(['main', 'launcher', 'hotkey', 'tray'] as Origin[]).map(
    (o): [string, RecordingEvent, Record<Phase, Phase | '-'>] => [
      `capture from ${o}`,
      capture(o),
      { idle: 'choosing', choosing: '-', capturing: '-', starting: '-', recording: '-', paused: '-', stopping: '-' },
    ],
  ),
  ...(['controls', 'tray', 'hotkey', 'main', 'quit', 'native'] as Origin[]).map(
    (o): [string, RecordingEvent, Record<Phase, Phase | '-'>] => [
      `stop from ${o}`,
      stop(o),
      // Starting keeps its phase but remembers the stop (checked below).
      { idle: '-', choosing: '-', capturing: '-', starting: 'starting', recording: 'stopping', paused: 'stopping', stopping: '-' },
    ],
  ),
  ['chosen', { type: 'chosen' }, { idle: '-', choosing: 'starting', capturing: '-', starting: '-', recording: '-', paused: '-', stopping: '-' }],
  ['cancelled', { type: 'cancelled' }, { idle: '-', choosing: 'idle', capturing: '-', starting: '-', recording: '-', paused: '-', stopping: '-' }],
  ['started', { type: 'started', at: 1 }, { idle: '-', choosing: '-', capturing: '-', starting: 'recording', recording: '-', paused: '-', stopping: '-' }],
  ['adopted', { type: 'adopted', plan: region, paused: false, at: 1 }, { idle: 'recording', choosing: '-', capturing: '-', starting: '-', recording: '-', paused: '-', stopping: '-' }],
  ['failed', { type: 'failed', message: 'x' }, { idle: 'idle', choosing: 'idle', capturing: 'idle', starting: 'idle', recording: 'idle', paused: 'idle', stopping: 'idle' }],
  ['paused', { type: 'paused', at: 1 }, { idle: '-', choosing: '-', capturing: '-', starting: '-', recording: 'paused', paused: '-', stopping: '-' }],
  ['resumed', { type: 'resumed', at: 1 }, { idle: '-', choosing: '-', capturing: '-', starting: '-', recording: '-', paused: 'recording', stopping: '-' }],
  ['finished', { type: 'finished', outcome: { kind: 'cancelled' } }, { idle: '-', choosing: '-', capturing: 'idle', starting: '-', recording: '-', paused: '-', stopping: 'idle' }],
];

describe('recording state machine', () => {
  const rows = table.flatMap(([name, event, next]) =>
    (Object.keys(states) as Phase[]).map((from) => [name, from, event, next[from]] as const),
  );
  it.each(rows)('%s in %s', (_name, from, event, expected) => {
    const before = states[from];
    const after = reduceRecording(before, event);
    if (expected === '-') expect(after).toBe(before);
    else expect(after.phase).toBe(expected);
  });

  it('a stop while starting is kept once and ends the recording as soon as it runs', () => {
    const asked = reduceRecording(states.starting, stop('tray'));
    expect(asked).toMatchObject({ phase: 'starting', stopAsked: 'tray' });
    expect(reduceRecording(asked, stop('quit'))).toBe(asked);
    expect(reduceRecording(asked, { type: 'started', at: 1 })).toMatchObject({ phase: 'stopping', by: 'tray' });
  });

  it('an image choice captures instead of starting a recorder', () => {
    const chosen = reduceRecording({ phase: 'choosing', plan: planOf('image.capture.window')!, origin: 'tray' }, { type: 'chosen' });
    expect(chosen.phase).toBe('capturing');
  });

  it('counts only recorded time: a pause stands the clock still, a stop keeps what was recorded', () => {
    let s = reduceRecording(states.starting, { type: 'started', at: 1000 });
    expect(elapsedMs(s, 4000)).toBe(3000);
    s = reduceRecording(s, { type: 'paused', at: 4000 });
    expect(elapsedMs(s, 60_000)).toBe(3000);
    s = reduceRecording(s, { type: 'resumed', at: 60_000 });
    expect(elapsedMs(s, 62_500)).toBe(5500);
    s = reduceRecording(s, { type: 'stop', origin: 'controls', at: 63_000 });
    expect(elapsedMs(s, 99_000)).toBe(6000);
  });

  it('knows every leaf id of the presets but the launcher itself', () => {
    expect(Object.keys(capturePlans).sort()).toEqual(
      [
        'audio.capture',
        'image.capture.full_screen',
        'image.capture.region',
        'image.capture.window',
        'meeting.capture',
        'video.camera',
        'video.capture',
        'video.capture.region',
        'video.capture.window',
      ].sort(),
    );
  });
});

// --- the controller over a scripted command channel --------------------------------------------

interface Call {
  command: string;
  args: unknown;
}

// A channel that records every command, answers from a script, and delivers emitted events to
// every listener as the shell does (picker pages answer through it).
function scriptedChannel(answers: Record<string, (args: any, channel: Channel) => unknown> = {}) {
  const listeners = new Map<string, Set<(m: EventMessage) => void>>();
  const calls: Call[] = [];
  let id = 0;
  const channel = {
    calls,
    commands: () => calls.map((c) => c.command),
    fire(event: string, payload: unknown = null) {
      for (const l of [...(listeners.get(event) ?? [])]) l({ event, id: ++id, payload });
    },
    transport: {
      async invoke(command: string, args?: unknown) {
        calls.push({ command, args });
        const answer = answers[command];
        if (!answer) return null;
        const value = answer(args, channel);
        if (value instanceof Error) throw value.message;
        return value;
      },
      async listen(event: string, handler: (m: EventMessage) => void) {
        let set = listeners.get(event);
        if (!set) listeners.set(event, (set = new Set()));
        set.add(handler);
        return async () => void set!.delete(handler);
      },
      async emit(event: string, payload?: unknown) {
        channel.fire(event, payload);
      },
    } satisfies Transport,
  };
  return channel;
}
type Channel = ReturnType<typeof scriptedChannel>;

const monitor = (id: number) => ({ id, name: '', x: 0, y: 0, width: 1280, height: 720, scale_factor: 1, is_primary: id === 1 });
const stopInfo = { path: '/rec/Mivor 1.mp4', size_bytes: 1000, duration_ms: 1350, segments: [], video_defect: null };
const png = () => new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).buffer;

// A picker page's answer, sent after the open command has answered null.
const soon = (send: () => void) => {
  setTimeout(send);
  return null;
};
const later = () => new Promise((r) => setTimeout(r, 0));
async function settle() {
  for (let i = 0; i < 20; i++) await later();
}

function setUp(answers: Record<string, (args: any, channel: Channel) => unknown> = {}) {
  const channel = scriptedChannel({
    list_monitors: () => [monitor(1)],
    begin_region_selection: (_a, c) => soon(() => c.fire('region:selected', { x: 10, y: 20, w: 300, h: 200 })),
    show_window_picker: (a, c) =>
      soon(() =>
        c.fire('mivor:window-picker-picked', {
          requestId: a.requestId,
          window: { id: 77, title: 't', app_name: 'a', width: 10, height: 10, is_on_screen: true, display_id: 1 },
        }),
      ),
    stop_video_recording: () => stopInfo,
    stop_audio_only_recording: () => ({ path: '/rec/note.m4a', size_bytes: 10, duration_ms: 900, mime: 'audio/mp4', truncated_by_device_loss: false }),
    set_main_window_visible: () => false,
    generate_video_poster: () => null,
    capture_screenshot: () => png(),
    recording_capabilities: () => ({ computer_audio_supported: true }),
    // The camera overlay's camera plays.
    show_camera_overlay: (_a, c) => soon(() => c.fire('mivor:camera-overlay:stream-ready', { trackCount: 1 })),
    ...answers,
  });
  // The camera overlay takes its camera's size when asked (the camera leaf).
  void channel.transport.listen('mivor:camera-overlay:own-size', () => channel.fire('mivor:camera-overlay:sized', { width: 640, height: 480 }));
  const reports: string[] = [];
  let clock = 1000;
  const controller = createRecordingController({
    transport: channel.transport,
    now: () => clock,
    report: (m) => reports.push(m),
    windowCheckMs: 5,
  });
  const off = connectNativeRequests(controller, createEventBus(channel.transport));
  return { channel, controller, reports, off, tick: (ms: number) => (clock += ms) };
}

const argsOf = (channel: Channel, command: string) => channel.calls.filter((c) => c.command === command).map((c) => c.args);
// The commands that change what the user sees or records, in order.
const visible = (channel: Channel) =>
  channel
    .commands()
    .filter(
      (c) =>
        !['list_monitors', 'close_region_selection', 'close_monitor_selection', 'close_window_picker', 'generate_video_poster', 'recording_capabilities', 'update_post_capture_hud'].includes(c),
    );

describe('recording controller', () => {
  it('a region from a shortcut: dragged out, recorded with its windows, stopped once from any place', async () => {
    const { channel, controller, off } = setUp();
    (globalThis as any).__mivorHotkeyCapture('video.capture.region');
    await settle();
    expect(controller.getState().phase).toBe('recording');
    expect(argsOf(channel, 'start_video_recording')).toEqual([
      { scope: { kind: 'region', x: 10, y: 20, w: 300, h: 200 }, withAudio: false, audioOptions: { microphone: false, computer: false } },
    ]);
    // The last capture's panel goes first; the tray learns next and the main window is parked
    // before a frame is taken.
    expect(visible(channel)).toEqual([
      'close_post_capture_hud',
      'begin_region_selection',
      'is_main_window_visible_for_recording',
      'set_recording_state',
      'set_main_window_visible',
      'prepare_main_window_for_recording',
      'start_video_recording',
      'show_recorder_controls',
    ]);
    expect(argsOf(channel, 'set_recording_state')).toEqual([{ recording: true, kind: 'Region' }]);
    expect(argsOf(channel, 'set_main_window_visible')).toEqual([{ visible: false }]);
    expect(argsOf(channel, 'show_recorder_controls')).toEqual([{ hideMain: true, mode: 'region' }]);

    // The controls, the tray and the shortcut all ask at once: one stop.
    channel.fire('mivor:recorder:stop-clicked', null);
    void controller.stopRecording('tray');
    (globalThis as any).__mivorHotkeyCapture('recording.stop');
    await settle();
    expect(channel.commands().filter((c) => c === 'stop_video_recording')).toHaveLength(1);
    expect(visible(channel).slice(8)).toEqual(['stop_video_recording', 'hide_recorder_controls', 'set_recording_state', 'show_post_capture_hud']);
    // The main window was in view: it comes back.
    expect(argsOf(channel, 'hide_recorder_controls')).toEqual([{ restoreMain: true }]);
    expect(argsOf(channel, 'set_recording_state')[1]).toEqual({ recording: false });
    const panel = argsOf(channel, 'show_post_capture_hud')[0] as { payload: Record<string, unknown> };
    expect(panel.payload).toMatchObject({ viewerUrl: 'file:///rec/Mivor%201.mp4', title: 'Mivor 1.mp4', contentType: 'video/mp4' });
    expect(controller.getState()).toMatchObject({ last: { contentType: 'video/mp4' } });
    expect(controller.getState()).toMatchObject({ phase: 'idle', last: { kind: 'movie', durationMs: 1350, endedBy: null } });
    off();
  });

  it.each([
    ['video.capture', 'rec', { kind: 'fullscreen', display_id: 2 }],
    ['video.capture.region', 'region', { kind: 'region', x: 10, y: 20, w: 300, h: 200 }],
  ])('%s with two displays asks for the display first (purpose %s)', async (leaf, purpose, scope) => {
    const { channel, controller, off } = setUp({
      list_monitors: () => [monitor(1), monitor(2)],
      begin_monitor_selection: (_a, c) => soon(() => c.fire('monitor:selected', { id: 2 })),
    });
    await controller.startCapture(leaf, 'launcher');
    expect(argsOf(channel, 'begin_monitor_selection')).toEqual([
      purpose === 'region' ? { purpose, confirmBeforeSelect: false } : { purpose },
    ]);
    if (leaf === 'video.capture.region') expect(argsOf(channel, 'begin_region_selection')).toEqual([{ displayId: 2, confirmBeforeSelect: false }]);
    expect((argsOf(channel, 'start_video_recording')[0] as { scope: unknown }).scope).toEqual(scope);
    off();
  });

  it.each([
    ['video.capture.region', 'begin_region_selection', 'region:cancelled', null],
    ['video.capture', 'begin_monitor_selection', 'monitor:cancelled', null],
    ['image.capture.region', 'begin_region_selection', 'region:cancelled', null],
  ])('%s cancelled in its picker leaves nothing running', async (leaf, opener, cancel, payload) => {
    const { channel, controller, off } = setUp({
      list_monitors: () => (opener === 'begin_monitor_selection' ? [monitor(1), monitor(2)] : [monitor(1)]),
      [opener]: (_a: unknown, c: Channel) => soon(() => c.fire(cancel, payload)),
    });
    await controller.startCapture(leaf, 'tray');
    expect(controller.getState()).toEqual({ phase: 'idle', last: { kind: 'cancelled' } });
    for (const command of ['set_recording_state', 'start_video_recording', 'show_recorder_controls', 'capture_region', 'capture_screenshot'])
      expect(channel.commands()).not.toContain(command);
    off();
  });

  it('a main window the user had closed stays closed after the recording; the poster follows the panel', async () => {
    const { channel, controller, off } = setUp({
      is_main_window_visible_for_recording: () => false,
      generate_video_poster: () => [0x89, 0x50, 0x4e, 0x47],
    });
    await controller.startCapture('video.capture', 'tray');
    await controller.stopRecording('tray');
    await settle();
    expect(argsOf(channel, 'hide_recorder_controls')).toEqual([{ restoreMain: false }]);
    // Hidden again once the tray no longer records (parked would leave it on the screen's edge).
    expect(visible(channel).slice(-5)).toEqual([
      'stop_video_recording',
      'hide_recorder_controls',
      'set_recording_state',
      'set_main_window_visible',
      'show_post_capture_hud',
    ]);
    expect(argsOf(channel, 'set_main_window_visible')).toEqual([{ visible: false }, { visible: false }]);
    const shown = argsOf(channel, 'show_post_capture_hud')[0] as { payload: Record<string, unknown> };
    const updated = argsOf(channel, 'update_post_capture_hud')[0] as { payload: Record<string, unknown> };
    expect(shown.payload.previewUrl).toBeNull();
    expect(updated.payload).toMatchObject({ shareId: shown.payload.shareId, previewUrl: expect.stringMatching(/^data:image\/png;base64,/) });
    // The panel's Open names a capture of this machine: the library answers it, not the uploads.
    expect(isLocalShare(String(shown.payload.shareId))).toBe(true);
    expect(isLocalShare('abc_1-2')).toBe(false);
    off();
  });

  it('a window cancelled in the window picker starts nothing', async () => {
    const { channel, controller, off } = setUp({
      show_window_picker: (a, c) => soon(() => c.fire('mivor:window-picker-cancelled', { requestId: a.requestId })),
    });
    await controller.startCapture('video.capture.window', 'tray');
    expect(controller.getState().phase).toBe('idle');
    expect(channel.commands()).not.toContain('start_video_recording');
    off();
  });

  it('a refused start puts every window back and says why', async () => {
    const { channel, controller, off } = setUp({ start_video_recording: () => new Error('no display found') });
    await controller.startCapture('video.capture.window', 'launcher');
    expect(controller.getState()).toEqual({ phase: 'idle', last: { kind: 'failed', message: 'no display found' } });
    expect(argsOf(channel, 'set_recording_state')).toEqual([{ recording: true, kind: 'Window' }, { recording: false }]);
    expect(channel.commands()).toContain('hide_recorder_controls');
    expect(channel.commands()).not.toContain('show_recorder_controls');
    off();
  });

  it.each([
    ['meeting.capture', 'meeting', { microphone: true, computer: true }, 'Meeting', 'meeting'],
    ['video.camera', null, { microphone: true, computer: false }, 'Camera', 'camera'],
  ])('%s records its audio and shows its windows', async (leaf, pickerPurpose, audio, kind, mode) => {
    const { channel, controller, off } = setUp();
    await controller.startCapture(leaf, 'hotkey');
    if (pickerPurpose) expect(argsOf(channel, 'show_window_picker')[0]).toMatchObject({ purpose: pickerPurpose });
    expect(argsOf(channel, 'start_video_recording')[0]).toMatchObject({ withAudio: true, audioOptions: audio });
    expect(argsOf(channel, 'set_recording_state')[0]).toEqual({ recording: true, kind });
    expect(argsOf(channel, 'show_recorder_controls')[0]).toEqual({ hideMain: true, mode });
    if (leaf === 'video.camera') expect(channel.commands()).toContain('show_camera_overlay');
    await controller.stopRecording('tray');
    if (leaf === 'video.camera') expect(channel.commands().indexOf('hide_camera_overlay')).toBeGreaterThan(channel.commands().indexOf('stop_video_recording'));
    off();
  });

  it.each<[string, { microphone: boolean; computer: boolean }, boolean]>([
    ['without microphone or computer audio: a movie without sound', { microphone: false, computer: false }, true],
    ['with the microphone: a movie with sound', { microphone: true, computer: false }, false],
  ])('a recording %s', async (_name, audio, silent) => {
    const { controller, off } = setUp();
    await controller.startCapture('video.capture', 'main', { displayId: 1, audio });
    await controller.stopRecording('main');
    const last = controller.getState().phase === 'idle' ? (controller.getState() as { last: Movie }).last : null;
    expect(last).toMatchObject({ kind: 'movie' });
    expect(last?.silent ?? false).toBe(silent);
    off();
  });

  it('the camera leaf without a camera says so plainly and records nothing', async () => {
    const { channel, controller, off } = setUp({
      show_camera_overlay: (_a, c) =>
        soon(() => c.fire('mivor:camera-overlay:stream-error', { message: 'OverconstrainedError: Invalid constraint' })),
    });
    await controller.startCapture('video.camera', 'launcher');
    expect(controller.getState()).toEqual({
      phase: 'idle',
      last: { kind: 'failed', message: 'No camera was found. Connect a camera and try again.' },
    });
    expect(channel.commands()).not.toContain('start_video_recording');
    expect(channel.commands()).toContain('hide_camera_overlay');
    expect(argsOf(channel, 'set_recording_state').at(-1)).toEqual({ recording: false });
    off();
  });

  it('a camera the defaults ask for that does not start: the overlay goes, the controls say why once, the recording goes on', async () => {
    recordingDefaultsSaved(cameraDefaults(true));
    const { channel, controller, off } = setUp({
      show_camera_overlay: (_a, c) => soon(() => c.fire('mivor:camera-overlay:stream-error', { message: 'OverconstrainedError: Invalid constraint' })),
    });
    const notices: unknown[] = [];
    await channel.transport.listen('mivor:recorder:notice', (m) => notices.push(m.payload));
    await controller.startCapture('video.capture', 'hotkey');
    await settle();
    expect(controller.getState().phase).toBe('recording');
    expect(notices).toEqual([{ message: 'No camera was found. Connect a camera and try again.' }]);
    const order = channel.commands();
    expect(order.indexOf('hide_camera_overlay')).toBeGreaterThan(order.indexOf('show_camera_overlay'));
    await controller.stopRecording('tray');
    // Hidden once, when the camera failed; the stop does not ask again.
    expect(channel.commands().filter((c) => c === 'hide_camera_overlay')).toHaveLength(1);
    recordingDefaultsSaved(cameraDefaults(false));
    off();
  });

  it('a voice note runs the audio-only recorder with the controls in audio mode, the main window left alone', async () => {
    const { channel, controller, off } = setUp();
    await controller.startCapture('audio.capture', 'launcher');
    expect(argsOf(channel, 'start_audio_only_recording')).toEqual([{ audio: { microphone: true, computer: false } }]);
    expect(argsOf(channel, 'show_recorder_controls')).toEqual([{ hideMain: false, mode: 'audio' }]);
    expect(channel.commands()).not.toContain('set_main_window_visible');
    channel.fire('mivor:audio-native-error', { message: 'The microphone was unplugged.' });
    await settle();
    expect(channel.commands()).toContain('stop_audio_only_recording');
    expect(controller.getState()).toMatchObject({ phase: 'idle', last: { kind: 'voice', endedBy: 'The microphone was unplugged.' } });
    off();
  });

  it('an image shortcut captures and shows the image in the post-capture panel', async () => {
    const { channel, controller, off } = setUp();
    await controller.startCapture('image.capture.full_screen', 'hotkey');
    expect(argsOf(channel, 'capture_screenshot')).toEqual([{ displayId: 1 }]);
    const panel = argsOf(channel, 'show_post_capture_hud')[0] as { payload: Record<string, unknown> };
    expect(panel.payload).toMatchObject({ contentType: 'image/png', previewUrl: 'data:image/png;base64,iVBORw0KGgo=' });
    expect(channel.commands()).not.toContain('set_recording_state');
    off();
  });

  it('a recording that ends by itself is shown as ended, with the reason', async () => {
    const { channel, controller, off } = setUp();
    await controller.startCapture('video.capture.window', 'tray');
    channel.fire('mivor:recorder:stop-clicked', { nativeFailure: 'the window was closed' });
    await settle();
    expect(controller.getState()).toMatchObject({ phase: 'idle', last: { kind: 'movie', endedBy: 'the window was closed' } });
    off();
  });

  it('a recorded window that is closed ends the recording: shown as ended, never as running', async () => {
    let listed = [{ id: 77, title: 't', app_name: 'a', width: 10, height: 10, is_on_screen: true, display_id: 1 }];
    const { controller, off } = setUp({ list_windows: () => listed });
    await controller.startCapture('video.capture.window', 'tray');
    await settle();
    expect(controller.getState().phase).toBe('recording');
    listed = [];
    for (let i = 0; i < 10 && controller.getState().phase !== 'idle'; i++) await new Promise((r) => setTimeout(r, 10));
    await settle();
    expect(controller.getState()).toMatchObject({ phase: 'idle', last: { kind: 'movie', endedBy: 'the recorded window was closed' } });
    off();
  });

  it('pause and resume from the recorder controls run the recorder once and every window hears the one state', async () => {
    const heard: unknown[] = [];
    const { channel, controller, tick, off } = setUp({
      pause_audio_only_recording: () => new Error('Pause is not supported on this system'),
    });
    void channel.transport.listen('mivor:recorder:pause-state', (m) => heard.push(m.payload));
    await controller.startCapture('video.capture', 'hotkey');
    tick(2000);
    channel.fire('mivor:recorder:pause-clicked', { pause: true });
    await settle();
    expect(controller.getState().phase).toBe('paused');
    tick(30_000);
    // A second window asking to pause what is paused changes nothing but hears the state again.
    await controller.pauseRecording();
    channel.fire('mivor:recorder:pause-clicked', { pause: false });
    await settle();
    tick(1000);
    expect(controller.getState().phase).toBe('recording');
    expect(channel.commands().filter((c) => c.startsWith('pause_') || c.startsWith('resume_'))).toEqual([
      'pause_video_recording',
      'resume_video_recording',
    ]);
    expect(heard).toEqual([
      { paused: true, problem: null },
      { paused: true, problem: null },
      { paused: false, problem: null },
    ]);
    // The recorded time counts no pause: 2 s before it, 1 s after.
    expect(elapsedMs(controller.getState(), tick(0))).toBe(3000);
    await controller.stopRecording('controls');

    // A voice note whose recorder cannot pause stays recording and says why.
    await controller.startCapture('audio.capture', 'hotkey');
    channel.fire('mivor:recorder:pause-clicked', { pause: true });
    await settle();
    expect(controller.getState().phase).toBe('recording');
    expect(heard.at(-1)).toEqual({ paused: false, problem: 'Pause is not supported on this system' });
    off();
  });

  it.each([
    ['a screen recording', { is_video_recording: () => true, is_video_paused: () => false }, 'recording', 'stop_video_recording'],
    ['a paused voice note', { is_audio_only_recording: () => true, is_audio_only_paused: () => true }, 'paused', 'stop_audio_only_recording'],
  ])('a page loaded during %s takes it over and stops it with its own recorder', async (_name, answers, phase, stopCommand) => {
    const { channel, controller, off } = setUp(answers);
    await controller.adoptRunning();
    expect(controller.getState().phase).toBe(phase);
    // The tray and the controls are left as they are: they show the recording already.
    expect(channel.commands()).not.toContain('set_recording_state');
    channel.fire('mivor:recorder:stop-clicked', null);
    await settle();
    expect(channel.commands().filter((c) => c.startsWith('stop_'))).toEqual([stopCommand]);
    expect(argsOf(channel, 'set_recording_state')).toEqual([{ recording: false }]);
    expect(controller.getState()).toMatchObject({ phase: 'idle', last: { kind: stopCommand === 'stop_video_recording' ? 'movie' : 'voice' } });
    off();
  });

  it('a page loaded with nothing recording stays idle', async () => {
    const { controller, off } = setUp({ is_video_recording: () => false, is_audio_only_recording: () => false });
    await controller.adoptRunning();
    expect(controller.getState()).toEqual({ phase: 'idle', last: null });
    off();
  });

  it('reports each finished capture once to the library: a movie, a voice note, a screenshot; nothing for a cancel', async () => {
    const { controller, off } = setUp({
      begin_region_selection: (_a, c) => soon(() => c.fire('region:cancelled', null)),
    });
    const seen: unknown[] = [];
    const stop = controller.onFinishedCapture((c) => seen.push(c));
    await controller.startCapture('video.capture', 'main');
    await controller.stopRecording('main');
    await controller.startCapture('audio.capture', 'hotkey');
    await controller.stopRecording('controls');
    await controller.startCapture('image.capture.full_screen', 'hotkey');
    await controller.startCapture('video.capture.region', 'tray');
    expect(seen).toEqual([
      { kind: 'movie', path: '/rec/Mivor 1.mp4', url: null, contentType: 'video/mp4', durationMs: 1350, endedBy: null, at: 1000 },
      { kind: 'audio', path: '/rec/note.m4a', url: null, contentType: 'audio/mp4', durationMs: 900, endedBy: null, at: 1000 },
      { kind: 'image', path: null, url: expect.stringMatching(/^data:image\/png;base64,/), contentType: 'image/png', durationMs: null, endedBy: null, at: 1000 },
    ]);
    stop();
    off();
  });

  it('"Stop and Save" on quit saves the recording, then asks for the exit', async () => {
    const { channel, controller, off } = setUp();
    await controller.startCapture('video.capture', 'main');
    channel.fire('mivor:quit-stop-and-save', null);
    await settle();
    const order = channel.commands();
    expect(order.indexOf('exit_after_recording_save')).toBeGreaterThan(order.indexOf('stop_video_recording'));
    expect(order.indexOf('stop_video_recording')).toBeGreaterThan(-1);
    off();
  });

  it('a stop asked for while the recorder starts ends it once it runs', async () => {
    let release!: () => void;
    const { channel, controller, off } = setUp({ start_video_recording: () => new Promise<null>((r) => (release = () => r(null))) });
    const started = controller.startCapture('video.capture', 'hotkey');
    await settle();
    expect(controller.getState().phase).toBe('starting');
    const stopped = controller.stopRecording('tray');
    release();
    await Promise.all([started, stopped]);
    expect(controller.getState()).toMatchObject({ phase: 'idle', last: { kind: 'movie' } });
    expect(channel.commands().filter((c) => c === 'stop_video_recording')).toHaveLength(1);
    off();
  });

  it('the capture that records, asked for again, stops it', async () => {
    for (const [leaf, stop] of [
      ['video.capture', 'stop_video_recording'],
      ['audio.capture', 'stop_audio_only_recording'],
    ] as const) {
      const { channel, controller, reports, off } = setUp();
      await controller.startCapture(leaf, 'hotkey');
      expect(controller.getState().phase).toBe('recording');
      await controller.startCapture(leaf, 'hotkey');
      expect(controller.getState()).toMatchObject({ phase: 'idle', last: { kind: leaf === 'audio.capture' ? 'voice' : 'movie' } });
      expect(channel.commands().filter((c) => c === stop)).toHaveLength(1);
      expect(reports.filter((r) => r.includes('under way'))).toEqual([]);
      off();
    }
  });

  it('the capture asked for again while its recorder starts stops it once it runs; nothing else starts', async () => {
    for (const [leaf, start, stop] of [
      ['video.capture', 'start_video_recording', 'stop_video_recording'],
      ['audio.capture', 'start_audio_only_recording', 'stop_audio_only_recording'],
    ] as const) {
      let release!: () => void;
      const { channel, controller, reports, off } = setUp({ [start]: () => new Promise<null>((r) => (release = () => r(null))) });
      const first = controller.startCapture(leaf, 'hotkey');
      await settle();
      expect(controller.getState().phase).toBe('starting');
      const second = controller.startCapture(leaf, 'hotkey');
      await settle();
      release();
      await Promise.all([first, second]);
      expect(controller.getState()).toMatchObject({ phase: 'idle', last: { kind: leaf === 'audio.capture' ? 'voice' : 'movie' } });
      expect(channel.commands().filter((c) => c === start)).toHaveLength(1);
      expect(channel.commands().filter((c) => c === stop)).toHaveLength(1);
      expect(reports.filter((r) => r.includes('under way'))).toEqual([]);
      off();
    }
  });

  it('a recording started while the last one\'s poster is still being made stops at once, by its shortcut or the controls', async () => {
    for (const stopBy of ['shortcut', 'controls'] as const) {
      let poster!: () => void;
      const { channel, controller, off } = setUp({ generate_video_poster: () => new Promise((r) => (poster = () => r(null))) });
      await controller.startCapture('video.capture', 'hotkey');
      const first = controller.startCapture('video.capture', 'hotkey');
      await settle();
      expect(controller.getState()).toMatchObject({ phase: 'idle', last: { kind: 'movie' } });
      await controller.startCapture('audio.capture', 'hotkey');
      expect(controller.getState().phase).toBe('recording');
      if (stopBy === 'shortcut') await controller.startCapture('audio.capture', 'hotkey');
      else channel.fire('mivor:recorder:stop-clicked', {});
      await settle();
      expect(controller.getState()).toMatchObject({ phase: 'idle', last: { kind: 'voice' } });
      expect(channel.commands().filter((c) => c === 'stop_audio_only_recording')).toHaveLength(1);
      poster();
      await first;
      off();
    }
  });

  it('a capture asked for while the last recording is being saved starts once it is; only the latest waits', async () => {
    let release!: () => void;
    let stops = 0;
    const { channel, controller, reports, off } = setUp({
      stop_video_recording: () => (++stops === 1 ? new Promise((r) => (release = () => r(stopInfo))) : stopInfo),
    });
    await controller.startCapture('video.capture', 'hotkey');
    const stopped = controller.stopRecording('controls');
    await settle();
    expect(controller.getState().phase).toBe('stopping');
    const first = controller.startCapture('audio.capture', 'hotkey');
    const second = controller.startCapture('video.capture', 'hotkey');
    await settle();
    release();
    await Promise.all([stopped, first, second]);
    expect(controller.getState()).toMatchObject({ phase: 'recording', plan: { leafId: 'video.capture' } });
    expect(channel.commands().filter((c) => c === 'start_video_recording')).toHaveLength(2);
    expect(channel.commands()).not.toContain('start_audio_only_recording');
    expect(reports.filter((r) => r.includes('under way'))).toEqual([]);
    off();
  });

  it('a second capture while one runs is refused; an unknown leaf id gets a plain message', async () => {
    const { channel, controller, reports, off } = setUp();
    await controller.startCapture('video.capture', 'hotkey');
    await controller.startCapture('video.capture.region', 'launcher');
    expect(channel.commands().filter((c) => c === 'start_video_recording')).toHaveLength(1);
    expect(reports).toContain('A capture is already under way.');
    await controller.stopRecording('main');
    await controller.startCapture('clipboard.create', 'hotkey');
    expect(controller.getState()).toEqual({ phase: 'idle', last: { kind: 'failed', message: '“clipboard.create” is not a capture Mivor can start.' } });
    off();
  });
});

// --- the status line after a stop ------------------------------------------------------------

describe('the line a finished recording leaves', () => {
  const movie = { kind: 'movie' as const, path: '/rec/mivor-1.mov', contentType: 'video/quicktime', sizeBytes: 9, durationMs: 9, shareId: 's' };
  it.each([
    ['a whole movie is saved', { defect: null, endedBy: null }, 'Saved mivor-1.mov.', null],
    [
      'a movie the full disk ended says so and what was kept',
      { defect: 'The recording could not be written in full: write movie: No space left on device', endedBy: 'could not write the movie: No space left on device' },
      'The recording ended early: could not write the movie: No space left on device. mivor-1.mov keeps what was recorded until then.',
      'Saved',
    ],
    [
      'a movie that lost its end at the stop is kept, not saved',
      { defect: 'The recording could not be written in full: write movie: No space left on device', endedBy: null },
      'mivor-1.mov was kept, with a problem: The recording could not be written in full: write movie: No space left on device',
      'Saved',
    ],
  ])('%s', (_name, fields, expected, never) => {
    const text = outcomeText({ ...movie, ...fields });
    expect(text).toBe(expected);
    if (never) expect(text).not.toContain(never);
  });
});
