// Commands and events of the floating panels of this area: the post-capture panel, its hand-over
// to the main window, the capture launcher and the debugger. Built on the page's transport, every
// answer checked, every failure a value.
import { commandCaller } from './client';
import { events, type EventName, type EventPayload } from './table';
import { pageTransport, type Transport } from './transport';

export { LauncherOpened, PostCapturePayload, PresetInfo } from './schemas';

// Follows any event by name, unchecked (the debugger's log of recent events reads them all).
export function followAny(transport: Transport, event: string, handler: (payload: unknown) => void): () => void {
  let unlisten: (() => Promise<void>) | null = null;
  let stopped = false;
  transport
    .listen(event, (message) => {
      if (!stopped) handler(message.payload);
    })
    .then((u) => {
      if (stopped) void u().catch(() => {});
      else unlisten = u;
    })
    .catch(() => {});
  return () => {
    stopped = true;
    void unlisten?.().catch(() => {});
  };
}

// Follows one event of the table; payloads that do not match never reach the handler.
export function follow<E extends EventName>(
  transport: Transport,
  event: E,
  handler: (payload: EventPayload<E>) => void,
): () => void {
  return followAny(transport, event, (payload) => {
    const parsed = events[event].payload.safeParse(payload);
    if (parsed.success) handler(parsed.data as EventPayload<E>);
  });
}

export function createHudClient(transport: Transport = pageTransport()) {
  const call = commandCaller(transport);
  return {
    getPostCaptureHudPayload: () => call('get_post_capture_hud_payload'),
    closePostCaptureHud: () => call('close_post_capture_hud'),
    openMivoInMain: (a: { shareId: string; action?: string; requestId?: string; previewUrl?: string }) =>
      call('open_mivo_in_main', a),
    discardMivoFromHud: (a: { shareId: string; viewerUrl?: string | null; requestId: string }) =>
      call('discard_mivo_from_hud', a),
    listPresets: () => call('list_presets'),
    closeCaptureLauncher: (a: { requestId?: string } = {}) => call('close_capture_launcher', a),
    triggerCaptureFromLauncher: (a: { leafId: string; requestId?: string }) => call('trigger_capture_from_launcher', a),
    showDebuggerWindow: () => call('show_debugger_window'),
    openWebviewDevtools: () => call('open_webview_devtools'),
    isRecordingActive: () => call('is_recording_active'),
    isAudioOnlyPaused: () => call('is_audio_only_paused'),

    onAny: (event: string, handler: (payload: unknown) => void) => followAny(transport, event, handler),
    on: <E extends EventName>(event: E, handler: (payload: EventPayload<E>) => void) => follow(transport, event, handler),
  };
}

export type HudClient = ReturnType<typeof createHudClient>;
