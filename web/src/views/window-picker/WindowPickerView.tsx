// The window picker window's view.
import type { Route } from '../../router';
import { NotAvailable } from '../NotAvailable';

export function WindowPickerView(_props: { route: Extract<Route, { view: 'window-picker' }> }) {
  return <NotAvailable what="The window picker" />;
}
