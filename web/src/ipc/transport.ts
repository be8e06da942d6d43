// The page side of the shell's command channel. The shell puts `window.__mivorIpc` into every
// page of ours at document start; tests hand the client a transport of their own.

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export interface EventMessage {
  event: string;
  id: number;
  payload: unknown;
}

export type Unlisten = () => Promise<void>;

export interface Transport {
  invoke(command: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  listen(event: string, handler: (message: EventMessage) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __mivorIpc?: Transport;
  }
}

const missing = (): Promise<never> => Promise.reject(new Error('no command channel on this page'));

// A transport that fails every call: pages opened outside the program still draw.
export const absentTransport: Transport = {
  invoke: missing,
  listen: missing,
  emit: missing,
};

export function pageTransport(): Transport {
  return (typeof window !== 'undefined' && window.__mivorIpc) || absentTransport;
}
