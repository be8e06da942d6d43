// The settings of the main window: a "Settings" button for the header, and the view it opens
// over the main view (keyboard shortcuts, recording defaults).
import { useEffect, useMemo, useState } from 'preact/hooks';
import { createSettingsClient } from '../../ipc/settings';
import { DefaultsSettings } from './DefaultsSettings';
import { HotkeySettings } from './HotkeySettings';
import './settings.css';

export function SettingsView({ onClose }: { onClose: () => void }) {
  const settings = useMemo(() => createSettingsClient(), []);
  const [recording, setRecording] = useState(false);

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
    <div class="settings-view" role="dialog" aria-label="Settings">
      <header class="app-header">
        <h1>Settings</h1>
        <button onClick={onClose} disabled={recording}>
          Done
        </button>
      </header>
      <main class="content">
        <HotkeySettings settings={settings} onRecording={setRecording} />
        <DefaultsSettings settings={settings} />
      </main>
    </div>
  );
}

export function SettingsEntry() {
  const [open, setOpen] = useState(false);
  const close = useMemo(() => () => setOpen(false), []);
  return (
    <>
      <button class="settings-entry" onClick={() => setOpen(true)}>
        Settings
      </button>
      {open && <SettingsView onClose={close} />}
    </>
  );
}
