// The region picker: one transparent overlay per display. The user drags a rectangle (shown with
// its size), moves it or reshapes it by its handles, and confirms with the button, Enter or a
// double click, or cancels with Escape or the button. Without `confirm=1` the release of the drag
// is the choice. The choice goes to the asking page as "region:selected" (global points) or
// "region:cancelled"; that page closes the overlays.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Route } from '../../router';
import { sendPickerEvent } from '../../ipc/pickers';
import {
  confirmWanted,
  dimensions,
  follow,
  handles,
  release,
  toGlobal,
  type Bounds,
  type Gesture,
  type Handle,
  type Point,
  type Rect,
} from './regionDrag';
import './region.css';

type RegionRoute = Extract<Route, { view: 'region' }>;

function boundsOf(route: RegionRoute): Bounds {
  const w = Number.isFinite(route.monitorW) && route.monitorW > 0 ? route.monitorW : window.innerWidth;
  const h = Number.isFinite(route.monitorH) && route.monitorH > 0 ? route.monitorH : window.innerHeight;
  return { w, h };
}

const pointOf = (e: PointerEvent | MouseEvent): Point => ({ x: e.clientX, y: e.clientY });

export function RegionView({ route }: { route: RegionRoute }) {
  const confirm = confirmWanted(route.confirm);
  const [rect, setRect] = useState<Rect | null>(null);
  const [awaiting, setAwaiting] = useState(false);
  const [done, setDone] = useState(false);
  const gesture = useRef<Gesture>({ kind: 'none' });
  const origin: Point = {
    x: Number.isFinite(route.monitorX) ? route.monitorX : 0,
    y: Number.isFinite(route.monitorY) ? route.monitorY : 0,
  };

  const choose = (chosen: Rect) => {
    setDone(true);
    void sendPickerEvent('region:selected', toGlobal(chosen, origin));
  };
  const cancel = () => {
    setDone(true);
    void sendPickerEvent('region:cancelled', null);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (done) return;
      if (e.key === 'Escape') cancel();
      else if (e.key === 'Enter' && rect && awaiting) choose(rect);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  const start = (e: PointerEvent, next: Gesture) => {
    if (done || e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    gesture.current = next;
    setAwaiting(false);
  };
  const onMove = (e: PointerEvent) => {
    const next = follow(gesture.current, pointOf(e), boundsOf(route));
    if (next) setRect(next);
  };
  const onUp = (e: PointerEvent) => {
    if (gesture.current.kind === 'none') return;
    const last = follow(gesture.current, pointOf(e), boundsOf(route));
    gesture.current = { kind: 'none' };
    const outcome = release(last, confirm);
    if (outcome.kind === 'select') return choose(outcome.rect);
    if (outcome.kind === 'await-confirm') {
      setRect(outcome.rect);
      setAwaiting(true);
      return;
    }
    setRect(null);
  };
  const onSurfaceDown = (e: PointerEvent) => {
    const at = pointOf(e);
    const inside = rect && at.x >= rect.x && at.x <= rect.x + rect.w && at.y >= rect.y && at.y <= rect.y + rect.h;
    start(e, inside && rect ? { kind: 'move', from: at, start: rect } : { kind: 'draw', from: at });
  };
  const onHandleDown = (handle: Handle) => (e: PointerEvent) => rect && start(e, { kind: 'resize', handle, start: rect });

  if (done) return <div class="region-overlay region-overlay--done" />;
  return (
    <div
      class={`region-overlay${rect ? ' region-overlay--has-rect' : ''}`}
      data-testid="region-surface"
      onPointerDown={onSurfaceDown}
      onPointerMove={onMove}
      onPointerUp={onUp}
      onDblClick={() => rect && awaiting && choose(rect)}
    >
      {!rect && <p class="region-hint">Drag to select a region · Esc to cancel</p>}
      {rect && (
        <div class="region-selection" style={{ left: rect.x, top: rect.y, width: rect.w, height: rect.h }}>
          <span class="region-size" aria-live="polite">
            {dimensions(rect)}
          </span>
          {awaiting &&
            handles.map((h) => <span key={h} class={`region-handle region-handle--${h}`} onPointerDown={onHandleDown(h)} />)}
          {awaiting && (
            <div class="region-actions" onPointerDown={(e) => e.stopPropagation()}>
              <button type="button" onClick={cancel}>
                Cancel
              </button>
              <button type="button" class="primary" onClick={() => choose(rect)}>
                Select {dimensions(rect)}
              </button>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
