// What a display picker overlay says, from what its showing stands for (its page address for the
// first, the shell's word for the others).
import type { Route } from '../../router';
import type { MonitorSheet } from '../../flows/monitor/machine';

type MonitorRoute = Extract<Route, { view: 'monitor' }>;

const shot = 'Click to take a screenshot of this display';
const actions: Record<string, string> = {
  shot,
  rec: 'Click to record this display',
  region: 'Click to select a region on this display',
};

// The capture id as the events carry it, or null when the address holds no whole number.
export function displayId(text: string): number | null {
  if (!/^\d{1,10}$/.test(text)) return null;
  const id = Number(text);
  return id <= 0xffffffff ? id : null;
}

// The showing the page was built for, from its address.
export const sheetOfRoute = (route: MonitorRoute): MonitorSheet => ({
  id: displayId(route.id),
  index: route.index,
  count: route.count,
  purpose: route.purpose,
});

export function monitorCaption(route: Pick<MonitorSheet, 'index' | 'count' | 'purpose'>) {
  const count = Number.isInteger(route.count) && route.count > 0 ? route.count : 1;
  const index = Number.isInteger(route.index) && route.index > 0 ? Math.min(route.index, count) : 1;
  return {
    index: String(index),
    position: `Display ${index} of ${count}`,
    action: actions[route.purpose] ?? shot,
  };
}
