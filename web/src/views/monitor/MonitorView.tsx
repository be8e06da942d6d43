// The display picker: one overlay per display, each showing which display it stands for ("2 of
// 3") and what picking it does. A click picks the display ("monitor:selected" with its capture
// id); Escape or the cancel button sends "monitor:cancelled". The asking page closes the overlays.
// Keys pressed after a pick for a region are the region sheet's: the flow hands them on.
// The display picker's flow (flows/monitor/) holds the showing and answers once; this view renders
// and forwards input, and tells the flow when a showing is on the page.
import { useEffect, useMemo } from 'preact/hooks';
import type { Route } from '../../router';
import { createMonitorPicker } from '../../flows/monitor/controller';
import { useServices } from '../context';
import { useFlow } from '../useFlow';
import { monitorCaption, sheetOfRoute } from './monitorText';
import './monitor.css';

type MonitorRoute = Extract<Route, { view: 'monitor' }>;

export function MonitorView({ route }: { route: MonitorRoute }) {
  const { bus, ready } = useServices();
  const picker = useMemo(() => createMonitorPicker(sheetOfRoute(route), { bus, ready }), [bus]);
  const state = useFlow(picker);
  // This effect runs once the showing is on the page: what the shell held comes then.
  useEffect(() => picker.shown(state.showing), [picker, state.showing]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => picker.send({ type: 'key', key: e.key });
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [picker]);

  // Each showing gets its page anew: nothing focused or pressed carries over from the last one.
  if (state.phase !== 'showing') return <div key={state.showing} class="monitor-overlay monitor-overlay--done" />;
  const caption = monitorCaption(state.sheet);
  return (
    <div key={state.showing} class="monitor-overlay" data-testid="monitor-surface" onClick={() => picker.send({ type: 'pick' })}>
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
            picker.send({ type: 'cancel' });
          }}
        >
          Cancel
        </button>
      </div>
    </div>
  );
}
