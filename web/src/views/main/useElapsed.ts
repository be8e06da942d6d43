// Elapsed recording time that stands still while paused.
import { useEffect, useState } from 'preact/hooks';

export interface Clock {
  // Milliseconds recorded before the current run began.
  before: number;
  // When the current run began (performance.now()), or null while paused.
  since: number | null;
}

export const startedClock = (): Clock => ({ before: 0, since: performance.now() });
export const pausedClock = (c: Clock): Clock => ({ before: elapsedOf(c), since: null });
export const resumedClock = (c: Clock): Clock => ({ before: c.before, since: performance.now() });

export function elapsedOf(c: Clock, now = performance.now()): number {
  return c.before + (c.since === null ? 0 : now - c.since);
}

export function useElapsed(clock: Clock | null): number {
  const [, tick] = useState(0);
  useEffect(() => {
    if (!clock || clock.since === null) return;
    const timer = setInterval(() => tick((n) => n + 1), 250);
    return () => clearInterval(timer);
  }, [clock]);
  return clock ? elapsedOf(clock) : 0;
}
