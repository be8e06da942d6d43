// The main view's window on the recording flow: the controller's state, its elapsed time (still
// while paused), and each finished capture handed to the view once.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { installRecordingController, type RecordingController } from '../../flows/recording/controller';
import { elapsedMs, type Outcome, type RecordingState } from '../../flows/recording/machine';
import { useServices } from '../context';

export function useRecording(onOutcome: (outcome: Outcome) => void) {
  const { bus, report } = useServices();
  const controller: RecordingController = useMemo(() => installRecordingController({ bus, report }), [bus]);
  const [state, setState] = useState<RecordingState>(controller.getState());
  const [now, setNow] = useState(Date.now());
  const handOver = useRef(onOutcome);
  handOver.current = onOutcome;

  useEffect(
    () =>
      controller.subscribe((next) => {
        setState(next);
        if (next.phase === 'idle' && next.last) handOver.current(next.last);
      }),
    [controller],
  );

  const ticking = state.phase === 'recording';
  useEffect(() => {
    if (!ticking) return;
    const timer = setInterval(() => setNow(Date.now()), 250);
    return () => clearInterval(timer);
  }, [ticking]);

  return { controller, state, elapsedMs: elapsedMs(state, ticking ? Math.max(now, Date.now()) : now) };
}
