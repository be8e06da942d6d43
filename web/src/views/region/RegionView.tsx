// The region picker: one transparent overlay per display. The user drags a rectangle (shown with
// its size), moves it or reshapes it by its handles, and confirms with the button, Enter or a
// double click, or cancels with Escape or the button. Without `confirm=1` the release of the drag
// is the choice. The sheet's flow (flows/region/) owns the drag, the selection and the one answer;
// this view renders its state and hands it the user's input.
import { useEffect, useMemo } from 'preact/hooks';
import type { Route } from '../../router';
import { createRegionPicker } from '../../flows/region/controller';
import { regionEventOfKey } from '../../flows/region/machine';
import { confirmWanted, dimensions, handles, type Bounds, type Handle, type Point } from '../../flows/region/regionDrag';
import { useServices } from '../context';
import { useFlow } from '../useFlow';
import './region.css';

type RegionRoute = Extract<Route, { view: 'region' }>;

function boundsOf(route: RegionRoute): Bounds {
  const w = Number.isFinite(route.monitorW) && route.monitorW > 0 ? route.monitorW : window.innerWidth;
  const h = Number.isFinite(route.monitorH) && route.monitorH > 0 ? route.monitorH : window.innerHeight;
  return { w, h };
}

const pointOf = (e: PointerEvent | MouseEvent): Point => ({ x: e.clientX, y: e.clientY });

export function RegionView({ route }: { route: RegionRoute }) {
  const { bus } = useServices();
  const picker = useMemo(
    () =>
      createRegionPicker(
        {
          confirm: confirmWanted(route.confirm),
          origin: {
            x: Number.isFinite(route.monitorX) ? route.monitorX : 0,
            y: Number.isFinite(route.monitorY) ? route.monitorY : 0,
          },
        },
        bus,
      ),
    [bus],
  );
  const state = useFlow(picker);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // Enter on a focused button is that button's own.
      if (e.key === 'Enter' && e.target instanceof HTMLButtonElement) return;
      const event = regionEventOfKey(e.key);
      if (event) picker.send(event);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [picker]);

  const press = (on: 'surface' | Handle) => (e: PointerEvent) => {
    if (e.button !== 0 || !picker.send({ type: 'press', on, at: pointOf(e) })) return;
    e.preventDefault();
    e.stopPropagation();
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
  };
  const onMove = (e: PointerEvent) => void picker.send({ type: 'move', at: pointOf(e), bounds: boundsOf(route) });
  const onUp = (e: PointerEvent) => void picker.send({ type: 'release', at: pointOf(e), bounds: boundsOf(route) });
  const confirm = () => void picker.send({ type: 'confirm' });
  const cancel = () => void picker.send({ type: 'cancel' });

  if (state.phase === 'answered') return <div class="region-overlay region-overlay--done" />;
  const rect = state.phase === 'empty' ? null : state.rect;
  const awaiting = state.phase === 'awaiting';
  return (
    <div
      class={`region-overlay${rect ? ' region-overlay--has-rect' : ''}`}
      data-testid="region-surface"
      onPointerDown={press('surface')}
      onPointerMove={onMove}
      onPointerUp={onUp}
      onDblClick={confirm}
    >
      {!rect && <p class="region-hint">Drag to select a region · Esc to cancel</p>}
      {rect && (
        <div class="region-selection" style={{ left: rect.x, top: rect.y, width: rect.w, height: rect.h }}>
          <span class="region-size" aria-live="polite">
            {dimensions(rect)}
          </span>
          {awaiting &&
            handles.map((h) => <span key={h} class={`region-handle region-handle--${h}`} onPointerDown={press(h)} />)}
          {awaiting && (
            <div class="region-actions" onPointerDown={(e) => e.stopPropagation()}>
              <button type="button" onClick={cancel}>
                Cancel
              </button>
              <button type="button" class="primary" onClick={confirm}>
                Select {dimensions(rect)}
              </button>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
