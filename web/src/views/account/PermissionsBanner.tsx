// The banner over the main view while screen recording, the camera or the microphone is not
// allowed: each with its state, a request and the way to the desktop's privacy settings.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { createAccountClient, type Permission, type PermissionReport } from '../../ipc/account';
import { describe } from '../../ipc/result';
import { bannerRows, rowKey } from './permissions';

// Rows the user dismissed, kept across restarts.
const DISMISSED_KEY = 'mivor:permissions-dismissed';
function readDismissed(): Set<string> {
  try {
    const kept = JSON.parse(localStorage.getItem(DISMISSED_KEY) ?? '[]') as unknown;
    return new Set(Array.isArray(kept) ? kept.filter((k): k is string => typeof k === 'string') : []);
  } catch {
    return new Set();
  }
}
import './account.css';

export function PermissionsBanner() {
  const client = useMemo(() => createAccountClient(), []);
  const [report, setReport] = useState<PermissionReport | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState<Set<string>>(readDismissed);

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

  const dismiss = (key: string) => {
    const next = new Set(dismissed).add(key);
    setDismissed(next);
    try {
      localStorage.setItem(DISMISSED_KEY, JSON.stringify([...next]));
    } catch {
      // Storage refused: dismissed for this run.
    }
  };

  const rows = report ? bannerRows(report, dismissed) : [];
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
            {row.canDismiss && <button onClick={() => dismiss(rowKey(row))}>Dismiss</button>}
          </li>
        ))}
      </ul>
      {problem && <p class="account-problem">{problem}</p>}
      <button class="link-button" onClick={() => void check()}>Check again</button>
    </section>
  );
}
