// The floating recording windows' channel: the camera overlay's and the recorder controls'
// commands, the events they hear and send, and the few window commands of the shell they use.
import { z } from 'zod';
import type { VideoScope } from './client';
import { fail, ok, type Result } from './result';
import { pageTransport, type Transport } from './transport';

export const CamState = z.object({ visible: z.boolean() });
export const ControlsConfigure = z.object({ mode: z.string() });
export const MainVisibility = z.object({ visible: z.boolean() });
// A place for the camera overlay sent by another window: the recorded area, logical points.
export const CameraPlace = z.object({ x: z.number(), y: z.number(), w: z.number(), h: z.number() });
// The shell's monitors: physical pixels and their scale.
export const ShellMonitor = z.object({
  name: z.string().nullish(),
  position: z.object({ x: z.number(), y: z.number() }),
  size: z.object({ width: z.number(), height: z.number() }),
  scaleFactor: z.number(),
});
export type ShellMonitor = z.infer<typeof ShellMonitor>;

export const panelEvents = {
  camState: 'mivor:recorder:cam-state',
  cameraTeardown: 'mivor:camera-overlay:teardown',
  cameraReady: 'mivor:camera-overlay:stream-ready',
  cameraError: 'mivor:camera-overlay:stream-error',
  cameraProbe: 'mivor:camera-overlay:probe',
  cameraPlace: 'mivor:camera-overlay:place',
  controlsConfigure: 'mivor:recorder-controls:configure',
  controlsShown: 'mivor:recorder-controls:shown',
  controlsHidden: 'mivor:recorder-controls:hidden',
  mainVisibility: 'mivor:main-window-visibility',
  stopClicked: 'mivor:recorder:stop-clicked',
  // Sent by the recorder controls to the window that started the recording.
  controlsAction: 'mivor:recorder-controls:action',
  // Sent by the window that runs the recording: what the controls show.
  recorderState: 'mivor:recorder:state',
} as const;

// The recording as the controls show it; the recording window sends it.
export const RecorderState = z.object({
  phase: z.enum(['idle', 'recording', 'paused', 'stopping']),
  // Milliseconds recorded before the current run, and when that run began (epoch ms), or null.
  elapsedBeforeMs: z.number().nonnegative(),
  runningSinceEpochMs: z.number().nullable(),
  canPause: z.boolean(),
  kind: z.enum(['video', 'audio']).default('video'),
});
export type RecorderState = z.infer<typeof RecorderState>;
export const ControlsAction = z.object({ action: z.enum(['pause', 'resume', 'stop']) });

function messageOf(thrown: unknown): string {
  if (typeof thrown === 'string') return thrown;
  return thrown instanceof Error ? thrown.message : String(thrown);
}

export function createPanelsClient(transport: Transport = pageTransport()) {
  async function call<S extends z.ZodType>(command: string, schema: S, args?: unknown): Promise<Result<z.infer<S>>> {
    let answer: unknown;
    try {
      answer = await transport.invoke(command, args);
    } catch (thrown) {
      return fail(typeof thrown === 'string' ? 'command' : 'channel', command, messageOf(thrown));
    }
    const parsed = schema.safeParse(answer);
    return parsed.success ? ok(parsed.data) : fail('answer', command, parsed.error.issues[0]?.message ?? 'invalid');
  }
  const nothing = z.null();
  return {
    showCameraOverlay: (scope?: VideoScope | null) => call('show_camera_overlay', nothing, { scope: scope ?? null }),
    hideCameraOverlay: () => call('hide_camera_overlay', nothing),
    isCameraOverlayVisible: () => call('is_camera_overlay_visible', z.boolean()),
    showRecorderControls: (hideMain: boolean, mode?: string | null) =>
      call('show_recorder_controls', nothing, { hideMain, mode: mode ?? null }),
    hideRecorderControls: (restoreMain: boolean) => call('hide_recorder_controls', nothing, { restoreMain }),
    primaryMonitor: () => call('plugin:window|primary_monitor', ShellMonitor.nullable()),
    setPosition: (x: number, y: number) => call('plugin:window|set_position', nothing, { x, y }),
    setSize: (width: number, height: number) => call('plugin:window|set_size', nothing, { width, height }),
    emit: async (event: string, payload?: unknown): Promise<Result<null>> => {
      try {
        await transport.emit(event, payload ?? null);
        return ok(null);
      } catch (thrown) {
        return fail('channel', `emit ${event}`, messageOf(thrown));
      }
    },
    // Listens until the answered function is called; payloads that do not match are dropped.
    on<S extends z.ZodType>(event: string, schema: S, handler: (payload: z.infer<S>) => void): () => void {
      let stopped = false;
      const listening = transport
        .listen(event, (message) => {
          const parsed = schema.safeParse(message.payload);
          if (!stopped && parsed.success) handler(parsed.data);
        })
        .catch(() => null);
      return () => {
        stopped = true;
        void listening.then((unlisten) => unlisten?.().catch(() => {}));
      };
    },
  };
}

export type PanelsClient = ReturnType<typeof createPanelsClient>;
