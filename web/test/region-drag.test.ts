import { describe, expect, it } from 'vitest';
import {
  confirmWanted,
  dimensions,
  follow,
  moved,
  release,
  resized,
  spanned,
  toGlobal,
  type Gesture,
  type Rect,
} from '../src/flows/region/regionDrag';

const display = { w: 1440, h: 900 };

describe('drawing a region', () => {
  it.each([
    ['down-right', { x: 10, y: 20 }, { x: 110, y: 70 }, { x: 10, y: 20, w: 100, h: 50 }],
    ['up-left gives the same rectangle', { x: 110, y: 70 }, { x: 10, y: 20 }, { x: 10, y: 20, w: 100, h: 50 }],
    ['fractions round to whole points', { x: 10.4, y: 19.6 }, { x: 110.5, y: 70.2 }, { x: 10, y: 20, w: 101, h: 50 }],
    ['stops at the display edges', { x: 1400, y: 880 }, { x: 2000, y: 1200 }, { x: 1400, y: 880, w: 40, h: 20 }],
    ['a drag off the left and top edge', { x: 50, y: 50 }, { x: -30, y: -10 }, { x: 0, y: 0, w: 50, h: 50 }],
  ])('%s', (_name, from, to, rect) => {
    expect(spanned(from, to, display)).toEqual(rect);
  });
});

describe('moving and reshaping a region', () => {
  const r: Rect = { x: 100, y: 100, w: 200, h: 100 };

  it.each([
    ['inside', 50, -20, { x: 150, y: 80, w: 200, h: 100 }],
    ['stopped at the right and bottom edges, size kept', 5000, 5000, { x: 1240, y: 800, w: 200, h: 100 }],
    ['stopped at the left and top edges', -500, -500, { x: 0, y: 0, w: 200, h: 100 }],
  ])('moved %s', (_name, dx, dy, rect) => {
    expect(moved(r, dx, dy, display)).toEqual(rect);
  });

  it.each([
    ['se grows the far corner', 'se', { x: 400, y: 300 }, { x: 100, y: 100, w: 300, h: 200 }],
    ['nw moves the near corner', 'nw', { x: 50, y: 60 }, { x: 50, y: 60, w: 250, h: 140 }],
    ['e changes only the width', 'e', { x: 250, y: 999 }, { x: 100, y: 100, w: 150, h: 100 }],
    ['n changes only the top', 'n', { x: 0, y: 150 }, { x: 100, y: 150, w: 200, h: 50 }],
    ['w past the right edge turns the rectangle over', 'w', { x: 350, y: 0 }, { x: 300, y: 100, w: 50, h: 100 }],
    ['s beyond the display stops at its bottom', 's', { x: 0, y: 5000 }, { x: 100, y: 100, w: 200, h: 800 }],
  ] as const)('%s', (_name, handle, to, rect) => {
    expect(resized(r, handle, to, display)).toEqual(rect);
  });

  it('follows each gesture from where it started', () => {
    const gestures: [Gesture, Rect | null][] = [
      [{ kind: 'none' }, null],
      [{ kind: 'draw', from: { x: 500, y: 500 } }, { x: 500, y: 500, w: 100, h: 100 }],
      [{ kind: 'move', from: { x: 150, y: 150 }, start: r }, { x: 550, y: 550, w: 200, h: 100 }],
      [{ kind: 'resize', handle: 'se', start: r }, { x: 100, y: 100, w: 500, h: 500 }],
    ];
    for (const [g, rect] of gestures) expect(follow(g, { x: 600, y: 600 }, display)).toEqual(rect);
  });
});

describe('ending a drag', () => {
  const r: Rect = { x: 10, y: 10, w: 300, h: 200 };

  it('selects at once without confirmation, waits for it with, and ignores a click', () => {
    expect(release(r, false)).toEqual({ kind: 'select', rect: r });
    expect(release(r, true)).toEqual({ kind: 'await-confirm', rect: r });
    expect(release({ x: 10, y: 10, w: 2, h: 200 }, false)).toEqual({ kind: 'none' });
    expect(release(null, true)).toEqual({ kind: 'none' });
  });

  it('only the exact text "1" asks for a confirmation', () => {
    expect(['1', '0', '', 'true', ' 1', '01'].map(confirmWanted)).toEqual([true, false, false, false, false, false]);
  });

  it('reports global points: the display origin added, negative origins kept', () => {
    expect(toGlobal(r, { x: -1440, y: 0 })).toEqual({ x: -1430, y: 10, w: 300, h: 200 });
    expect(toGlobal(r, { x: 1920, y: 120 })).toEqual({ x: 1930, y: 130, w: 300, h: 200 });
    expect(dimensions(r)).toBe('300 × 200');
  });
});
