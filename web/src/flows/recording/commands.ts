// The commands the recording flow calls beyond the shared client: the tray's recording state,
// the main window's visibility during a recording, the floating windows and the post-capture
// panel. Each answer checked, each failure a value.
import { z } from 'zod';
import { commandCaller, createClient } from '../../ipc/client';
import { createPickerClient } from '../../ipc/pickers';
import { createPanelsClient } from '../../ipc/panels';
import { PostCapturePayload } from '../../ipc/hud';
import * as s from '../../ipc/schemas';
import type { Transport } from '../../ipc/transport';

export function createFlowCommands(transport: Transport) {
  const call = commandCaller(transport);
  const client = createClient(transport);
  const panels = createPanelsClient(transport);
  return {
    client,
    panels,
    pickers: createPickerClient(transport),
    setRecordingState: (a: { recording: boolean; kind?: string }) => call('set_recording_state', s.Null, a),
    setMainWindowVisible: (visible: boolean) => call('set_main_window_visible', z.boolean(), { visible }),
    showPostCaptureHud: (payload: PostCapturePayload) => call('show_post_capture_hud', s.Null, { payload }),
    isAudioOnlyRecording: () => call('is_audio_only_recording', s.Bool),
  };
}

export type FlowCommands = ReturnType<typeof createFlowCommands>;
