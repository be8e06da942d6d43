// The page: services for the views, the view the URL names, and the status line.
import { useEffect, useMemo, useState } from 'preact/hooks';
import type { Client } from './ipc/client';
import type { EventBus } from './ipc/events';
import { describe, type ChannelError } from './ipc/result';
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

function StatusLine({ text }: { text: string }) {
  return (
    <footer class="status-line" role="status" aria-live="polite">
      {text}
    </footer>
  );
}

export function App({ route, client, bus }: { route: Route; client: Client; bus: EventBus }) {
  const [status, setStatus] = useState('');
  const services = useMemo<Services>(
    () => ({
      client,
      bus,
      report: (p: ChannelError | string) => setStatus(typeof p === 'string' ? p : describe(p)),
      requests: createPageRequests(),
    }),
    [client, bus],
  );
  const main = route.view === 'main' && !route.blank;
  // Only the main page takes the tray's events, links and the hand-over of shares.
  useEffect(() => {
    if (!main) return;
    const launchLinks = async () => {
      const links = await client.launchLinks();
      return links.ok ? (links.value ?? []) : [];
    };
    return connectPageRequests(bus, services.requests, launchLinks);
  }, [main, bus, client, services]);
  if (route.view === 'main' && route.blank) return <div class="blank" />;
  return (
    <ServicesContext.Provider value={services}>
      {route.view === 'main' && <PageNotice />}
      {route.view === 'main' ? <MainView /> : <WindowView route={route} />}
      {route.view === 'main' && <StatusLine text={status} />}
    </ServicesContext.Provider>
  );
}
