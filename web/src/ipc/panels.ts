// The floating recording windows' channel: the camera overlay's and the recorder controls'
// commands, the events they hear and send, and the few window commands of the shell they use.
import type { VideoScope } from './client';
import { commandCaller, messageOf } from './client';
import { follow } from './hud';
import { fail, ok, type Result } from './result';
import type { EventName, EventPayload } from './table';
import { pageTransport, type Transport } from './transport';

export { CameraPlace, CamState, ShellMonitor } from './schemas';
export { RecorderControlsConfigure as ControlsConfigure } from './schemas';

export const panelEvents = {
  camState: 'mivor:recorder:cam-state',
  // A DOM event the native side dispatches in the overlay's page, not a channel event.
  cameraTeardown: 'mivor:camera-overlay:teardown',
  cameraReady: 'mivor:camera-overlay:stream-ready',
  cameraError: 'mivor:camera-overlay:stream-error',
  cameraProbe: 'mivor:camera-overlay:probe',
  cameraPlace: 'mivor:camera-overlay:place',
  cameraOwnSize: 'mivor:camera-overlay:own-size',
  cameraSized: 'mivor:camera-overlay:sized',
  controlsConfigure: 'mivor:recorder-controls:configure',
  controlsShown: 'mivor:recorder-controls:shown',
  controlsHidden: 'mivor:recorder-controls:hidden',
  // The recording's clock as it stands, for a page that heard of the showing late.
  controlsClock: 'mivor:recorder-controls:clock',
  mainVisibility: 'mivor:main-window-visibility',
  // Sent by the recorder controls' stop: the window that runs the recording stops it.
  stopClicked: 'mivor:recorder:stop-clicked',
  // The same for pause and resume, and the paused state that window answers with.
  pauseClicked: 'mivor:recorder:pause-clicked',
  pauseState: 'mivor:recorder:pause-state',
  // A problem the recording goes on without, for the controls to show.
  recorderNotice: 'mivor:recorder:notice',
} as const satisfies Record<string, EventName | 'mivor:camera-overlay:teardown'>;

export function createPanelsClient(transport: Transport = pageTransport()) {
  const call = commandCaller(transport);
  return {
    showCameraOverlay: (scope?: VideoScope | null) => call('show_camera_overlay', { scope: scope ?? null }),
    hideCameraOverlay: () => call('hide_camera_overlay'),
    isCameraOverlayVisible: () => call('is_camera_overlay_visible'),
    showRecorderControls: (hideMain: boolean, mode?: string | null) =>
      call('show_recorder_controls', { hideMain, mode: mode ?? null }),
    hideRecorderControls: (restoreMain: boolean) => call('hide_recorder_controls', { restoreMain }),
    primaryMonitor: () => call('plugin:window|primary_monitor'),
    setPosition: (x: number, y: number) => call('plugin:window|set_position', { x, y }),
    setSize: (width: number, height: number) => call('plugin:window|set_size', { width, height }),
    emit: async <E extends EventName>(event: E, payload: EventPayload<E>): Promise<Result<null>> => {
      try {
        await transport.emit(event, payload ?? null);
        return ok(null);
      } catch (thrown) {
        return fail('channel', `emit ${event}`, typeof thrown === 'string' ? thrown : messageOf(thrown));
      }
    },
    // Listens until the answered function is called; payloads that do not match are dropped.
    on: <E extends EventName>(event: E, handler: (payload: EventPayload<E>) => void) => follow(transport, event, handler),
  };
}

export type PanelsClient = ReturnType<typeof createPanelsClient>;
