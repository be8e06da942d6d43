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
import { fileName } from '../../format';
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
import { dataUrl, imageType } from './images';
import { defaultAudio, recordingDefaults } from '../../views/settings/recordingDefaults';

export type { Origin, Outcome, RecordingState } from './machine';
export type EntryOrigin = 'main' | 'launcher' | 'hotkey' | 'tray';

// What the main view may settle itself instead of a picker, and the audio it chose.
export interface CaptureOptions extends Preset {
  audio?: RecordingAudioOptions;
}

export type Listener = (state: RecordingState) => void;

export interface RecordingController {
  startCapture(leafId: string, origin: EntryOrigin, options?: CaptureOptions): Promise<void>;
  // Ends the running recording once, whoever asks; a stop while another is under way waits for it.
  stopRecording(origin: Origin, reason?: string | null): Promise<void>;
  pauseRecording(): Promise<void>;
  resumeRecording(): Promise<void>;
  // The quit dialog's "Stop and Save": the recording saved, then the program ends.
  stopAndExit(): Promise<void>;
  getState(): RecordingState;
  subscribe(listener: Listener): () => void;
}

export interface ControllerDeps {
  transport: Transport;
  now?: () => number;
  // Problems outside the state (a window that would not show): the status line.
  report?: (message: string) => void;
  // How often a window recording looks whether its window is still there.
  windowCheckMs?: number;
}

const POSTER_SIZE = 480;

const movieType = (path: string) => (path.toLowerCase().endsWith('.mov') ? 'video/quicktime' : 'video/mp4');

export function createRecordingController({
  transport,
  now = Date.now,
  report = () => {},
  windowCheckMs = 2000,
}: ControllerDeps): RecordingController {
  const commands: FlowCommands = createFlowCommands(transport);
  const { client, panels } = commands;
  let state: RecordingState = initialRecording;
  const listeners = new Set<Listener>();
  let stopping: Promise<void> | null = null;
  let results = 0;

  function dispatch(event: RecordingEvent): boolean {
    const next = reduceRecording(state, event);
    if (next === state) return false;
    state = next;
    for (const listener of [...listeners]) listener(state);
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
  async function prepareWindows(plan: CapturePlan, scope: VideoScope | null) {
    warn(await commands.setRecordingState({ recording: true, kind: plan.trayKind }));
    if (plan.product === 'movie') warn(await commands.setMainWindowVisible(false));
    // The camera leaf always shows the camera; other screen recordings when the defaults say so.
    withCamera = plan.target === 'camera' || (plan.product === 'movie' && recordingDefaults().cameraOnStart);
    if (withCamera) warn(await panels.showCameraOverlay(scope));
  }

  async function releaseWindows(plan: CapturePlan) {
    if (withCamera || plan.target === 'camera') warn(await panels.hideCameraOverlay());
    // Hiding the controls brings back a main window that the recording moved out of the way.
    warn(await panels.hideRecorderControls(true));
    warn(await commands.setRecordingState({ recording: false }));
  }

  async function startRecorder(plan: CapturePlan, scope: VideoScope | null, options: CaptureOptions) {
    const audio: RecordingAudioOptions = options.audio ?? defaultAudio(plan, recordingDefaults());
    if (plan.product === 'voice') return client.startAudioOnlyRecording({ audio });
    if (audio.computer) {
      const capabilities = await client.recordingCapabilities();
      if (capabilities.ok && !capabilities.value.computer_audio_supported) audio.computer = false;
    }
    return client.startVideoRecording({ scope: scope!, withAudio: audio.microphone || audio.computer, audioOptions: audio });
  }

  async function record(plan: CapturePlan, scope: VideoScope | null, options: CaptureOptions) {
    await prepareWindows(plan, scope);
    const started = await startRecorder(plan, scope, options);
    if (!started.ok) {
      await releaseWindows(plan);
      return fail(describe(started.error));
    }
    warn(await panels.showRecorderControls(plan.product === 'movie', plan.controlsMode));
    dispatch({ type: 'started', at: now() });
    if (scope?.kind === 'window') watchWindow(scope.window_id);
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
      shareId: `local-image-${++results}`,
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

  // The stop itself, once the machine is in "stopping".
  async function finishStop() {
    if (state.phase !== 'stopping') return;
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
        ? movie('movie', stopped.value.path, movieType(stopped.value.path), stopped.value.size_bytes, stopped.value.duration_ms,
            stopped.value.video_defect, reason)
        : { kind: 'failed', message: describe(stopped.error) };
    }
    await releaseWindows(plan);
    dispatch({ type: 'finished', outcome });
    if (outcome.kind !== 'movie' && outcome.kind !== 'voice') return;
    await showPanel({
      shareId: outcome.shareId,
      viewerUrl: `file://${encodeURI(outcome.path)}`,
      title: outcome.endedBy ? `${fileName(outcome.path)} — ended: ${outcome.endedBy}` : fileName(outcome.path),
      contentType: outcome.contentType,
      previewUrl: outcome.kind === 'movie' ? await poster(outcome.path) : null,
      processingState: null,
      processingPhase: null,
      autoCloseMs: null,
    });
  }

  function runStop(): Promise<void> {
    stopping ??= finishStop().finally(() => (stopping = null));
    return stopping;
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
    return { kind, path, contentType, sizeBytes, durationMs, defect, endedBy, shareId: `local-${kind}-${++results}` };
  }

  const controller: RecordingController = {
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
      if (!dispatch({ type: 'capture', plan, origin })) {
        report('A capture is already under way.');
        return;
      }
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

    async pauseRecording() {
      if (state.phase !== 'recording') return;
      const plan = state.plan;
      const done = plan.product === 'voice' ? await client.pauseAudioOnlyRecording() : await client.pauseVideoRecording();
      if (warn(done).ok) dispatch({ type: 'paused', at: now() });
    },

    async resumeRecording() {
      if (state.phase !== 'paused') return;
      const plan = state.plan;
      const done = plan.product === 'voice' ? await client.resumeAudioOnlyRecording() : await client.resumeVideoRecording();
      if (warn(done).ok) dispatch({ type: 'resumed', at: now() });
    },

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
  };
  return controller;
}

// The native side's requests: captures by leaf id (launcher, shortcuts, tray), the recorder
// controls' stop, a recording that failed under way, and the quit dialog's "Stop and Save".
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
