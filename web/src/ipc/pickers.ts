// The pickers' commands and the events their pages send to the page that asked. The native side
// only opens and closes the picker windows; the choice travels page to page.
import { commandCaller } from './client';
import type * as s from './schemas';
import type { SelectedRegion } from './schemas';
import { events, type EventName, type EventPayload } from './table';
import { pageTransport, type Transport, type Unlisten } from './transport';

export function createPickerClient(transport: Transport = pageTransport()) {
  const call = commandCaller(transport);
  return {
    // Region overlays on every display, or on the one with this capture id.
    beginRegionSelection: (a: { displayId?: number; confirmBeforeSelect?: boolean } = {}) =>
      call('begin_region_selection', a),
    closeRegionSelection: () => call('close_region_selection'),
    // For a region, the display picked opens the region sheet (with `confirmBeforeSelect`) at once.
    beginMonitorSelection: (a: { purpose: MonitorPurpose; confirmBeforeSelect?: boolean }) =>
      call('begin_monitor_selection', a),
    closeMonitorSelection: () => call('close_monitor_selection'),
    showWindowPicker: (a: { requestId: string; purpose?: 'meeting' | 'capture' }) => call('show_window_picker', a),
    closeWindowPicker: () => call('close_window_picker'),
  };
}

export type PickerClient = ReturnType<typeof createPickerClient>;
export type MonitorPurpose = 'shot' | 'rec' | 'region';

export { SelectedRegion } from './schemas';

const pickerEventNames = [
  'region:selected',
  'region:cancelled',
  'monitor:selected',
  'monitor:cancelled',
  'monitor:key-after-pick',
  'mivor:window-picker-picked',
  'mivor:window-picker-cancelled',
] as const satisfies readonly EventName[];

export type PickerEvent = (typeof pickerEventNames)[number];
export type PickerPayload<E extends PickerEvent> = EventPayload<E>;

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
    const parsed = events[event].payload.safeParse(message.payload);
    if (parsed.success) handler(parsed.data as PickerPayload<E>);
  });
}

// A request id the native side accepts: letters, digits, "_" and "-", at most 64.
export function newRequestId(random: () => number = Math.random): string {
  const digits = Array.from({ length: 12 }, () => Math.floor(random() * 36).toString(36)).join('');
  return `req-${digits}`;
}

export type Asked<T> = { ok: true; value: T | null } | { ok: false; message: string };

type Answers<T> = { [E in PickerEvent]?: (payload: PickerPayload<E>) => T | null | undefined };

// Listening for a picker's answer events: `ready` once all are heard, `answer` the first one that
// `accept` takes (a value, or null for a cancel).
type Listening<T> = { ready: Promise<void>; answer: Promise<T | null>; stop: () => void };

function listenFor<T>(answers: Answers<T>, transport: Transport): Listening<T> {
  const unlisteners: Promise<Unlisten>[] = [];
  let settle: (value: T | null) => void = () => {};
  const answer = new Promise<T | null>((resolve) => (settle = resolve));
  for (const [event, accept] of Object.entries(answers) as [PickerEvent, (p: unknown) => T | null | undefined][]) {
    unlisteners.push(
      onPickerEvent(
        event,
        (payload) => {
          const value = accept(payload);
          if (value !== undefined) settle(value);
        },
        transport,
      ),
    );
  }
  let stopped = false;
  const stop = () => {
    if (stopped) return;
    stopped = true;
    for (const u of unlisteners) void u.then((unlisten) => unlisten().catch(() => {}), () => {});
  };
  return { ready: Promise.all(unlisteners).then(() => {}), answer, stop };
}

// One question to a picker: listen for its answer events first, then open it; the first answer
// ends it, and the picker is closed either way.
function ask<T>(
  open: () => Promise<{ ok: true } | { ok: false; error: { message: string } }>,
  close: () => Promise<unknown>,
  listening: Listening<T>,
): Promise<Asked<T>> {
  return new Promise((resolve) => {
    let over = false;
    const finish = (answer: Asked<T>) => {
      if (over) return;
      over = true;
      listening.stop();
      void close();
      resolve(answer);
    };
    void listening.answer.then((value) => finish({ ok: true, value }));
    void listening.ready.then(
      async () => {
        if (over) return;  // answered already, by a picker opened before the page asked
        const opened = await open();
        if (!opened.ok) finish({ ok: false, message: opened.error.message });
      },
      (thrown: unknown) => finish({ ok: false, message: String(thrown) }),
    );
  });
}

// Opens the window picker and waits for the window picked for this request (null: cancelled).
export function pickWindow(
  pickers: PickerClient,
  purpose: 'meeting' | 'capture' = 'capture',
  transport: Transport = pageTransport(),
): Promise<Asked<s.WindowInfo>> {
  const requestId = newRequestId();
  return ask(
    () => pickers.showWindowPicker({ requestId, purpose }),
    () => pickers.closeWindowPicker(),
    listenFor(
      {
        'mivor:window-picker-picked': (p) => (p.requestId === requestId ? p.window : undefined),
        'mivor:window-picker-cancelled': (p) => (p.requestId === requestId ? null : undefined),
      },
      transport,
    ),
  );
}

// Lays the display picker over every display and waits for the capture id picked (null: cancelled).
export function pickDisplay(
  pickers: PickerClient,
  purpose: MonitorPurpose,
  transport: Transport = pageTransport(),
  confirmBeforeSelect = false,
): Promise<Asked<number>> {
  return ask(
    () => pickers.beginMonitorSelection(purpose === 'region' ? { purpose, confirmBeforeSelect } : { purpose }),
    () => pickers.closeMonitorSelection(),
    listenFor({ 'monitor:selected': (p) => p.id, 'monitor:cancelled': () => null }, transport),
  );
}

// A region to record or capture: with several displays the display first, then the region on it
// (null: cancelled at either step). The display picked opens the region sheet at once, so its
// answer is listened for from the start.
export async function selectRegion(
  pickers: PickerClient,
  displayCount: number,
  confirmBeforeSelect: boolean,
  transport: Transport = pageTransport(),
): Promise<Asked<SelectedRegion>> {
  const region = listenFor<SelectedRegion>({ 'region:selected': (p) => p, 'region:cancelled': () => null }, transport);
  let displayId: number | undefined;
  if (displayCount > 1) {
    const display = await pickDisplay(pickers, 'region', transport, confirmBeforeSelect);
    if (!display.ok || display.value === null) {
      region.stop();
      return display.ok ? { ok: true, value: null } : display;
    }
    displayId = display.value;
  }
  return ask(
    () => pickers.beginRegionSelection(displayId === undefined ? { confirmBeforeSelect } : { displayId, confirmBeforeSelect }),
    () => pickers.closeRegionSelection(),
    region,
  );
}
