// The recorder controls window's view.
import type { Route } from '../../router';
import { NotAvailable } from '../NotAvailable';

export function RecorderControlsView(_props: { route: Extract<Route, { view: 'recorder-controls' }> }) {
  return <NotAvailable what="The recorder controls" />;
}
