// The window picker's controller: hears the shell's "mivor:window-picker:opened" (a new request
// for the kept picker) and "mivor:sheet:put-away", feeds the machine, and runs what its steps call
// for: the windows and displays listed, thumbnails captured one at a time (each is a capture on the
// blocking pool) and freed when the showing ends, the shell told the page can act, and the one
// answer sent before the picker puts itself away. The state changes as each input comes, not as
// the view renders: keys the shell held come in one burst, and Enter picks what Up just chose.
import type { Client } from '../../ipc/client';
import type { EventBus } from '../../ipc/events';
import { createPickerClient, sendPickerEvent } from '../../ipc/pickers';
import { describe } from '../../ipc/result';
import type { WindowInfo } from '../../ipc/schemas';
import { pageTransport, type Transport } from '../../ipc/transport';
import { createStore } from '../store';
import { advance, pickerFor, type PickerCommand, type PickerEvent, type PickerRequest, type PickerState } from './machine';

export type { PickerEvent, PickerRequest, PickerState } from './machine';

const thumbnailSide = 240;

export interface WindowPickerDeps {
  client: Pick<Client, 'listWindows' | 'listMonitors' | 'captureWindowThumbnail'>;
  bus: EventBus;
  // Tells the shell the page can act (it holds keys and clicks until then).
  ready: () => void;
  // Where the answer events and the picker's close go.
  transport?: Transport;
  thumbnailUrl?: (bytes: ArrayBuffer) => string;
  freeUrl?: (url: string) => void;
}

export type Listener = (state: PickerState) => void;

export interface WindowPicker {
  getState(): PickerState;
  subscribe(listener: Listener): () => void;
  // The user's input and what the view rendered.
  send(event: PickerEvent): void;
  // Listens for the shell's events, then lists for the first request.
  start(): void;
  stop(): void;
}

export function createWindowPicker(
  request: PickerRequest,
  {
    client,
    bus,
    ready,
    transport = pageTransport(),
    thumbnailUrl = (bytes) => URL.createObjectURL(new Blob([bytes], { type: 'image/webp' })),
    freeUrl = (url) => URL.revokeObjectURL(url),
  }: WindowPickerDeps,
): WindowPicker {
  const pickers = createPickerClient(transport);
  const store = createStore(pickerFor(request));
  let unlisten: (() => void)[] = [];
  let stopped = false;
  // The thumbnails of the showing on the page.
  let loading: { stopped: boolean; made: string[] } | null = null;

  function send(event: PickerEvent) {
    if (stopped) return;
    const { state: next, commands } = advance(store.get(), event);
    store.set(next);
    for (const command of commands) run(command);
  }

  function run(command: PickerCommand) {
    switch (command.type) {
      case 'list':
        return void list(command.showing);
      case 'load-thumbnails':
        return loadThumbnails(command.showing, command.windows);
      case 'drop-thumbnails':
        return dropThumbnails();
      case 'say-ready':
        return ready();
      case 'answer':
        return void answer(command.requestId, command.window);
    }
  }

  async function list(showing: number) {
    const [windows, monitors] = await Promise.all([client.listWindows(), client.listMonitors()]);
    send({
      type: 'listed',
      showing,
      windows: windows.ok ? windows.value : [],
      monitors: monitors.ok ? monitors.value : [],
      problem: windows.ok ? '' : describe(windows.error),
    });
  }

  function loadThumbnails(showing: number, windows: WindowInfo[]) {
    dropThumbnails();
    const run = { stopped: false, made: [] as string[] };
    loading = run;
    void (async () => {
      for (const w of windows) {
        if (run.stopped) return;
        const bytes = await client.captureWindowThumbnail({ windowId: w.id, maxDim: thumbnailSide });
        if (run.stopped || !bytes.ok) continue;
        const url = thumbnailUrl(bytes.value);
        run.made.push(url);
        send({ type: 'thumbnail', showing, windowId: w.id, url });
      }
    })();
  }

  function dropThumbnails() {
    if (!loading) return;
    loading.stopped = true;
    for (const url of loading.made) freeUrl(url);
    loading = null;
  }

  async function answer(requestId: string, window: WindowInfo | null) {
    if (window) await sendPickerEvent('mivor:window-picker-picked', { requestId, window }, transport);
    else await sendPickerEvent('mivor:window-picker-cancelled', { requestId }, transport);
    await pickers.closeWindowPicker();
  }

  return {
    getState: store.get,
    subscribe: store.subscribe,
    send,
    start() {
      unlisten = [
        bus.on('mivor:window-picker:opened', (next) => send({ type: 'opened', request: next })),
        bus.on('mivor:sheet:put-away', () => send({ type: 'put-away' })),
      ];
      send({ type: 'opened', request });
    },
    stop() {
      stopped = true;
      for (const off of unlisten) off();
      unlisten = [];
      dropThumbnails();
    },
  };
}
