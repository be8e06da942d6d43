// A flow the view started: its state as it changes, the flow started once the view is on the page
// and stopped when it goes.
import { useEffect, useState } from 'preact/hooks';

export interface StartedFlow<S> {
  getState(): S;
  subscribe(listener: (state: S) => void): () => void;
  start(): void;
  stop(): void;
}

export function useFlow<S>(flow: StartedFlow<S>): S {
  const [state, setState] = useState<S>(flow.getState());
  useEffect(() => {
    const off = flow.subscribe(setState);
    flow.start();
    return () => {
      off();
      flow.stop();
    };
  }, [flow]);
  return state;
}
