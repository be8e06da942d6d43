// The settings of the main window: a "Settings" button for the header, and the view it opens
// over the main view (keyboard shortcuts, recording defaults).
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { SettingsSection } from '../../flows/links/requests';
import { useServices } from '../context';
import { createSettingsClient } from '../../ipc/settings';
import { DefaultsSettings } from './DefaultsSettings';
import { HotkeySettings } from './HotkeySettings';
import './settings.css';

export function SettingsView({ onClose, section = 'settings' }: { onClose: () => void; section?: SettingsSection }) {
  const settings = useMemo(() => createSettingsClient(), []);
  const [recording, setRecording] = useState(false);
  const content = useRef<HTMLElement>(null);

  // Opened for the shortcuts (the tray's "Shortcuts…", a link): their section in view.
  useEffect(() => {
    if (section !== 'shortcuts') return;
    const shortcuts = content.current?.querySelector<HTMLElement>('.settings-section');
    shortcuts?.setAttribute('tabindex', '-1');
    shortcuts?.scrollIntoView({ block: 'start' });
    shortcuts?.focus({ preventScroll: true });
  }, [section]);

  // Escape closes the view, except while it records a shortcut (then it cancels the recording).
  useEffect(() => {
    if (recording) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [recording, onClose]);

  return (
    <div class="settings-view" role="dialog" aria-label="Settings" data-section={section}>
      <header class="app-header">
        <h1>Settings</h1>
        <button onClick={onClose} disabled={recording}>
          Done
        </button>
      </header>
      <main class="content" ref={content}>
        <HotkeySettings settings={settings} onRecording={setRecording} />
        <DefaultsSettings settings={settings} />
      </main>
    </div>
  );
}

export function SettingsEntry() {
  const { requests } = useServices();
  const [open, setOpen] = useState<SettingsSection | null>(null);
  const close = useMemo(() => () => setOpen(null), []);
  useEffect(() => requests.on('open-settings', ({ section }) => setOpen(section)), [requests]);
  return (
    <>
      <button class="settings-entry" onClick={() => setOpen('settings')}>
        Settings
      </button>
      {open && <SettingsView key={open} section={open} onClose={close} />}
    </>
  );
}
