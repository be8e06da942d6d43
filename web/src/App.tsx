// The page: services for the views, the view the URL names, and the status line.
import { useMemo, useState } from 'preact/hooks';
import type { Client } from './ipc/client';
import type { EventBus } from './ipc/events';
import { describe, type ChannelError } from './ipc/result';
import type { Route } from './router';
import { ServicesContext, type Services } from './views/context';
import { MainView } from './views/main/MainView';
import { NotAvailable } from './views/NotAvailable';

const windowNames: Record<Exclude<Route['view'], 'main'>, string> = {
  'camera-overlay': 'The camera overlay',
  'recorder-controls': 'The recorder controls',
  'post-capture': 'The post-capture panel',
  'capture-launcher': 'The capture launcher',
  'window-picker': 'The window picker',
  region: 'The region picker',
  monitor: 'The display picker',
  debugger: 'The debugger',
  unknown: 'This window',
};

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
    () => ({ client, bus, report: (p: ChannelError | string) => setStatus(typeof p === 'string' ? p : describe(p)) }),
    [client, bus],
  );
  if (route.view === 'main' && route.blank) return <div class="blank" />;
  return (
    <ServicesContext.Provider value={services}>
      {route.view === 'main' ? <MainView /> : <NotAvailable what={windowNames[route.view]} />}
      {route.view === 'main' && <StatusLine text={status} />}
    </ServicesContext.Provider>
  );
}
