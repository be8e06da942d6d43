import { render } from 'preact';
import { App } from './App';
import { createClient } from './ipc/client';
import { createEventBus } from './ipc/events';
import { createHudClient } from './ipc/hud';
import { installDeveloperShortcuts } from './flows/devtools/shortcuts';
import { routeOf } from './router';
import { followSystemTheme } from './theme';
import { markSeeThrough } from './views/seeThrough';
import './styles.css';

declare global {
  interface Window {
    __mivor_boot_ok?: boolean;
  }
}

// From here on failures are the views' business, not the boot guard's.
window.__mivor_boot_ok = true;

const route = routeOf(location.search, location.hash);
markSeeThrough(route);
const bus = createEventBus(undefined, (event, problem) => console.warn(`[events] ${event}: ${problem}`));
followSystemTheme();
installDeveloperShortcuts(window, createHudClient());
render(<App route={route} client={createClient()} bus={bus} />, document.getElementById('root')!);
