// The settings of the main window: a "Settings" button for the header, and the view it opens
// over the main view (keyboard shortcuts, recording defaults). Closing it with changes not yet
// saved asks first: nothing typed is dropped without the user saying so.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { SettingsSection } from '../../flows/links/requests';
import { useServices } from '../context';
import { createSettingsClient } from '../../ipc/settings';
import { DefaultsSettings } from './DefaultsSettings';
import { HotkeySettings } from './HotkeySettings';
import './settings.css';

type Section = 'shortcuts' | 'defaults';

// What is not saved yet, in words; null when everything is.
export function unsavedText(unsaved: Record<Section, boolean>): string | null {
  if (unsaved.shortcuts && unsaved.defaults) return 'Your shortcut and recording default changes are not saved.';
  if (unsaved.shortcuts) return 'Your shortcut changes are not saved.';
  if (unsaved.defaults) return 'Your recording default changes are not saved.';
  return null;
}

export function SettingsView({ onClose, section = 'settings' }: { onClose: () => void; section?: SettingsSection }) {
  const settings = useMemo(() => createSettingsClient(), []);
  const [recording, setRecording] = useState(false);
  const [unsaved, setUnsaved] = useState<Record<Section, boolean>>({ shortcuts: false, defaults: false });
  const [asking, setAsking] = useState(false);
  const content = useRef<HTMLElement>(null);
  const edited = (section: Section) => (on: boolean) => setUnsaved((u) => (u[section] === on ? u : { ...u, [section]: on }));
  const pending = unsavedText(unsaved);
  const close = () => (pending ? setAsking(true) : onClose());

  // Opened for the shortcuts (the tray's "Shortcuts…", a link): their section in view.
  useEffect(() => {
    if (section !== 'shortcuts') return;
    const shortcuts = content.current?.querySelector<HTMLElement>('.settings-section');
    shortcuts?.setAttribute('tabindex', '-1');
    shortcuts?.scrollIntoView({ block: 'start' });
    shortcuts?.focus({ preventScroll: true });
  }, [section]);

  // Escape closes the view (asking first about unsaved changes), except while it records a
  // shortcut (then it cancels the recording) or while it asks (then it keeps editing).
  useEffect(() => {
    if (recording) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      if (asking) setAsking(false);
      else close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [recording, asking, pending, onClose]);

  return (
    <div class="settings-view" role="dialog" aria-label="Settings" data-section={section}>
      <header class="app-header">
        <h1>Settings</h1>
        <button onClick={close} disabled={recording}>
          Done
        </button>
      </header>
      {asking && pending && (
        <div class="settings-unsaved" role="alertdialog" aria-label="Unsaved changes">
          <p>{pending} Close without saving them?</p>
          <button class="primary" onClick={() => setAsking(false)}>
            Keep editing
          </button>
          <button class="danger subtle" onClick={onClose}>
            Close without saving
          </button>
        </div>
      )}
      <main class="content" ref={content}>
        <HotkeySettings settings={settings} onRecording={setRecording} onEdited={edited('shortcuts')} />
        <DefaultsSettings settings={settings} onEdited={edited('defaults')} />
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
