// What every view gets: the channel client, the event bus, the pinned messages and the page's
// outside requests.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Client } from '../ipc/client';
import type { EventBus } from '../ipc/events';
import type { ChannelError } from '../ipc/result';
import type { PageRequests } from '../flows/links/requests';

export interface Services {
  client: Client;
  bus: EventBus;
  // Shows a failure or a refusal in the main window's pinned message place, in plain words.
  report: (problem: ChannelError | string) => void;
  // Shows news that is no failure there (a file saved, a capture cancelled).
  inform: (text: string) => void;
  // What the tray, links and the post-capture panel ask of the main page.
  requests: PageRequests;
  // A view that tells the shell itself when its page can act (the window picker, once it lists
  // the windows of its request) calls this then; the shell holds the input until it does.
  ready: () => void;
}

export const ServicesContext = createContext<Services | null>(null);

export function useServices(): Services {
  const services = useContext(ServicesContext);
  if (!services) throw new Error('views need the services');
  return services;
}
