// The capture launcher window's view.
import type { Route } from '../../router';
import { NotAvailable } from '../NotAvailable';

export function CaptureLauncherView(_props: { route: Extract<Route, { view: 'capture-launcher' }> }) {
  return <NotAvailable what="The capture launcher" />;
}
