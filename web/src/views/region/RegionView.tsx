// The region picker window's view.
import type { Route } from '../../router';
import { NotAvailable } from '../NotAvailable';

export function RegionView(_props: { route: Extract<Route, { view: 'region' }> }) {
  return <NotAvailable what="The region picker" />;
}
