// Every window loads index.html; the URL says which view it shows. The fragment names the camera
// overlay and the recorder controls; the query names the other windows.

export type Route =
  | { view: 'main'; blank: boolean }
  | { view: 'camera-overlay' }
  | { view: 'recorder-controls' }
  | { view: 'post-capture' }
  | { view: 'capture-launcher' }
  | { view: 'window-picker'; requestId: string; purpose: 'meeting' | 'capture' }
  | {
      view: 'region';
      monitorX: number;
      monitorY: number;
      monitorW: number;
      monitorH: number;
      scale: number;
      confirm: string;
    }
  | { view: 'monitor'; id: string; index: number; count: number; purpose: string }
  | { view: 'debugger' }
  | { view: 'unknown'; overlay: string };

const fragments: Record<string, Route> = {
  '#/camera-overlay': { view: 'camera-overlay' },
  '#/recorder-controls': { view: 'recorder-controls' },
};

function number(query: URLSearchParams, key: string, fallback = Number.NaN): number {
  const text = query.get(key);
  if (text === null || text.trim() === '') return fallback;
  const value = Number(text);
  return Number.isFinite(value) ? value : fallback;
}

function overlayRoute(overlay: string, query: URLSearchParams): Route {
  switch (overlay) {
    case 'post-capture':
      return { view: 'post-capture' };
    case 'capture-launcher':
      return { view: 'capture-launcher' };
    case 'window-picker':
      return {
        view: 'window-picker',
        requestId: query.get('requestId') ?? '',
        purpose: query.get('purpose') === 'meeting' ? 'meeting' : 'capture',
      };
    case 'region':
      return {
        view: 'region',
        monitorX: number(query, 'monitorX'),
        monitorY: number(query, 'monitorY'),
        monitorW: number(query, 'monitorW'),
        monitorH: number(query, 'monitorH'),
        scale: number(query, 'scale'),
        confirm: query.get('confirm') ?? '',
      };
    case 'monitor':
      return {
        view: 'monitor',
        id: query.get('id') ?? '',
        index: number(query, 'index', 1),
        count: number(query, 'count', 1),
        purpose: query.get('purpose') ?? '',
      };
    default:
      return { view: 'unknown', overlay };
  }
}

// `hash` and `search` as `location` gives them ("#/camera-overlay", "?overlay=region&…").
export function routeOf(search: string, hash: string): Route {
  const fragment = fragments[hash];
  if (fragment) return fragment;
  const query = new URLSearchParams(search);
  const overlay = query.get('overlay');
  if (overlay !== null) return overlayRoute(overlay, query);
  if (query.get('debugger') === '1') return { view: 'debugger' };
  return { view: 'main', blank: query.get('validation') === 'blank' };
}
