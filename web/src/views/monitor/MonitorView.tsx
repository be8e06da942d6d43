// The display picker: one overlay per display, each showing which display it stands for ("2 of
// 3") and what picking it does. A click picks the display ("monitor:selected" with its capture
// id); Escape or the cancel button sends "monitor:cancelled". The asking page closes the overlays.
// The display picker's flow (flows/monitor/) answers once; this view renders and forwards input.
import { useEffect, useMemo, useState } from 'preact/hooks';
import type { Route } from '../../router';
import { createMonitorPicker } from '../../flows/monitor/controller';
import { monitorEventOfKey } from '../../flows/monitor/machine';
import { displayId, monitorCaption } from './monitorText';
import './monitor.css';

type MonitorRoute = Extract<Route, { view: 'monitor' }>;

export function MonitorView({ route }: { route: MonitorRoute }) {
  const picker = useMemo(() => createMonitorPicker(displayId(route.id)), []);
  const [state, setState] = useState(picker.getState());
  useEffect(() => picker.subscribe(setState), [picker]);
  const caption = monitorCaption(route);
  const pick = () => picker.send({ type: 'pick' });
  const cancel = () => picker.send({ type: 'cancel' });

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const event = monitorEventOfKey(e.key);
      if (event) picker.send(event);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [picker]);

  if (state.phase === 'answered') return <div class="monitor-overlay monitor-overlay--done" />;
  return (
    <div class="monitor-overlay" data-testid="monitor-surface" onClick={pick}>
      <div class="monitor-card">
        <div class="monitor-index" aria-label={caption.position}>
          {caption.index}
        </div>
        <p class="monitor-position">{caption.position}</p>
        <p class="monitor-action">{caption.action}</p>
        <button
          type="button"
          class="monitor-cancel"
          onClick={(e) => {
            e.stopPropagation();
            cancel();
          }}
        >
          Cancel
        </button>
      </div>
    </div>
  );
}
