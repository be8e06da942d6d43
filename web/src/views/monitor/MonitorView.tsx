// The display picker: one overlay per display, each showing which display it stands for ("2 of
// 3") and what picking it does. A click picks the display ("monitor:selected" with its capture
// id); Escape or the cancel button sends "monitor:cancelled". The asking page closes the overlays.
import { useEffect, useState } from 'preact/hooks';
import type { Route } from '../../router';
import { sendPickerEvent } from '../../ipc/pickers';
import { displayId, monitorCaption } from './monitorText';
import './monitor.css';

type MonitorRoute = Extract<Route, { view: 'monitor' }>;

export function MonitorView({ route }: { route: MonitorRoute }) {
  const [done, setDone] = useState(false);
  const id = displayId(route.id);
  const caption = monitorCaption(route);

  const pick = () => {
    if (done || id === null) return;
    setDone(true);
    void sendPickerEvent('monitor:selected', { id });
  };
  const cancel = () => {
    if (done) return;
    setDone(true);
    void sendPickerEvent('monitor:cancelled', null);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') cancel();
      else if (e.key === 'Enter') pick();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  if (done) return <div class="monitor-overlay monitor-overlay--done" />;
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
