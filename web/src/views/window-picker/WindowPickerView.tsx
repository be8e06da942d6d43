// The window picker: the capturable windows with thumbnails, grouped by display. Clicking a window
// (or Enter on the one the arrow keys chose) picks it; Escape or Cancel cancels. The picker's
// flow (flows/window-picker/) owns the request, the showing, the choice and the one answer; this
// view renders its state and hands it the user's input, and tells it when a listing is on the page.
import { useEffect, useMemo } from 'preact/hooks';
import type { Route } from '../../router';
import { createWindowPicker } from '../../flows/window-picker/controller';
import { eventOfKey } from '../../flows/window-picker/machine';
import { heading, windowLabel } from '../../flows/window-picker/pickerList';
import { useServices } from '../context';
import { useFlow } from '../useFlow';
import './window-picker.css';

type PickerRoute = Extract<Route, { view: 'window-picker' }>;

export function WindowPickerView({ route }: { route: PickerRoute }) {
  const { client, bus, ready } = useServices();
  const picker = useMemo(
    () => createWindowPicker({ requestId: route.requestId, purpose: route.purpose }, { client, bus, ready }),
    [client, bus],
  );
  const state = useFlow(picker);
  // This effect runs once the rendered listing is on the page: what the shell held comes then.
  useEffect(() => picker.send({ type: 'shown', showing: state.showing }), [picker, state]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const event = eventOfKey(e.key);
      if (!event) return;
      picker.send(event);
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [picker]);

  const listing = state.phase === 'choosing' || state.phase === 'answered' ? state.listing : null;
  const chosen = state.phase === 'choosing' || state.phase === 'answered' ? state.chosen : null;
  // Each showing gets its page anew: nothing focused or hovered carries over from the last one.
  return (
    <main key={state.showing} class="window-picker" aria-labelledby="wp-title">
      <header class="window-picker__header">
        <h1 id="wp-title">{heading(state.request.purpose)}</h1>
        <button type="button" onClick={() => picker.send({ type: 'cancel' })}>
          Cancel
        </button>
      </header>
      {listing?.problem && <p class="window-picker__problem">{listing.problem}</p>}
      {listing === null && <p class="window-picker__empty">Looking for windows…</p>}
      {listing !== null && listing.order.length === 0 && !listing.problem && (
        <p class="window-picker__empty">No windows to capture.</p>
      )}
      <div class="window-picker__list">
        {(listing?.groups ?? []).map((g) => (
          <section key={g.key}>
            {g.heading && <h2>{g.heading}</h2>}
            <ul class="window-picker__grid">
              {g.windows.map((w) => {
                const { title, app } = windowLabel(w);
                const thumbnail = listing?.thumbnails.get(w.id);
                return (
                  <li key={w.id}>
                    <button
                      type="button"
                      class={`window-tile${chosen === w.id ? ' window-tile--chosen' : ''}`}
                      data-window-id={w.id}
                      onClick={() => picker.send({ type: 'pick', windowId: w.id })}
                      onMouseEnter={() => picker.send({ type: 'hover', windowId: w.id })}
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
