// The display picker window's view.
import type { Route } from '../../router';
import { NotAvailable } from '../NotAvailable';

export function MonitorView(_props: { route: Extract<Route, { view: 'monitor' }> }) {
  return <NotAvailable what="The display picker" />;
}
