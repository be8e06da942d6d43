// The post-capture panel window's view.
import type { Route } from '../../router';
import { NotAvailable } from '../NotAvailable';

export function PostCaptureView(_props: { route: Extract<Route, { view: 'post-capture' }> }) {
  return <NotAvailable what="The post-capture panel" />;
}
