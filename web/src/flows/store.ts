// A flow's current state and who watches it: the controllers of the pickers and sheets keep their
// machine's state here, so the view hears each change as the input that made it comes.
export type Watcher<S> = (state: S) => void;

export interface Store<S> {
  get(): S;
  // Tells `watcher` of each change until the answered function is called.
  subscribe(watcher: Watcher<S>): () => void;
  // Takes the machine's next state; the watchers hear it, in the order they subscribed, when it is
  // a new one. Answers whether it was.
  set(next: S): boolean;
}

export function createStore<S>(initial: S): Store<S> {
  let state = initial;
  const watchers = new Set<Watcher<S>>();
  return {
    get: () => state,
    subscribe(watcher) {
      watchers.add(watcher);
      return () => void watchers.delete(watcher);
    },
    set(next) {
      if (next === state) return false;
      state = next;
      // A watcher that subscribes or leaves while the others hear does so from the next change.
      for (const watcher of [...watchers]) watcher(state);
      return true;
    },
  };
}
