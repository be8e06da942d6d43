// Commands and events of the floating panels of this area: the post-capture panel, its hand-over
// to the main window, the capture launcher and the debugger. Built on the page's transport, every
// answer checked, every failure a value.
import { z } from 'zod';
import { fail, ok, type Result } from './result';
import { pageTransport, type Transport } from './transport';

export const PostCapturePayload = z.object({
  shareId: z.string(),
  viewerUrl: z.string(),
  title: z.string().nullish(),
  contentType: z.string(),
  previewUrl: z.string().nullish(),
  processingState: z.string().nullish(),
  processingPhase: z.string().nullish(),
  autoCloseMs: z.number().int().nonnegative().nullish(),
});
export type PostCapturePayload = z.infer<typeof PostCapturePayload>;

export const LauncherOpened = z.object({ requestId: z.string() });

export const PresetInfo = z.object({
  leaf_id: z.string(),
  label: z.string(),
  group: z.string(),
  description: z.string(),
});
export type PresetInfo = z.infer<typeof PresetInfo>;

const Null = z.null();
const Bool = z.boolean();

export const hudEvents = {
  'mivor:post-capture-hud': PostCapturePayload,
  'mivor:capture-launcher:opened': LauncherOpened,
} as const;

function messageOf(thrown: unknown): string {
  return thrown instanceof Error ? thrown.message : String(thrown);
}

export function createHudClient(transport: Transport = pageTransport()) {
  async function call<S extends z.ZodType>(command: string, schema: S, args?: unknown): Promise<Result<z.infer<S>>> {
    let answer: unknown;
    try {
      answer = await transport.invoke(command, args);
    } catch (thrown) {
      if (typeof thrown === 'string') return fail('command', command, thrown);
      return fail('channel', command, messageOf(thrown));
    }
    const parsed = schema.safeParse(answer);
    if (!parsed.success) return fail('answer', command, parsed.error.issues[0]?.message ?? 'invalid');
    return ok(parsed.data);
  }

  // Follows any event by name, unchecked (the debugger's log of recent events reads them all).
  function onAny(event: string, handler: (payload: unknown) => void): () => void {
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

  return {
    getPostCaptureHudPayload: () => call('get_post_capture_hud_payload', PostCapturePayload.nullable()),
    closePostCaptureHud: () => call('close_post_capture_hud', Null),
    openMivoInMain: (a: { shareId: string; action?: string; requestId?: string; previewUrl?: string }) =>
      call('open_mivo_in_main', Null, a),
    discardMivoFromHud: (a: { shareId: string; viewerUrl?: string | null; requestId: string }) =>
      call('discard_mivo_from_hud', Null, a),
    listPresets: () => call('list_presets', PresetInfo.array()),
    closeCaptureLauncher: () => call('close_capture_launcher', Null),
    triggerCaptureFromLauncher: (a: { leafId: string; requestId?: string }) =>
      call('trigger_capture_from_launcher', Null, a),
    showDebuggerWindow: () => call('show_debugger_window', Null),
    openWebviewDevtools: () => call('open_webview_devtools', Null),
    isRecordingActive: () => call('is_recording_active', Bool),
    isAudioOnlyPaused: () => call('is_audio_only_paused', Bool),

    onAny,
    // Follows one of this area's events; payloads that do not match never reach the handler.
    on<E extends keyof typeof hudEvents>(event: E, handler: (payload: z.infer<(typeof hudEvents)[E]>) => void) {
      return onAny(event, (payload) => {
        const parsed = hudEvents[event].safeParse(payload);
        if (parsed.success) handler(parsed.data as z.infer<(typeof hudEvents)[E]>);
      });
    },
  };
}

export type HudClient = ReturnType<typeof createHudClient>;
