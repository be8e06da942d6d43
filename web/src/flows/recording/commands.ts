// The commands the recording flow calls beyond the shared client: the tray's recording state,
// the main window's visibility during a recording, the floating windows and the post-capture
// panel. Each answer checked, each failure a value.
import { commandCaller, createClient } from '../../ipc/client';
import { createPickerClient } from '../../ipc/pickers';
import { createPanelsClient } from '../../ipc/panels';
import type { PostCapturePayload } from '../../ipc/schemas';
import type { Transport } from '../../ipc/transport';

export function createFlowCommands(transport: Transport) {
  const call = commandCaller(transport);
  const client = createClient(transport);
  const panels = createPanelsClient(transport);
  return {
    client,
    panels,
    pickers: createPickerClient(transport),
    setRecordingState: (a: { recording: boolean; kind?: string }) => call('set_recording_state', a),
    setMainWindowVisible: (visible: boolean) => call('set_main_window_visible', { visible }),
    // Whether the user sees the main window now (shown, not minimised, not parked).
    isMainWindowVisibleForRecording: () => call('is_main_window_visible_for_recording'),
    // Parks a main window that is hidden for the recorder, so it stays out of the picture.
    prepareMainWindowForRecording: () => call('prepare_main_window_for_recording'),
    showPostCaptureHud: (payload: PostCapturePayload) => call('show_post_capture_hud', { payload }),
    // A newer payload for the panel that shows the same share (the poster once it is made).
    updatePostCaptureHud: (payload: PostCapturePayload) => call('update_post_capture_hud', { payload }),
    // The last capture's panel goes when the next capture begins: it is no part of what the user
    // records next, and it would cover the pickers.
    closePostCaptureHud: () => call('close_post_capture_hud'),
  };
}

export type FlowCommands = ReturnType<typeof createFlowCommands>;
