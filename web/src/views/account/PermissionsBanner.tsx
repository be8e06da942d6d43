// The banner over the main view while screen recording, the camera or the microphone is not
// allowed: each with its state, a request and the way to the desktop's privacy settings.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { createAccountClient, type Permission, type PermissionReport } from '../../ipc/account';
import { describe } from '../../ipc/result';
import { bannerRows } from './permissions';
import './account.css';

export function PermissionsBanner() {
  const client = useMemo(() => createAccountClient(), []);
  const [report, setReport] = useState<PermissionReport | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  const check = async () => {
    const checked = await client.checkPermissions();
    if (checked.ok) setReport(checked.value);
    setProblem(checked.ok ? null : describe(checked.error));
  };

  // Checked at the start and whenever the window comes back (the user may have changed a setting).
  useEffect(() => {
    void check();
    const again = () => document.visibilityState === 'visible' && void check();
    document.addEventListener('visibilitychange', again);
    window.addEventListener('focus', again);
    return () => {
      document.removeEventListener('visibilitychange', again);
      window.removeEventListener('focus', again);
    };
  }, []);

  const request = async (p: Permission) => {
    const asked = await client.requestPermission(p);
    if (!asked.ok) return setProblem(describe(asked.error));
    await check();
  };
  const openSettings = async (p: Permission) => {
    const opened = await client.openPrivacySettings(p);
    setProblem(opened.ok ? null : describe(opened.error));
  };

  const rows = report ? bannerRows(report) : [];
  if (rows.length === 0 && !problem) return null;
  return (
    <section class="notice permissions-banner" aria-label="Permissions">
      <strong>Permissions</strong>
      <ul class="permission-list">
        {rows.map((row) => (
          <li key={row.permission} class={`permission permission-${row.status}`}>
            <span class="permission-label">{row.label}</span>
            <span class="permission-text">{row.text}</span>
            <span class="spacer" />
            {row.canRequest && <button onClick={() => void request(row.permission)}>Allow {row.label.toLowerCase()}</button>}
            {row.canOpenSettings && <button onClick={() => void openSettings(row.permission)}>Open settings</button>}
          </li>
        ))}
      </ul>
      {problem && <p class="account-problem">{problem}</p>}
      <button class="link-button" onClick={() => void check()}>Check again</button>
    </section>
  );
}
