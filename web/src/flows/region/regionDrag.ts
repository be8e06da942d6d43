// The region picker's drag arithmetic, apart from the page: a rectangle drawn from a press to the
// pointer, moved by its inside, reshaped by its eight handles, always inside the display and in
// whole points. Coordinates are the overlay's own (its display's top-left corner at 0,0).

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Bounds {
  w: number;
  h: number;
}

export type Handle = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';
export const handles: readonly Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

// A press and release closer than this is a click, not a selection.
export const minimumSide = 4;

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

function clampPoint(p: Point, b: Bounds): Point {
  return { x: clamp(Math.round(p.x), 0, b.w), y: clamp(Math.round(p.y), 0, b.h) };
}

// The rectangle spanned by two corners, in either order, kept inside the display.
export function spanned(a: Point, b: Point, bounds: Bounds): Rect {
  const p = clampPoint(a, bounds);
  const q = clampPoint(b, bounds);
  return { x: Math.min(p.x, q.x), y: Math.min(p.y, q.y), w: Math.abs(q.x - p.x), h: Math.abs(q.y - p.y) };
}

// The rectangle moved by (dx, dy), stopped at the display's edges without changing its size.
export function moved(r: Rect, dx: number, dy: number, bounds: Bounds): Rect {
  return {
    x: clamp(Math.round(r.x + dx), 0, bounds.w - r.w),
    y: clamp(Math.round(r.y + dy), 0, bounds.h - r.h),
    w: r.w,
    h: r.h,
  };
}

// The rectangle with one handle dragged to `to`. The opposite edges stay where they are; a handle
// dragged past the opposite edge turns the rectangle over instead of giving it a negative size.
export function resized(r: Rect, handle: Handle, to: Point, bounds: Bounds): Rect {
  let left = r.x;
  let top = r.y;
  let right = r.x + r.w;
  let bottom = r.y + r.h;
  const p = clampPoint(to, bounds);
  if (handle.includes('w')) left = p.x;
  if (handle.includes('e')) right = p.x;
  if (handle.includes('n')) top = p.y;
  if (handle.includes('s')) bottom = p.y;
  return spanned({ x: left, y: top }, { x: right, y: bottom }, bounds);
}

export function isSelection(r: Rect): boolean {
  return r.w >= minimumSide && r.h >= minimumSide;
}

// The region in global points, as the recorder and the screenshot take it.
export function toGlobal(r: Rect, monitor: Point): Rect {
  return { x: monitor.x + r.x, y: monitor.y + r.y, w: r.w, h: r.h };
}

// "1280 × 720"
export function dimensions(r: Rect): string {
  return `${r.w} × ${r.h}`;
}

// The drag in progress, as the page follows it.
export type Gesture =
  | { kind: 'none' }
  | { kind: 'draw'; from: Point }
  | { kind: 'move'; from: Point; start: Rect }
  | { kind: 'resize'; handle: Handle; start: Rect };

// The rectangle a gesture gives with the pointer at `at`, or null when the gesture draws nothing.
export function follow(g: Gesture, at: Point, bounds: Bounds): Rect | null {
  switch (g.kind) {
    case 'none':
      return null;
    case 'draw':
      return spanned(g.from, at, bounds);
    case 'move':
      return moved(g.start, at.x - g.from.x, at.y - g.from.y, bounds);
    case 'resize':
      return resized(g.start, g.handle, at, bounds);
  }
}

// What the page does when a gesture ends: report the region at once (no confirmation asked),
// wait for the user to confirm the shown selection, or keep waiting for a drag (a mere click).
export type Outcome = { kind: 'select'; rect: Rect } | { kind: 'await-confirm'; rect: Rect } | { kind: 'none' };

export function release(rect: Rect | null, confirm: boolean): Outcome {
  if (!rect || !isSelection(rect)) return { kind: 'none' };
  return confirm ? { kind: 'await-confirm', rect } : { kind: 'select', rect };
}

// The overlay page's "confirm" query value: only the exact text "1" asks for a confirmation.
export function confirmWanted(text: string): boolean {
  return text === '1';
}
