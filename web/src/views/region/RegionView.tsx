// The region picker: one transparent overlay per display. The user drags a rectangle (shown with
// its size), moves it or reshapes it by its handles, and confirms with the button, Enter or a
// double click, or cancels with Escape or the button. Without `confirm=1` the release of the drag
// is the choice. The sheet's flow (flows/region/) owns the drag, the selection and the one answer;
// this view renders its state and hands it the user's input, and tells it when a showing is on
// the page.
import { useEffect, useMemo } from 'preact/hooks';
import type { Route } from '../../router';
import { createRegionPicker } from '../../flows/region/controller';
import { regionEventOfKey, regionSheet, type RegionShowing } from '../../flows/region/machine';
import { confirmWanted, dimensions, handles, type Bounds, type Handle, type Point } from '../../flows/region/regionDrag';
import { useServices } from '../context';
import { useFlow } from '../useFlow';
import './region.css';

type RegionRoute = Extract<Route, { view: 'region' }>;

const boundsOf = (state: RegionShowing): Bounds => state.sheet?.size ?? { w: window.innerWidth, h: window.innerHeight };

const pointOf = (e: PointerEvent | MouseEvent): Point => ({ x: e.clientX, y: e.clientY });

export function RegionView({ route }: { route: RegionRoute }) {
  const { bus, ready } = useServices();
  const picker = useMemo(
    () => createRegionPicker(regionSheet({ ...route, confirm: confirmWanted(route.confirm) }), { bus, ready }),
    [bus],
  );
  const showing = useFlow(picker);
  const state = showing.drag;
  // This effect runs once the showing is on the page: what the shell held comes then.
  useEffect(() => picker.shown(showing.showing), [picker, showing.showing]);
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
  const onMove = (e: PointerEvent) => void picker.send({ type: 'move', at: pointOf(e), bounds: boundsOf(picker.getState()) });
  const onUp = (e: PointerEvent) => void picker.send({ type: 'release', at: pointOf(e), bounds: boundsOf(picker.getState()) });
  const confirm = () => void picker.send({ type: 'confirm' });
  const cancel = () => void picker.send({ type: 'cancel' });

  // Each showing gets its page anew: no pointer captured or button focused carries over.
  if (showing.sheet === null || state.phase === 'answered')
    return <div key={showing.showing} class="region-overlay region-overlay--done" />;
  const rect = state.phase === 'empty' ? null : state.rect;
  const awaiting = state.phase === 'awaiting';
  return (
    <div
      key={showing.showing}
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
