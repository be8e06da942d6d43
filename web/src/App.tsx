// The page: services for the views, the view the URL names, and the main window's pinned messages.
import { useEffect, useMemo, useState } from 'preact/hooks';
import type { Client } from './ipc/client';
import type { EventBus } from './ipc/events';
import type { ChannelError } from './ipc/result';
import type { Route } from './router';
import { ServicesContext, type Services } from './views/context';
import { MainView } from './views/main/MainView';
import { NotAvailable } from './views/NotAvailable';
import { CameraOverlayView } from './views/camera-overlay/CameraOverlayView';
import { RecorderControlsView } from './views/recorder-controls/RecorderControlsView';
import { PostCaptureView } from './views/post-capture/PostCaptureView';
import { CaptureLauncherView } from './views/capture-launcher/CaptureLauncherView';
import { WindowPickerView } from './views/window-picker/WindowPickerView';
import { RegionView } from './views/region/RegionView';
import { MonitorView } from './views/monitor/MonitorView';
import { DebuggerView } from './views/debugger/DebuggerView';
import { connectPageRequests, createPageRequests } from './flows/links/requests';
import { PageNotice } from './views/main/PageNotice';
import { messageOf, pageSentence, type Message } from './views/main/messages';

const sayReady = (client: Client) =>
  client.pageReady().catch((thrown: unknown) => console.warn('[page] cannot say ready:', thrown));

// Each window's view lives in a folder of its own under views/.
function WindowView({ route }: { route: Exclude<Route, { view: 'main' }> }) {
  switch (route.view) {
    case 'camera-overlay':
      return <CameraOverlayView route={route} />;
    case 'recorder-controls':
      return <RecorderControlsView route={route} />;
    case 'post-capture':
      return <PostCaptureView route={route} />;
    case 'capture-launcher':
      return <CaptureLauncherView route={route} />;
    case 'window-picker':
      return <WindowPickerView route={route} />;
    case 'region':
      return <RegionView route={route} />;
    case 'monitor':
      return <MonitorView route={route} />;
    case 'debugger':
      return <DebuggerView route={route} />;
    case 'unknown':
      return <NotAvailable what="This window" />;
  }
}

export function App({ route, client, bus }: { route: Route; client: Client; bus: EventBus }) {
  const [message, setMessage] = useState<Message | null>(null);
  const services = useMemo<Services>(
    () => ({
      client,
      bus,
      report: (p: ChannelError | string) => setMessage(messageOf(p, 'error')),
      // The page's own sentences, as they are (one may start with a file's name).
      inform: (text: string) => setMessage(pageSentence(text)),
      requests: createPageRequests(),
      ready: () => void bus.settled().then(() => sayReady(client)),
    }),
    [client, bus],
  );
  // A link or a share the page cannot show: the same pinned place.
  useEffect(() => services.requests.on('notice', (request) => setMessage(messageOf(request.text, 'info'))), [services]);
  const main = route.view === 'main' && !route.blank;
  // Only the main page takes the tray's events, links and the hand-over of shares.
  useEffect(() => {
    if (!main) return;
    const launchLinks = async () => {
      const links = await client.launchLinks();
      return links.ok ? (links.value ?? []) : [];
    };
    const disconnect = connectPageRequests(bus, services.requests, launchLinks);
    // The recording controller (installed as the main view rendered) has its capture hook; once
    // the shell delivers the page's events, the captures, tray requests and links the program held
    // while the page loaded can come.
    void bus.settled().then(() => sayReady(client));
    return disconnect;
  }, [main, bus, client, services]);
  // The sheets and pickers are kept once put away and shown again, each showing told to their
  // flows, which start afresh for it and say the page can act once it is on the page.
  const kept = route.view === 'region' || route.view === 'monitor' || route.view === 'window-picker';
  // WebKit hands a key the page did not take back to the window, for the toolkit's shortcuts; a
  // sheet hidden meanwhile (the key that picked or cancelled puts it away) drops it, and WebKit
  // then hands the next key it gets, the first one of the sheet's next showing, to the toolkit in
  // place of the page. A kept sheet wants none of the toolkit's shortcuts: it takes every key but
  // Tab and what presses a button, whose own handling takes them.
  useEffect(() => {
    if (!kept) return;
    const take = (e: KeyboardEvent) => {
      const pressesButton = e.target instanceof HTMLButtonElement && (e.key === 'Enter' || e.key === ' ');
      if (e.key !== 'Tab' && !pressesButton) e.preventDefault();
    };
    window.addEventListener('keydown', take);
    return () => window.removeEventListener('keydown', take);
  }, [kept]);
  // Other pages can act once their views' effects (key handlers among them) have run, which is
  // before this one of their parent.
  useEffect(() => {
    if (route.view !== 'main' && !kept) void sayReady(client);
  }, []);

  if (route.view === 'main' && route.blank) return <div class="blank" />;
  return (
    <ServicesContext.Provider value={services}>
      {route.view === 'main' ? (
        <MainView notice={<PageNotice message={message} onDismiss={() => setMessage(null)} />} />
      ) : (
        <WindowView route={route} />
      )}
    </ServicesContext.Provider>
  );
}
