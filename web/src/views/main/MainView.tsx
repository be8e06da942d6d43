// The main window: record a display, a window or a region; the recordings of this run with their
// post-processing; the recovery notices of the start; a theme choice.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { RecoveryInfo, UnrecoverableNotice, VideoStopInfo } from '../../ipc/schemas';
import type { Result } from '../../ipc/result';
import { useServices } from '../context';
import { formatBytes, fileName } from '../../format';
import { RecordPanel, startArguments, type Choice, type Phase, type Targets } from './RecordPanel';
import { Recordings, type Action, type Recording } from './Recordings';
import { Notices } from './Notices';
import { pausedClock, resumedClock, startedClock, useElapsed, type Clock } from './useElapsed';
import { ThemePicker } from '../ThemePicker';
import { SettingsEntry } from '../settings/SettingsView';
import { PermissionsBanner } from '../account/PermissionsBanner';
import { AccountPanel } from '../account/AccountPanel';

const POSTER_SIZE = 320;

const initialChoice: Choice = {
  source: 'display',
  displayId: null,
  windowId: null,
  region: { x: 0, y: 0, w: 1280, h: 720 },
  microphone: false,
  micDeviceId: '',
  computer: false,
};

declare global {
  interface Window {
    // The native side calls this with a capture leaf id (hotkeys, the tray).
    __mivorHotkeyCapture?: (leafId: string) => void;
  }
}

export function MainView() {
  const { client, bus, report } = useServices();
  const [targets, setTargets] = useState<Targets>({ monitors: [], windows: [], inputs: [], computerAudioSupported: false });
  const [choice, setChoice] = useState<Choice>(initialChoice);
  const [phase, setPhase] = useState<Phase>('idle');
  const [clock, setClock] = useState<Clock | null>(null);
  const [items, setItems] = useState<Recording[]>([]);
  const [recovery, setRecovery] = useState<RecoveryInfo | null>(null);
  const [unrecoverable, setUnrecoverable] = useState<UnrecoverableNotice | null>(null);
  const elapsedMs = useElapsed(clock);
  const nextId = useRef(1);
  const processing = useRef<number | null>(null);
  const phaseRef = useRef(phase);
  phaseRef.current = phase;

  // Answers the value, or puts the failure on the status line.
  const value = useCallback(
    <T,>(result: Result<T>): T | undefined => {
      if (result.ok) return result.value;
      report(result.error);
      return undefined;
    },
    [report],
  );

  const update = (id: number, change: Partial<Recording> | ((r: Recording) => Partial<Recording>)) =>
    setItems((list) => list.map((r) => (r.id === id ? { ...r, ...(typeof change === 'function' ? change(r) : change) } : r)));

  const loadPoster = async (id: number, path: string) => {
    const poster = await client.generateVideoPoster({ filePath: path, maxDim: POSTER_SIZE });
    if (!poster.ok || !poster.value) return;
    const url = URL.createObjectURL(new Blob([new Uint8Array(poster.value)], { type: 'image/png' }));
    update(id, (r) => {
      if (r.posterUrl) URL.revokeObjectURL(r.posterUrl);
      return { posterUrl: url };
    });
  };

  const addRecording = (path: string, sizeBytes: number, durationMs: number | null, defect: string | null, recovered: boolean) => {
    const id = nextId.current++;
    setItems((list) => [{ id, path, sizeBytes, durationMs, defect, recovered, posterUrl: null, busy: null, progress: null, notes: [] }, ...list]);
    void loadPoster(id, path);
  };

  const refreshWindows = async () => {
    const windows = value(await client.listWindows());
    if (windows) setTargets((t) => ({ ...t, windows }));
  };

  // Targets, inputs and what the start of the program found.
  useEffect(() => {
    void (async () => {
      const [monitors, windows, inputs, capabilities] = await Promise.all([
        client.listMonitors(),
        client.listWindows(),
        client.listRecordingAudioInputs(),
        client.recordingCapabilities(),
      ]);
      const m = value(monitors) ?? [];
      setTargets({
        monitors: m,
        windows: value(windows) ?? [],
        inputs: value(inputs) ?? [],
        computerAudioSupported: value(capabilities)?.computer_audio_supported ?? false,
      });
      const primary = m.find((d) => d.is_primary) ?? m[0];
      if (primary) setChoice((c) => (c.displayId === null ? { ...c, displayId: primary.id } : c));
      const running = value(await client.isVideoRecording());
      if (running) {
        setPhase('recording');
        setClock(startedClock());
      }
    })();
    void (async () => {
      setRecovery(value(await client.getRecordingRecovery()) ?? null);
      setUnrecoverable(value(await client.getUnrecoverableRecordingNotice()) ?? null);
    })();
  }, []);

  const start = async (override?: Partial<Choice>) => {
    if (phaseRef.current !== 'idle') return;
    const args = startArguments({ ...choice, ...override });
    if (typeof args === 'string') return report(args);
    setPhase('starting');
    const started = await client.startVideoRecording(args);
    if (!started.ok) {
      setPhase('idle');
      return report(started.error);
    }
    setClock(startedClock());
    setPhase('recording');
    report('');
  };

  const pause = async () => {
    if (value(await client.pauseVideoRecording()) === undefined) return;
    setClock((c) => c && pausedClock(c));
    setPhase('paused');
  };

  const resume = async () => {
    if (value(await client.resumeVideoRecording()) === undefined) return;
    setClock((c) => c && resumedClock(c));
    setPhase('recording');
  };

  const stop = async (why?: string) => {
    if (phaseRef.current !== 'recording' && phaseRef.current !== 'paused') return;
    setPhase('stopping');
    setClock((c) => c && pausedClock(c));
    const stopped = await client.stopVideoRecording();
    setPhase('idle');
    setClock(null);
    if (!stopped.ok) return report(stopped.error);
    const info: VideoStopInfo = stopped.value;
    addRecording(info.path, info.size_bytes, info.duration_ms, info.video_defect, false);
    report(why ?? `Saved ${fileName(info.path)}.`);
  };

  const act = async (id: number, action: Action) => {
    const item = items.find((r) => r.id === id);
    if (!item || item.busy !== null) return;
    const filePath = item.path;
    update(id, { busy: action, progress: null });
    processing.current = id;
    const note = (text: string) => (r: Recording) => ({ busy: null, progress: null, notes: [...r.notes, text] });
    try {
      if (action === 'delete') {
        if (value(await client.discardRecordingFile({ filePath })) === undefined) return update(id, { busy: null });
        setItems((list) => list.filter((r) => r.id !== id));
        if (item.posterUrl) URL.revokeObjectURL(item.posterUrl);
        return;
      }
      if (action === 'compress') {
        const done = value(await client.compressRecordingIfLarge({ filePath }));
        if (!done) return update(id, { busy: null, progress: null });
        update(id, (r) => ({
          ...note(done.compressed ? `Compressed to ${formatBytes(done.size_bytes)}.` : 'Small enough already: kept as it is.')(r),
          path: done.path,
          sizeBytes: done.size_bytes,
        }));
      } else if (action === 'extract-audio') {
        const done = await client.extractAudioFromRecording({ filePath });
        if (!done.ok) return update(id, { busy: null, progress: null }), report(done.error);
        update(id, note(done.value ? `Audio saved as ${fileName(done.value)}.` : 'This recording has no audio.'));
      } else {
        const done = value(await client.repairRecordingAudioIfQuiet({ filePath }));
        if (!done) return update(id, { busy: null, progress: null });
        const text = done.repaired
          ? `Quiet audio raised by ${(done.gain_db ?? 0).toFixed(1)} dB.`
          : done.peak_dbfs === null
            ? 'No audio to repair.'
            : `Audio level is fine (peak ${done.peak_dbfs.toFixed(1)} dBFS).`;
        update(id, (r) => ({ ...note(text)(r), path: done.path, sizeBytes: done.size_bytes }));
      }
    } finally {
      if (processing.current === id) processing.current = null;
    }
  };

  const keepRecovered = () => {
    if (!recovery) return;
    addRecording(recovery.path, recovery.size_bytes, null, null, true);
    setRecovery(null);
  };

  const discardRecovered = async () => {
    if (!recovery) return;
    if (value(await client.discardRecordingFile({ filePath: recovery.path })) === undefined) return;
    setRecovery(null);
  };

  // Events: progress of the running action, and stops the native side asks for.
  const stopRef = useRef(stop);
  stopRef.current = stop;
  const startRef = useRef(start);
  startRef.current = start;
  useEffect(() => {
    const offs = [
      bus.on('mivor:processing-progress', (p) => {
        const id = processing.current;
        if (id !== null) update(id, { progress: p.progress === null ? null : Math.min(1, Math.max(0, p.progress)) });
      }),
      bus.on('mivor:recorder:stop-clicked', (p) => {
        const failure = p?.nativeFailure;
        void stopRef.current(failure ? `The recording stopped: ${failure}` : undefined);
      }),
    ];
    window.__mivorHotkeyCapture = (leafId: string) => {
      const sources: Record<string, Choice['source']> = {
        'video.capture': 'display',
        'video.capture.window': 'window',
        'video.capture.region': 'region',
      };
      const source = sources[leafId];
      if (leafId === 'recording.stop') void stopRef.current();
      else if (source) {
        setChoice((c) => ({ ...c, source }));
        void startRef.current({ source });
      } else report(`“${leafId}” is not available in this version.`);
    };
    return () => {
      offs.forEach((off) => off());
      delete window.__mivorHotkeyCapture;
    };
  }, [bus]);

  return (
    <div class="main-view">
      <header class="app-header">
        <h1>Mivor</h1>
        <SettingsEntry />
        <ThemePicker />
      </header>
      <main class="content">
        <PermissionsBanner />
        <Notices
          recovery={recovery}
          unrecoverable={unrecoverable}
          onKeep={keepRecovered}
          onDiscard={discardRecovered}
          onDismiss={() => setUnrecoverable(null)}
        />
        <RecordPanel
          targets={targets}
          choice={choice}
          onChoice={setChoice}
          onRefreshWindows={refreshWindows}
          phase={phase}
          elapsedMs={elapsedMs}
          onStart={() => void start()}
          onPause={pause}
          onResume={resume}
          onStop={() => void stop()}
        />
        <Recordings items={items} onAction={act} />
        <AccountPanel recordings={items.map((r) => r.path)} />
      </main>
    </div>
  );
}
