// The debugger window's view: the recorder's status (asked every second), the events the program
// sends (as this page hears them) and the log lines of this page's console, newest first.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { createHudClient } from '../../ipc/hud';
import { events } from '../../ipc/table';
import type { Route } from '../../router';
import { clockOf, logLine, pushEntry, recorderStatus, summarize, type Entry } from './debuggerState';
import './debugger.css';

const followed = Object.keys(events);

function useLogLines(): Entry[] {
  const [lines, setLines] = useState<Entry[]>([]);
  useEffect(() => {
    const levels = ['log', 'info', 'warn', 'error'] as const;
    const original = levels.map((level) => console[level]);
    levels.forEach((level, i) => {
      console[level] = (...args: unknown[]) => {
        setLines((list) => pushEntry(list, { at: Date.now(), name: level, text: logLine(args) }));
        original[i]!.apply(console, args);
      };
    });
    const onError = (event: ErrorEvent) =>
      setLines((list) => pushEntry(list, { at: Date.now(), name: 'error', text: event.message }));
    window.addEventListener('error', onError);
    return () => {
      levels.forEach((level, i) => (console[level] = original[i]!));
      window.removeEventListener('error', onError);
    };
  }, []);
  return lines;
}

function EntryTable({ entries, empty }: { entries: Entry[]; empty: string }) {
  if (entries.length === 0) return <p class="empty">{empty}</p>;
  return (
    <table>
      <tbody>
        {entries.map((e, i) => (
          <tr key={`${e.at}-${i}`}>
            <td class="time">{clockOf(e.at)}</td>
            <td class="name">{e.name}</td>
            <td class="text">{e.text}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function DebuggerView(_props: { route: Extract<Route, { view: 'debugger' }> }) {
  const hud = useMemo(() => createHudClient(), []);
  const [recording, setRecording] = useState<boolean | null>(null);
  const [audioPaused, setAudioPaused] = useState<boolean | null>(null);
  const [events, setEvents] = useState<Entry[]>([]);
  const lines = useLogLines();

  useEffect(() => {
    const ask = async () => {
      const [active, paused] = await Promise.all([hud.isRecordingActive(), hud.isAudioOnlyPaused()]);
      setRecording(active.ok ? active.value : null);
      setAudioPaused(paused.ok ? paused.value : null);
    };
    void ask();
    const timer = setInterval(() => void ask(), 1000);
    return () => clearInterval(timer);
  }, [hud]);

  useEffect(() => {
    const stops = followed.map((name) =>
      hud.onAny(name, (payload) => setEvents((list) => pushEntry(list, { at: Date.now(), name, text: summarize(payload) }))),
    );
    return () => stops.forEach((stop) => stop());
  }, [hud]);

  const status = recorderStatus(recording, audioPaused);
  return (
    <main class="debugger" aria-labelledby="dbg-title">
      <header>
        <h1 id="dbg-title">Mivor Debugger</h1>
        <p class="status" data-status={status}>
          Recorder: <strong>{status}</strong>
        </p>
        <button onClick={() => void hud.openWebviewDevtools()}>Web inspector</button>
      </header>
      <section aria-labelledby="dbg-events">
        <h2 id="dbg-events">Recent events</h2>
        <EntryTable entries={events} empty="No events yet." />
      </section>
      <section aria-labelledby="dbg-log">
        <h2 id="dbg-log">Log</h2>
        <EntryTable entries={lines} empty="No log lines yet." />
      </section>
    </main>
  );
}
