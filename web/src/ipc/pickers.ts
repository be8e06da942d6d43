// The pickers' commands and the events their pages send to the page that asked. The native side
// only opens and closes the picker windows; the choice travels page to page.
import { z } from 'zod';
import { commandCaller } from './client';
import * as s from './schemas';
import { pageTransport, type Transport, type Unlisten } from './transport';

export function createPickerClient(transport: Transport = pageTransport()) {
  const call = commandCaller(transport);
  return {
    // Region overlays on every display, or on the one with this capture id.
    beginRegionSelection: (a: { displayId?: number; confirmBeforeSelect?: boolean } = {}) =>
      call('begin_region_selection', s.Null, a),
    closeRegionSelection: () => call('close_region_selection', s.Null),
    beginMonitorSelection: (a: { purpose: MonitorPurpose }) => call('begin_monitor_selection', s.Null, a),
    closeMonitorSelection: () => call('close_monitor_selection', s.Null),
    showWindowPicker: (a: { requestId: string; purpose?: 'meeting' | 'capture' }) => call('show_window_picker', s.Null, a),
    closeWindowPicker: () => call('close_window_picker', s.Null),
  };
}

export type PickerClient = ReturnType<typeof createPickerClient>;
export type MonitorPurpose = 'shot' | 'rec' | 'region';

// A region in global points (the desktop's top-left corner at 0,0), whole numbers.
export const SelectedRegion = z.object({
  x: z.number().int(),
  y: z.number().int(),
  w: z.number().int().positive(),
  h: z.number().int().positive(),
});
export type SelectedRegion = z.infer<typeof SelectedRegion>;

export const pickerEventSchemas = {
  'region:selected': SelectedRegion,
  'region:cancelled': z.unknown(),
  'monitor:selected': z.object({ id: z.number().int().nonnegative() }),
  'monitor:cancelled': z.unknown(),
  'mivor:window-picker-picked': z.object({ requestId: z.string(), window: s.WindowInfo }),
  'mivor:window-picker-cancelled': z.object({ requestId: z.string() }),
} as const;

export type PickerEvent = keyof typeof pickerEventSchemas;
export type PickerPayload<E extends PickerEvent> = z.infer<(typeof pickerEventSchemas)[E]>;

// Sends a picker event to every page; a failure is answered, never thrown.
export async function sendPickerEvent<E extends PickerEvent>(
  event: E,
  payload: PickerPayload<E>,
  transport: Transport = pageTransport(),
): Promise<string | null> {
  try {
    await transport.emit(event, payload);
    return null;
  } catch (thrown) {
    return thrown instanceof Error ? thrown.message : String(thrown);
  }
}

// Hears one picker event; payloads of the wrong shape are dropped. Answers the unlisten.
export async function onPickerEvent<E extends PickerEvent>(
  event: E,
  handler: (payload: PickerPayload<E>) => void,
  transport: Transport = pageTransport(),
): Promise<Unlisten> {
  return transport.listen(event, (message) => {
    const parsed = pickerEventSchemas[event].safeParse(message.payload);
    if (parsed.success) handler(parsed.data as PickerPayload<E>);
  });
}

// A request id the native side accepts: letters, digits, "_" and "-", at most 64.
export function newRequestId(random: () => number = Math.random): string {
  const digits = Array.from({ length: 12 }, () => Math.floor(random() * 36).toString(36)).join('');
  return `req-${digits}`;
}

// Opens the window picker and waits for its answer: the picked window, or null when it was
// cancelled. The picker is closed either way.
export function pickWindow(
  client: PickerClient,
  purpose: 'meeting' | 'capture' = 'capture',
  transport: Transport = pageTransport(),
): Promise<{ ok: true; window: s.WindowInfo | null } | { ok: false; message: string }> {
  const requestId = newRequestId();
  return new Promise((resolve) => {
    const unlisteners: Promise<Unlisten>[] = [];
    const finish = (answer: { ok: true; window: s.WindowInfo | null } | { ok: false; message: string }) => {
      for (const u of unlisteners) void u.then((stop) => stop().catch(() => {}), () => {});
      void client.closeWindowPicker();
      resolve(answer);
    };
    unlisteners.push(
      onPickerEvent('mivor:window-picker-picked', (p) => p.requestId === requestId && finish({ ok: true, window: p.window }), transport),
      onPickerEvent('mivor:window-picker-cancelled', (p) => p.requestId === requestId && finish({ ok: true, window: null }), transport),
    );
    void Promise.all(unlisteners).then(async () => {
      const shown = await client.showWindowPicker({ requestId, purpose });
      if (!shown.ok) finish({ ok: false, message: shown.error.message });
    }, (thrown: unknown) => finish({ ok: false, message: String(thrown) }));
  });
}
