// The window picker: the capturable windows with thumbnails, grouped by display. Clicking a window
// (or Enter on the one the arrow keys chose) sends "mivor:window-picker-picked" with the request id
// and the window; Escape or Cancel sends "mivor:window-picker-cancelled". Either way the picker
// then puts itself away. The shell keeps it and shows it again for the next request
// ("mivor:window-picker:opened"): each showing lists the windows open then, with nothing chosen, and
// the page says it can act once they are listed (the shell holds keys and clicks until then).
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { Route } from '../../router';
import type { MonitorInfo, WindowInfo } from '../../ipc/schemas';
import { createPickerClient, sendPickerEvent } from '../../ipc/pickers';
import { describe } from '../../ipc/result';
import { useServices } from '../context';
import { flatten, groupWindows, heading, step, windowLabel } from './pickerList';
import './window-picker.css';

type PickerRoute = Extract<Route, { view: 'window-picker' }>;

const thumbnailSide = 240;

// Thumbnails one at a time (each is a capture on the blocking pool), as object URLs revoked on
// the way out.
function useThumbnails(windows: WindowInfo[]): Map<number, string> {
  const { client } = useServices();
  const [urls, setUrls] = useState(new Map<number, string>());
  useEffect(() => {
    let stopped = false;
    const made: string[] = [];
    void (async () => {
      for (const w of windows) {
        if (stopped) return;
        const bytes = await client.captureWindowThumbnail({ windowId: w.id, maxDim: thumbnailSide });
        if (stopped || !bytes.ok) continue;
        const url = URL.createObjectURL(new Blob([bytes.value], { type: 'image/webp' }));
        made.push(url);
        setUrls((old) => new Map(old).set(w.id, url));
      }
    })();
    return () => {
      stopped = true;
      for (const url of made) URL.revokeObjectURL(url);
    };
  }, [windows, client]);
  return urls;
}

type Request = { requestId: string; purpose: PickerRoute['purpose'] };

// The request the picker answers for (at first the one its address names), and which showing
// this is: put away, the view waits unlisted for the next request.
export function WindowPickerView({ route }: { route: PickerRoute }) {
  const { bus } = useServices();
  const [request, setRequest] = useState<Request>({ requestId: route.requestId, purpose: route.purpose });
  const [showing, setShowing] = useState({ count: 0, live: true });
  useEffect(() => {
    const unlisten = [
      bus.on('mivor:window-picker:opened', (next) => {
        setRequest(next);
        setShowing(({ count }) => ({ count: count + 1, live: true }));
      }),
      bus.on('mivor:sheet:put-away', () => setShowing(({ count }) => ({ count: count + 1, live: false }))),
    ];
    return () => unlisten.forEach((off) => off());
  }, [bus]);
  return <PickerPanel key={showing.count} request={request} live={showing.live} />;
}

function PickerPanel({ request, live }: { request: Request; live: boolean }) {
  const { client, ready } = useServices();
  const pickers = useMemo(() => createPickerClient(), []);
  const [targets, setTargets] = useState<{ windows: WindowInfo[]; monitors: MonitorInfo[] } | null>(null);
  const [problem, setProblem] = useState('');
  const [chosen, setChosen] = useState<number | null>(null);
  // The choice as the keys left it: keys held for the page come in a burst, Up and Enter before
  // the view renders again, and Enter must pick what Up chose.
  const chosenNow = useRef<number | null>(null);
  const choose = (id: number | null) => {
    chosenNow.current = id;
    setChosen(id);
  };
  const answered = useRef(false);

  useEffect(() => {
    if (!live) return;
    let stopped = false;
    void (async () => {
      const [windows, monitors] = await Promise.all([client.listWindows(), client.listMonitors()]);
      if (stopped) return;
      if (!windows.ok) setProblem(describe(windows.error));
      setTargets({ windows: windows.ok ? windows.value : [], monitors: monitors.ok ? monitors.value : [] });
    })();
    return () => void (stopped = true);
  }, [client, live]);
  // Listed (this effect runs once they are on the page): what was held for the page comes now.
  const listed = targets !== null;
  useEffect(() => {
    if (listed) ready();
  }, [listed]);

  const groups = useMemo(() => (targets ? groupWindows(targets.windows, targets.monitors) : []), [targets]);
  const order = useMemo(() => flatten(groups), [groups]);
  const thumbnails = useThumbnails(order);

  const answer = async (window: WindowInfo | null) => {
    if (answered.current) return;
    answered.current = true;
    if (window) await sendPickerEvent('mivor:window-picker-picked', { requestId: request.requestId, window });
    else await sendPickerEvent('mivor:window-picker-cancelled', { requestId: request.requestId });
    await pickers.closeWindowPicker();
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') void answer(null);
      else if (e.key === 'ArrowDown' || e.key === 'ArrowRight') choose(step(order, chosenNow.current, 1));
      else if (e.key === 'ArrowUp' || e.key === 'ArrowLeft') choose(step(order, chosenNow.current, -1));
      else if (e.key === 'Enter') {
        const window = order.find((w) => w.id === chosenNow.current);
        if (window) void answer(window);
      } else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  return (
    <main class="window-picker" aria-labelledby="wp-title">
      <header class="window-picker__header">
        <h1 id="wp-title">{heading(request.purpose)}</h1>
        <button type="button" onClick={() => void answer(null)}>
          Cancel
        </button>
      </header>
      {problem && <p class="window-picker__problem">{problem}</p>}
      {targets === null && <p class="window-picker__empty">Looking for windows…</p>}
      {targets !== null && order.length === 0 && !problem && <p class="window-picker__empty">No windows to capture.</p>}
      <div class="window-picker__list">
        {groups.map((g) => (
          <section key={g.key}>
            {g.heading && <h2>{g.heading}</h2>}
            <ul class="window-picker__grid">
              {g.windows.map((w) => {
                const { title, app } = windowLabel(w);
                const thumbnail = thumbnails.get(w.id);
                return (
                  <li key={w.id}>
                    <button
                      type="button"
                      class={`window-tile${chosen === w.id ? ' window-tile--chosen' : ''}`}
                      data-window-id={w.id}
                      onClick={() => void answer(w)}
                      onMouseEnter={() => choose(w.id)}
                    >
                      <span class="window-tile__thumb">{thumbnail ? <img src={thumbnail} alt="" /> : null}</span>
                      <span class="window-tile__title">{title}</span>
                      {app && <span class="window-tile__app">{app}</span>}
                    </button>
                  </li>
                );
              })}
            </ul>
          </section>
        ))}
      </div>
    </main>
  );
}
