// The pages of the floating windows (overlays, pickers, panels) are see-through: their windows are
// transparent and the page paints no background of its own, so what it leaves clear shows the
// desktop. A script in index.html's head sets the class before the style sheet can paint (it keeps
// a copy of this list, which test/see-through.test.ts holds to it); the main module sets it again.
import type { Route } from '../router';
import './seeThrough.css';

const seeThroughViews: ReadonlySet<Route['view']> = new Set([
  'camera-overlay',
  'recorder-controls',
  'post-capture',
  'capture-launcher',
  'window-picker',
  'region',
  'monitor',
]);

export function isSeeThrough(route: Route): boolean {
  return seeThroughViews.has(route.view);
}

export function markSeeThrough(route: Route, root: HTMLElement = document.documentElement) {
  root.classList.toggle('see-through', isSeeThrough(route));
}
