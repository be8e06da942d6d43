// What every view gets: the channel client, the event bus and the status line.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Client } from '../ipc/client';
import type { EventBus } from '../ipc/events';
import type { ChannelError } from '../ipc/result';

export interface Services {
  client: Client;
  bus: EventBus;
  // Puts a failure (or a plain message) on the status line.
  report: (problem: ChannelError | string) => void;
}

export const ServicesContext = createContext<Services | null>(null);

export function useServices(): Services {
  const services = useContext(ServicesContext);
  if (!services) throw new Error('views need the services');
  return services;
}
