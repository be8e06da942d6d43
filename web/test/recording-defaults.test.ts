// The recording defaults as the recording controller applies them to a capture from a shortcut.
import { describe, expect, it } from 'vitest';
import type { EventMessage, Transport } from '../src/ipc/transport';
import type { MivoDefaults } from '../src/ipc/settings';
import { createRecordingController } from '../src/flows/recording/controller';
import { recordingDefaultsSaved } from '../src/views/settings/recordingDefaults';

function channel() {
  const calls: { command: string; args: any }[] = [];
  const answers: Record<string, unknown> = {
    list_monitors: [{ id: 1, name: '', x: 0, y: 0, width: 1280, height: 720, scale_factor: 1, is_primary: true }],
    stop_video_recording: { path: '/rec/Mivor 1.mp4', size_bytes: 1000, duration_ms: 1350, segments: [], video_defect: null },
    set_main_window_visible: false,
  };
  const transport: Transport = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      return answers[command] ?? null;
    },
    listen: async (_event: string, _handler: (m: EventMessage) => void) => async () => {},
    emit: async () => null,
  };
  return { transport, calls, commands: () => calls.map((c) => c.command) };
}

const defaults = (cameraOnStart: boolean): MivoDefaults => ({
  'video.capture': { source: 'full_screen', camera_device_id: null, mic_device_id: '57' },
  'audio.capture': { mic_device_id: null, include_system_audio: false, mic_on_start: true },
  'camera.overlay': { shape: 'circle', visible_on_start: cameraOnStart, device_id: null },
  'main.window': { visible_on_start: true },
});

async function recordFromShortcut() {
  const side = channel();
  const controller = createRecordingController({ transport: side.transport });
  await controller.startCapture('video.capture', 'hotkey');
  await controller.stopRecording('hotkey');
  return side;
}

describe('a shortcut recording with the saved defaults', () => {
  it('shows the camera overlay for the recording when asked to, and leaves the microphone out as the leaf says', async () => {
    recordingDefaultsSaved(defaults(true));
    const side = await recordFromShortcut();
    const order = side.commands();
    expect(order.indexOf('show_camera_overlay')).toBeGreaterThanOrEqual(0);
    expect(order.indexOf('show_camera_overlay')).toBeLessThan(order.indexOf('start_video_recording'));
    expect(order.indexOf('hide_camera_overlay')).toBeGreaterThan(order.indexOf('stop_video_recording'));
    const start = side.calls.find((c) => c.command === 'start_video_recording')!;
    // "Full screen — (no microphone)": the saved microphone at start does not change that.
    expect(start.args).toMatchObject({ withAudio: false, audioOptions: { microphone: false, computer: false } });
  });

  it('leaves the camera alone when the defaults do not ask for it', async () => {
    recordingDefaultsSaved(defaults(false));
    const order = (await recordFromShortcut()).commands();
    expect(order).toContain('start_video_recording');
    expect(order).not.toContain('show_camera_overlay');
    expect(order).not.toContain('hide_camera_overlay');
  });
});
