// The recording controller: owns one capture from the choice to its result. Every entry point
// comes here — the main view, the capture launcher and global shortcuts (through
// `window.__mivorHotkeyCapture`), the tray, the recorder controls' stop and the quit dialog — and
// the state machine decides what each may do; this file runs the commands a transition calls for
// and keeps the recording's windows (tray indicator, parked main window, recorder controls, camera
// overlay, post-capture panel) in step with it.
import type { RecordingAudioOptions, VideoScope } from '../../ipc/client';
import { createEventBus, type EventBus } from '../../ipc/events';
import type { PostCapturePayload } from '../../ipc/hud';
import { describe, type Result } from '../../ipc/result';
import { pageTransport, type Transport } from '../../ipc/transport';
import { panelTitle } from './outcome';
import { createFlowCommands, type FlowCommands } from './commands';
import { OPEN_LEAF, STOP_LEAF, planOf, unknownLeafMessage, type CapturePlan } from './leaves';
import {
  initialRecording,
  isRunning,
  reduceRecording,
  type Movie,
  type Origin,
  type Outcome,
  type RecordingEvent,
  type RecordingState,
} from './machine';
import { chooseTarget, type Preset } from './targets';
import { localShareId } from './outcome';
import { cameraProblemText } from '../../views/camera-overlay/camera';
import { dataUrl, imageType } from './images';
import { defaultAudio, recordingDefaults } from '../../views/settings/recordingDefaults';

export type { Origin, Outcome, RecordingState } from './machine';
export type EntryOrigin = 'main' | 'launcher' | 'hotkey' | 'tray';

// What the main view may settle itself instead of a picker, and the audio it chose.
export interface CaptureOptions extends Preset {
  audio?: RecordingAudioOptions;
}

export type Listener = (state: RecordingState) => void;

// One finished capture, as the library keeps it: a movie or a voice note by its file, a
// screenshot by its image (it has no file of its own).
export interface FinishedCapture {
  kind: 'movie' | 'audio' | 'image';
  // The file in the recordings folder; null for a screenshot.
  path: string | null;
  // The screenshot as a data URL; null for files.
  url: string | null;
  contentType: string;
  // The movie's own length; null for a screenshot.
  durationMs: number | null;
  // Why a recording ended without the user's stop, or null.
  endedBy: string | null;
  // When it finished (epoch ms).
  at: number;
}

export function finishedCapture(outcome: Outcome, at: number): FinishedCapture | null {
  switch (outcome.kind) {
    case 'movie':
    case 'voice':
      return {
        kind: outcome.kind === 'movie' ? 'movie' : 'audio',
        path: outcome.path,
        url: null,
        contentType: outcome.contentType,
        durationMs: outcome.durationMs,
        endedBy: outcome.endedBy,
        at,
      };
    case 'image':
      return { kind: 'image', path: null, url: outcome.url, contentType: outcome.contentType, durationMs: null, endedBy: null, at };
    default:
      return null;
  }
}

export interface RecordingController {
  startCapture(leafId: string, origin: EntryOrigin, options?: CaptureOptions): Promise<void>;
  // Ends the running recording once, whoever asks; a stop while another is under way waits for it.
  stopRecording(origin: Origin, reason?: string | null): Promise<void>;
  pauseRecording(): Promise<void>;
  resumeRecording(): Promise<void>;
  // The quit dialog's "Stop and Save": the recording saved, then the program ends.
  stopAndExit(): Promise<void>;
  // Takes over a recording the native side already runs (a page loaded during a recording).
  adoptRunning(): Promise<void>;
  getState(): RecordingState;
  subscribe(listener: Listener): () => void;
  // Hears every finished capture once (the library records them); answers the unsubscribe.
  onFinishedCapture(listener: (capture: FinishedCapture) => void): () => void;
}

export interface ControllerDeps {
  transport: Transport;
  now?: () => number;
  // Problems outside the state (a window that would not show): the status line.
  report?: (message: string) => void;
  // How often a window recording looks whether its window is still there.
  windowCheckMs?: number;
  // How long the camera leaf waits for its camera to play.
  cameraWaitMs?: number;
}

const POSTER_SIZE = 480;

const movieType = (path: string) => (path.toLowerCase().endsWith('.mov') ? 'video/quicktime' : 'video/mp4');

export function createRecordingController({
  transport,
  now = Date.now,
  report = () => {},
  windowCheckMs = 2000,
  cameraWaitMs = 20_000,
}: ControllerDeps): RecordingController {
  const commands: FlowCommands = createFlowCommands(transport);
  const { client, panels } = commands;
  let state: RecordingState = initialRecording;
  const listeners = new Set<Listener>();
  const captureListeners = new Set<(capture: FinishedCapture) => void>();
  let stopping: Promise<void> | null = null;
  // Whether the movie being recorded was started with a sound track; unknown for one adopted from
  // an earlier page.
  let withSound: boolean | undefined;
  let results = 0;
  // The latest capture asked for while a stop was saving; earlier ones give way to it.
  let waitingCapture = 0;
  // Whether the user saw the main window when the recording began: only then does it come back
  // at the end (a user who works from the tray keeps it closed).
  let mainWasVisible = true;

  function dispatch(event: RecordingEvent): boolean {
    const next = reduceRecording(state, event);
    if (next === state) return false;
    state = next;
    for (const listener of [...listeners]) listener(state);
    const finished = event.type === 'finished' ? finishedCapture(event.outcome, now()) : null;
    if (finished) for (const listener of [...captureListeners]) listener(finished);
    return true;
  }

  const fail = (message: string) => void dispatch({ type: 'failed', message });
  const warn = <T>(result: Result<T>) => {
    if (!result.ok) report(describe(result.error));
    return result;
  };

  // The windows of a running recording: the tray's indicator and stop item, the main window
  // parked out of the picture, the camera overlay.
  let withCamera = false;
  // The camera the defaults show with a screen recording, when it did not start: the overlay goes
  // and the recorder controls say why, once they show (the recording goes on without it).
  let cameraProblem: string | null = null;
  let controlsShown = false;
  let stopWatchingCamera: (() => Promise<void>) | null = null;

  async function tellControls(message: string) {
    try {
      await transport.emit('mivor:recorder:notice', { message });
    } catch {
      // The controls' window may be gone; the recording goes on all the same.
    }
  }

  async function cameraFailed(message: string) {
    if (!withCamera) return;
    withCamera = false;
    warn(await panels.hideCameraOverlay());
    cameraProblem = cameraProblemText(message);
    if (controlsShown) await tellControls(cameraProblem);
  }
  async function prepareWindows(plan: CapturePlan, scope: VideoScope | null) {
    const seen = await commands.isMainWindowVisibleForRecording();
    mainWasVisible = !seen.ok || seen.value;
    warn(await commands.setRecordingState({ recording: true, kind: plan.trayKind }));
    if (plan.product === 'movie') {
      warn(await commands.setMainWindowVisible(false));
      warn(await commands.prepareMainWindowForRecording());
    }
    // The camera leaf always shows the camera; other screen recordings when the defaults say so.
    withCamera = plan.target === 'camera' || (plan.product === 'movie' && recordingDefaults().cameraOnStart);
    cameraProblem = null;
    controlsShown = false;
    // The camera leaf waits for its camera itself and fails without it.
    if (withCamera && plan.target !== 'camera')
      stopWatchingCamera = await transport.listen('mivor:camera-overlay:stream-error', (m) =>
        void cameraFailed(String((m.payload as { message?: unknown } | null)?.message ?? '')),
      );
    if (withCamera) warn(await panels.showCameraOverlay(scope));
  }

  async function releaseWindows(plan: CapturePlan) {
    await stopWatchingCamera?.();
    stopWatchingCamera = null;
    controlsShown = false;
    if (withCamera || plan.target === 'camera') warn(await panels.hideCameraOverlay());
    // Hiding the controls brings back a main window that the recording moved out of the way,
    // when the user had it open; else it is hidden again once the tray no longer records.
    warn(await panels.hideRecorderControls(mainWasVisible));
    warn(await commands.setRecordingState({ recording: false }));
    if (!mainWasVisible && plan.product === 'movie') warn(await commands.setMainWindowVisible(false));
  }

  async function startRecorder(plan: CapturePlan, scope: VideoScope | null, options: CaptureOptions) {
    const audio: RecordingAudioOptions = options.audio ?? defaultAudio(plan, recordingDefaults());
    if (audio.computer) {
      // Computer audio only where this system can record it; the rest of the recording goes on.
      const capabilities =
        plan.product === 'voice' ? await client.audioOnlyRecordingCapabilities() : await client.recordingCapabilities();
      if (capabilities.ok && !capabilities.value.computer_audio_supported) audio.computer = false;
    }
    if (plan.product === 'voice') return client.startAudioOnlyRecording({ audio });
    withSound = audio.microphone || audio.computer;
    return client.startVideoRecording({ scope: scope!, withAudio: withSound, audioOptions: audio });
  }

  // The camera leaf records once its camera plays: the overlay answers with its stream or its
  // failure (asked again by a probe, for an overlay whose camera already played). The problem is
  // null when it plays, else what the user reads; the overlay's show names its X window.
  async function cameraPlaying(shown: () => Promise<void>): Promise<{ problem: string | null; windowId: number | null }> {
    let answer: (problem: string | null) => void = () => {};
    const answered = new Promise<string | null>((resolve) => (answer = resolve));
    let windowId: number | null = null;
    const unlisten = await Promise.all([
      transport.listen('mivor:recorder:cam-state', (m) => {
        const id = (m.payload as { visible?: unknown; windowId?: unknown } | null)?.windowId;
        if (typeof id === 'number') windowId = id;
      }),
      transport.listen('mivor:camera-overlay:stream-ready', () => answer(null)),
      transport.listen('mivor:camera-overlay:stream-error', (m) =>
        answer(cameraProblemText(String((m.payload as { message?: unknown } | null)?.message ?? ''))),
      ),
    ]);
    await shown();
    await transport.emit('mivor:camera-overlay:probe', {});
    const timer = setTimeout(() => answer('The camera did not start. Try again.'), cameraWaitMs);
    const problem = await answered;
    clearTimeout(timer);
    await Promise.all(unlisten.map((off) => off()));
    return { problem, windowId };
  }

  // The camera leaf's movie is the camera's picture at its own size: the overlay takes that size
  // before the recording starts (a page that does not answer leaves it as it is).
  async function cameraAtOwnSize() {
    let done: () => void = () => {};
    const sized = new Promise<void>((resolve) => (done = resolve));
    const off = await transport.listen('mivor:camera-overlay:sized', () => done());
    await transport.emit('mivor:camera-overlay:own-size', null);
    const timer = setTimeout(done, cameraWaitMs / 4);
    await sized;
    clearTimeout(timer);
    await off();
  }

  async function record(plan: CapturePlan, scope: VideoScope | null, options: CaptureOptions) {
    if (plan.target === 'camera') {
      const camera = await cameraPlaying(() => prepareWindows(plan, scope));
      if (camera.problem) {
        await releaseWindows(plan);
        return fail(camera.problem);
      }
      // The movie is the camera's picture: the overlay's own window at the camera's size, which
      // stays in the picture for this recording.
      if (camera.windowId !== null) {
        scope = { kind: 'window', window_id: camera.windowId };
        warn(await panels.showCameraOverlay(scope));
        await cameraAtOwnSize();
      }
    } else {
      await prepareWindows(plan, scope);
    }
    const started = await startRecorder(plan, scope, options);
    if (!started.ok) {
      await releaseWindows(plan);
      return fail(describe(started.error));
    }
    warn(await panels.showRecorderControls(plan.product === 'movie', plan.controlsMode));
    controlsShown = true;
    if (cameraProblem) await tellControls(cameraProblem);
    dispatch({ type: 'started', at: now() });
    if (scope?.kind === 'window' && plan.target !== 'camera') watchWindow(scope.window_id);
    // A stop asked for while the recorder started.
    if (state.phase === 'stopping') await runStop();
  }

  // A recorded window that goes away ends its recording, which is then shown as ended, not as
  // running on over a picture that no longer changes.
  function watchWindow(windowId: number) {
    const timer = setInterval(async () => {
      if (!isRunning(state)) return clearInterval(timer);
      const windows = await client.listWindows();
      if (!windows.ok || windows.value.some((w) => w.id === windowId) || !isRunning(state)) return;
      clearInterval(timer);
      void controller.stopRecording('native', 'the recorded window was closed');
    }, windowCheckMs);
  }

  async function capture(plan: CapturePlan, scope: VideoScope) {
    const shot =
      scope.kind === 'window'
        ? await client.captureWindow({ windowId: scope.window_id })
        : scope.kind === 'region'
          ? await client.captureRegion({ x: scope.x, y: scope.y, w: scope.w, h: scope.h })
          : await client.captureScreenshot(scope.display_id === undefined ? {} : { displayId: scope.display_id });
    if (!shot.ok) return fail(describe(shot.error));
    const bytes = new Uint8Array(shot.value);
    const contentType = imageType(bytes);
    const outcome: Outcome = {
      kind: 'image',
      shareId: localShareId('image', ++results),
      contentType,
      url: dataUrl(bytes, contentType),
      width: null,
      height: null,
    };
    dispatch({ type: 'finished', outcome });
    await showPanel({
      shareId: outcome.shareId,
      viewerUrl: '',
      title: `Screenshot (${plan.target === 'display' ? 'full screen' : plan.target})`,
      contentType,
      previewUrl: outcome.url,
      processingState: null,
      processingPhase: null,
      autoCloseMs: null,
    });
  }

  async function showPanel(payload: PostCapturePayload) {
    warn(await commands.showPostCaptureHud(payload));
  }

  async function poster(path: string): Promise<string | null> {
    const made = await client.generateVideoPoster({ filePath: path, maxDim: POSTER_SIZE });
    if (!made.ok || !made.value) return null;
    return dataUrl(new Uint8Array(made.value), 'image/png');
  }

  // The stop itself, once the machine is in "stopping": the recorder stopped, its windows put
  // back and the outcome settled. Answers the movie the post-capture panel shows, if any.
  async function saveStop(): Promise<Movie | null> {
    if (state.phase !== 'stopping') return null;
    const { plan, reason } = state;
    let outcome: Outcome;
    if (plan.product === 'voice') {
      const stopped = await client.stopAudioOnlyRecording();
      outcome = stopped.ok
        ? movie('voice', stopped.value.path, stopped.value.mime, stopped.value.size_bytes, stopped.value.duration_ms, null,
            reason ?? (stopped.value.truncated_by_device_loss ? 'the microphone went away' : null))
        : { kind: 'failed', message: describe(stopped.error) };
    } else {
      const stopped = await client.stopVideoRecording();
      outcome = stopped.ok
        ? {
            ...movie('movie', stopped.value.path, movieType(stopped.value.path), stopped.value.size_bytes, stopped.value.duration_ms,
              stopped.value.video_defect, reason),
            ...(withSound === false ? { silent: true } : {}),
          }
        : { kind: 'failed', message: describe(stopped.error) };
      withSound = undefined;
    }
    await releaseWindows(plan);
    dispatch({ type: 'finished', outcome });
    return outcome.kind === 'movie' || outcome.kind === 'voice' ? outcome : null;
  }

  // The saved recording in the post-capture panel: the panel at once, the poster when it is made.
  async function presentSaved(outcome: Movie) {
    const payload: PostCapturePayload = {
      shareId: outcome.shareId,
      viewerUrl: `file://${encodeURI(outcome.path)}`,
      title: panelTitle(outcome.path, outcome.endedBy),
      contentType: outcome.contentType,
      previewUrl: null,
      processingState: null,
      processingPhase: null,
      autoCloseMs: null,
    };
    await showPanel(payload);
    const previewUrl = outcome.kind === 'movie' ? await poster(outcome.path) : null;
    if (previewUrl) warn(await commands.updatePostCaptureHud({ ...payload, previewUrl }));
  }

  // A second stop of the same recording waits for its save; the panel and the poster that follow
  // (seconds on a busy machine) are no part of it, so the next recording's stop is never taken
  // for this one.
  function runStop(): Promise<void> {
    if (stopping) return stopping;
    const saved = saveStop();
    const saving: Promise<void> = saved.then(
      () => void (stopping === saving && (stopping = null)),
      () => void (stopping === saving && (stopping = null)),
    );
    stopping = saving;
    return saved.then((outcome) => (outcome ? presentSaved(outcome) : undefined));
  }

  function untilIdle(): Promise<void> {
    if (state.phase === 'idle') return Promise.resolve();
    return new Promise((resolve) => {
      const off = controller.subscribe((s) => {
        if (s.phase !== 'idle') return;
        off();
        resolve();
      });
    });
  }

  function movie(
    kind: Movie['kind'],
    path: string,
    contentType: string,
    sizeBytes: number,
    durationMs: number,
    defect: string | null,
    endedBy: string | null,
  ): Movie {
    return { kind, path, contentType, sizeBytes, durationMs, defect, endedBy, shareId: localShareId(kind, ++results) };
  }

  // Pause and resume, whoever asks (main view, recorder controls): the recorder runs it, and every
  // window hears the one paused state that came of it.
  async function setPaused(pause: boolean) {
    if (state.phase !== (pause ? 'recording' : 'paused')) return announcePause(null);
    const voice = state.plan.product === 'voice';
    const done = pause
      ? voice ? await client.pauseAudioOnlyRecording() : await client.pauseVideoRecording()
      : voice ? await client.resumeAudioOnlyRecording() : await client.resumeVideoRecording();
    if (done.ok) dispatch(pause ? { type: 'paused', at: now() } : { type: 'resumed', at: now() });
    else report(describe(done.error));
    await announcePause(done.ok ? null : describe(done.error));
  }

  async function announcePause(problem: string | null) {
    try {
      await transport.emit('mivor:recorder:pause-state', { paused: state.phase === 'paused', problem });
    } catch {
      // The controls' window may be gone already; the main view shows the state anyway.
    }
  }

  // A page loaded while the native side records (a reload) takes the running recording over, so
  // that its stop, pause and result go through this controller; the tray and the controls keep
  // what they show.
  async function adoptRunning() {
    const [video, audio] = await Promise.all([client.isVideoRecording(), client.isAudioOnlyRecording()]);
    const voice = audio.ok && audio.value;
    if (!voice && !(video.ok && video.value)) return;
    const paused = voice ? await client.isAudioOnlyPaused() : await client.isVideoPaused();
    const plan = planOf(voice ? 'audio.capture' : 'video.capture')!;
    dispatch({ type: 'adopted', plan, paused: paused.ok && paused.value, at: now() });
  }

  const controller: RecordingController = {
    adoptRunning,
    async startCapture(leafId, origin, options = {}) {
      if (leafId === STOP_LEAF) return controller.stopRecording(origin);
      if (leafId === OPEN_LEAF) return void warn(await commands.setMainWindowVisible(true));
      const plan = planOf(leafId);
      if (!plan) {
        // Only an idle flow takes the message: a running recording keeps its state.
        if (state.phase === 'idle') dispatch({ type: 'failed', message: unknownLeafMessage(leafId) });
        report(unknownLeafMessage(leafId));
        return;
      }
      // The capture that is recording, asked for again (its shortcut pressed a second time, or
      // chosen again in the launcher), ends it: a shortcut is how many users stop, and while
      // the main window is out of the picture a refusal there would go unseen. Asked for again
      // while its recorder still starts (on a busy machine the controls show seconds before the
      // start answers), the stop is kept and ends the recording as soon as it runs.
      const again = 'plan' in state && state.plan.leafId === leafId;
      if (plan.product !== 'image' && again && (isRunning(state) || state.phase === 'starting'))
        return controller.stopRecording(origin);
      // Asked for while the last recording is still being saved (the shortcut pressed again
      // right after Stop, on a busy machine seconds before the save ends): carried out once it
      // is, never dropped. Only the latest such request waits.
      if (state.phase === 'stopping') {
        const ticket = ++waitingCapture;
        await untilIdle();
        if (ticket !== waitingCapture) return;
      }
      if (!dispatch({ type: 'capture', plan, origin })) {
        report('A capture is already under way.');
        return;
      }
      warn(await commands.closePostCaptureHud());
      const chosen = await chooseTarget(plan, commands, transport, options);
      if (!chosen.ok) return fail(chosen.message);
      if (chosen.scope === null && plan.product !== 'voice') return void dispatch({ type: 'cancelled' });
      dispatch({ type: 'chosen' });
      if (plan.product === 'image') await capture(plan, chosen.scope!);
      else await record(plan, chosen.scope, options);
    },

    async stopRecording(origin, reason = null) {
      if (stopping) return stopping;
      if (!dispatch({ type: 'stop', origin, reason, at: now() })) return;
      // Stopped while starting: the start finishes the stop once the recorder runs.
      if (state.phase !== 'stopping') return untilIdle();
      return runStop();
    },

    pauseRecording: () => setPaused(true),
    resumeRecording: () => setPaused(false),

    async stopAndExit() {
      await controller.stopRecording('quit');
      // A recording still starting or stopping is saved first; a picker still open is left.
      if (state.phase === 'starting' || state.phase === 'stopping') await untilIdle();
      warn(await client.exitAfterRecordingSave());
    },

    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    onFinishedCapture(listener) {
      captureListeners.add(listener);
      return () => captureListeners.delete(listener);
    },
  };
  return controller;
}

// The native side's requests: captures by leaf id (launcher, shortcuts, tray), the recorder
// controls' stop, pause and resume, a recording that failed under way, and the quit dialog's "Stop and Save".
export function connectNativeRequests(controller: RecordingController, bus: EventBus): () => void {
  const offs = [
    bus.on('mivor:recorder:stop-clicked', (p) => {
      const failure = p?.nativeFailure;
      void controller.stopRecording(failure ? 'native' : 'controls', failure ?? null);
    }),
    bus.on('mivor:audio-native-error', (p) => {
      const s = controller.getState();
      if (isRunning(s) && s.phase !== 'stopping' && 'plan' in s && s.plan.product === 'voice')
        void controller.stopRecording('native', p.message);
    }),
    bus.on('mivor:quit-stop-and-save', () => void controller.stopAndExit()),
    bus.on('mivor:recorder:pause-clicked', ({ pause }) =>
      void (pause ? controller.pauseRecording() : controller.resumeRecording())),
  ];
  const page = globalThis as { __mivorHotkeyCapture?: (leafId: string) => void };
  page.__mivorHotkeyCapture = (leafId: string) => void controller.startCapture(leafId, 'hotkey');
  return () => {
    offs.forEach((off) => off());
    delete page.__mivorHotkeyCapture;
  };
}

declare global {
  interface Window {
    // The native side calls this with a capture leaf id (launcher, shortcuts, tray).
    __mivorHotkeyCapture?: (leafId: string) => void;
  }
}

// The page's one controller. Only the main page runs recordings; other pages never install it.
let installed: RecordingController | null = null;

export function installRecordingController(deps: Partial<ControllerDeps> & { bus?: EventBus } = {}): RecordingController {
  if (installed) return installed;
  const transport = deps.transport ?? pageTransport();
  installed = createRecordingController({ ...deps, transport });
  connectNativeRequests(installed, deps.bus ?? createEventBus(transport));
  void installed.adoptRunning();
  return installed;
}

function current(): RecordingController {
  return installed ?? installRecordingController();
}

export const startCapture = (leafId: string, origin: EntryOrigin, options?: CaptureOptions) =>
  current().startCapture(leafId, origin, options);
export const stopRecording = (origin: Origin, reason?: string | null) => current().stopRecording(origin, reason);
export const pauseRecording = () => current().pauseRecording();
export const resumeRecording = () => current().resumeRecording();
export const getRecordingState = (): RecordingState => current().getState();
export const subscribeRecording = (listener: Listener) => current().subscribe(listener);
// For the library: every finished movie, voice note and screenshot, once.
export const onFinishedCapture = (listener: (capture: FinishedCapture) => void) => current().onFinishedCapture(listener);
