// The pages of the floating windows (overlays, pickers, panels) are see-through: their windows are
// transparent and the page paints no background of its own, so what it leaves clear shows the
// desktop. The class is set before the first render, so no frame paints the page's background.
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
