// Asking the user what to capture, in the order the pickers go: the display picker when there is
// more than one display, the region drag overlay for a region, the window picker for a window.
// Answers a target, null when the user cancelled at any step, or a failure text.
import type { VideoScope } from '../../ipc/client';
import { pickDisplay, pickWindow, selectRegion, type MonitorPurpose } from '../../ipc/pickers';
import type { Transport } from '../../ipc/transport';
import type { FlowCommands } from './commands';
import type { CapturePlan } from './leaves';

// Targets the caller already knows (the main view's own choices); the pickers ask for the rest.
export interface Preset {
  displayId?: number;
  windowId?: number;
}

export type Chosen = { ok: true; scope: VideoScope | null } | { ok: false; message: string };

const cancelled: Chosen = { ok: true, scope: null };

async function display(commands: FlowCommands, transport: Transport, purpose: MonitorPurpose, preset: Preset): Promise<Chosen> {
  if (preset.displayId !== undefined) return { ok: true, scope: { kind: 'fullscreen', display_id: preset.displayId } };
  const monitors = await commands.client.listMonitors();
  if (!monitors.ok) return { ok: false, message: monitors.error.message };
  if (monitors.value.length <= 1) {
    const only = monitors.value[0];
    return { ok: true, scope: only ? { kind: 'fullscreen', display_id: only.id } : { kind: 'fullscreen' } };
  }
  const picked = await pickDisplay(commands.pickers, purpose, transport);
  if (!picked.ok) return { ok: false, message: picked.message };
  return picked.value === null ? cancelled : { ok: true, scope: { kind: 'fullscreen', display_id: picked.value } };
}

async function region(commands: FlowCommands, transport: Transport): Promise<Chosen> {
  const monitors = await commands.client.listMonitors();
  if (!monitors.ok) return { ok: false, message: monitors.error.message };
  const picked = await selectRegion(commands.pickers, monitors.value.length, false, transport);
  if (!picked.ok) return { ok: false, message: picked.message };
  return picked.value === null ? cancelled : { ok: true, scope: { kind: 'region', ...picked.value } };
}

async function window(commands: FlowCommands, transport: Transport, purpose: 'capture' | 'meeting', preset: Preset): Promise<Chosen> {
  if (preset.windowId !== undefined) return { ok: true, scope: { kind: 'window', window_id: preset.windowId } };
  const picked = await pickWindow(commands.pickers, purpose, transport);
  if (!picked.ok) return { ok: false, message: picked.message };
  return picked.value === null ? cancelled : { ok: true, scope: { kind: 'window', window_id: picked.value.id } };
}

// The target of a plan. A voice note has none: its answer is a null scope that is no cancel, so
// it is told apart by the plan.
export function chooseTarget(plan: CapturePlan, commands: FlowCommands, transport: Transport, preset: Preset = {}): Promise<Chosen> {
  const still = plan.product === 'image';
  switch (plan.target) {
    case 'display':
      return display(commands, transport, still ? 'shot' : 'rec', preset);
    case 'region':
      return region(commands, transport);
    case 'window':
      return window(commands, transport, 'capture', preset);
    case 'meeting':
      return window(commands, transport, 'meeting', preset);
    case 'camera':
      // The camera overlay opens over the primary display; once its camera plays, the controller
      // records the overlay's own window with the voice.
      return Promise.resolve({
        ok: true,
        scope: preset.displayId === undefined ? { kind: 'fullscreen' } : { kind: 'fullscreen', display_id: preset.displayId },
      });
    case 'microphone':
      return Promise.resolve({ ok: true, scope: null });
  }
}
