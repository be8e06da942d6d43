// The camera overlay window's view.
import type { Route } from '../../router';
import { NotAvailable } from '../NotAvailable';

export function CameraOverlayView(_props: { route: Extract<Route, { view: 'camera-overlay' }> }) {
  return <NotAvailable what="The camera overlay" />;
}
