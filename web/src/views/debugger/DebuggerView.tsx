// The debugger window's view.
import type { Route } from '../../router';
import { NotAvailable } from '../NotAvailable';

export function DebuggerView(_props: { route: Extract<Route, { view: 'debugger' }> }) {
  return <NotAvailable what="The debugger" />;
}
