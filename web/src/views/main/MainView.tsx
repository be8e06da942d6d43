// The main window: record a display, a window or a region; the recordings of this run with their
// post-processing; the recovery notices of the start; a theme choice. The header and the pinned
// message place stay in view; the rest scrolls under them.
import type { ComponentChildren } from 'preact';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { RecoveryInfo, UnrecoverableNotice } from '../../ipc/schemas';
import type { Result } from '../../ipc/result';
import { useServices } from '../context';
import { formatBytes, fileName } from '../../format';
import { RecordPanel, captureOf, type Choice, type Targets } from './RecordPanel';
import { Recordings, type Action, type Recording } from './Recordings';
import { Notices } from './Notices';
import { useRecording } from './useRecording';
import { outcomeText } from '../../flows/recording/outcome';
import { ThemePicker } from '../ThemePicker';
import { SettingsEntry } from '../settings/SettingsView';
import { PermissionsBanner } from '../account/PermissionsBanner';
import { AccountPanel } from '../account/AccountPanel';
import { offeredWindows } from '../window-picker/pickerList';
import { CAMERA_DEVICE_KEY } from '../camera-overlay/camera';
import {
  loadRecordingDefaults,
  onRecordingDefaults,
  rememberMicrophone,
  type StartChoice,
} from '../settings/recordingDefaults';
import { keptWindow } from './choice';
import { commandCaller } from '../../ipc/client';
import { pageTransport } from '../../ipc/transport';

const POSTER_SIZE = 320;

const initialChoice: Choice = {
  source: 'display',
  displayId: null,
  windowId: null,
  microphone: false,
  micDeviceId: '',
  computer: false,
};

// The parts of a choice the recording defaults set.
const fromDefaults = (d: StartChoice): Partial<Choice> => ({
  source: d.source,
  microphone: d.microphone,
  micDeviceId: d.micDeviceId,
  computer: d.computer,
});

// The camera the overlay opens with, where the overlay's window reads it.
function leaveCamera(deviceId: string | null) {
  try {
    if (deviceId) localStorage.setItem(CAMERA_DEVICE_KEY, deviceId);
    else localStorage.removeItem(CAMERA_DEVICE_KEY);
  } catch {
    // Storage refused: the overlay opens the default camera.
  }
}

// The first page of a run (not a reload) hides the main window when the defaults say so.
const STARTED_KEY = 'mivor:page-started';
function firstPageOfRun(): boolean {
  try {
    if (sessionStorage.getItem(STARTED_KEY)) return false;
    sessionStorage.setItem(STARTED_KEY, '1');
    return true;
  } catch {
    return false;
  }
}

export function MainView({ notice }: { notice?: ComponentChildren }) {
  const { client, bus, report, inform } = useServices();
  const [targets, setTargets] = useState<Targets>({ monitors: [], windows: [], inputs: [], computerAudioSupported: false });
  const [choice, setChoice] = useState<Choice>(initialChoice);
  const [items, setItems] = useState<Recording[]>([]);
  const [recovery, setRecovery] = useState<RecoveryInfo | null>(null);
  const [unrecoverable, setUnrecoverable] = useState<UnrecoverableNotice | null>(null);
  const [highlight, setHighlight] = useState<number | null>(null);
  const nextId = useRef(1);
  const processing = useRef<number | null>(null);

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

  const addRecording = (
    path: string,
    sizeBytes: number,
    durationMs: number | null,
    defect: string | null,
    recovered: boolean,
    extra: { shareId?: string; endedBy?: string | null; poster?: boolean } = {},
  ) => {
    const id = nextId.current++;
    const notes = extra.endedBy ? [`The recording ended by itself: ${extra.endedBy}`] : [];
    const entry: Recording = { id, path, sizeBytes, durationMs, defect, recovered, posterUrl: null, busy: null, progress: null, notes };
    if (extra.shareId) entry.shareId = extra.shareId;
    setItems((list) => [entry, ...list]);
    if (extra.poster !== false) void loadPoster(id, path);
  };

  // The recording flow: its state for the record panel, and each result into the list.
  const recording = useRecording((outcome) => {
    if (outcome.kind === 'movie' || outcome.kind === 'voice')
      addRecording(outcome.path, outcome.sizeBytes, outcome.durationMs, outcome.defect, false, {
        shareId: outcome.shareId,
        endedBy: outcome.endedBy,
        poster: outcome.kind === 'movie',
      });
    if (outcome.kind === 'failed') report(outcomeText(outcome));
    else inform(outcomeText(outcome));
  });

  const choiceRef = useRef(choice);
  choiceRef.current = choice;
  const choose = (next: Choice) => {
    const before = choiceRef.current;
    if (next.microphone !== before.microphone || next.micDeviceId !== before.micDeviceId)
      rememberMicrophone({ on: next.microphone, deviceId: next.micDeviceId });
    setChoice(next);
  };

  // A refresh keeps a window that is still there; a chosen one that went away is cleared, and
  // the user told.
  const refreshWindows = async () => {
    const listed = value(await client.listWindows());
    if (!listed) return;
    const windows = offeredWindows(listed);
    setTargets((t) => ({ ...t, windows }));
    const kept = keptWindow(choiceRef.current.windowId, windows);
    if (!kept.cleared) return;
    setChoice((c) => ({ ...c, windowId: null }));
    if (choiceRef.current.source === 'window') report('The window you chose is no longer open. Choose another one.');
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
        windows: offeredWindows(value(windows) ?? []),
        inputs: value(inputs) ?? [],
        computerAudioSupported: value(capabilities)?.computer_audio_supported ?? false,
      });
      const primary = m.find((d) => d.is_primary) ?? m[0];
      if (primary) setChoice((c) => (c.displayId === null ? { ...c, displayId: primary.id } : c));
    })();
    // The saved defaults: the choice starts from them, the overlay opens their camera, and the
    // first page of a run hides the main window when asked to.
    const applyDefaults = (d: StartChoice) => {
      if (recording.controller.getState().phase === 'idle') setChoice((c) => ({ ...c, ...fromDefaults(d) }));
      leaveCamera(d.cameraDeviceId);
    };
    const first = firstPageOfRun();
    void loadRecordingDefaults().then((d) => {
      applyDefaults(d);
      if (first && !d.mainVisibleOnStart) void commandCaller(pageTransport())('set_main_window_visible', { visible: false });
    });
    const offDefaults = onRecordingDefaults(applyDefaults);
    void (async () => {
      setRecovery(value(await client.getRecordingRecovery()) ?? null);
      setUnrecoverable(value(await client.getUnrecoverableRecordingNotice()) ?? null);
    })();
    return offDefaults;
  }, []);

  const start = () => {
    const capture = captureOf(choice);
    if (typeof capture === 'string') return report(capture);
    void recording.controller.startCapture(capture.leafId, 'main', capture.options);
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

  // Events: progress of the running action, and the post-capture panel's hand-over of a result.
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const actRef = useRef(act);
  actRef.current = act;
  useEffect(() => {
    const byShare = (shareId: string) => itemsRef.current.find((r) => r.shareId === shareId);
    const offs = [
      bus.on('mivor:processing-progress', (p) => {
        const id = processing.current;
        if (id !== null) update(id, { progress: p.progress === null ? null : Math.min(1, Math.max(0, p.progress)) });
      }),
      bus.on('mivor:open-share-in-main', (p) => {
        const item = byShare(p.shareId);
        if (!item) return report('That recording is no longer in the list.');
        setHighlight(item.id);
        document.getElementById(`recording-${item.id}`)?.scrollIntoView({ block: 'nearest' });
        inform(`${fileName(item.path)} is highlighted below.`);
      }),
      bus.on('mivor:discard-share-from-hud', (p) => {
        const item = byShare(p.shareId);
        if (item) void actRef.current(item.id, 'delete');
      }),
    ];
    return () => offs.forEach((off) => off());
  }, [bus]);

  return (
    <div class="main-view">
      <header class="app-header">
        <h1>Mivor</h1>
        <SettingsEntry />
        <ThemePicker />
      </header>
      {notice}
      <main class="content main-view-scroll">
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
          onChoice={choose}
          onRefreshWindows={refreshWindows}
          state={recording.state}
          elapsedMs={recording.elapsedMs}
          onStart={start}
          onPause={() => void recording.controller.pauseRecording()}
          onResume={() => void recording.controller.resumeRecording()}
          onStop={() => void recording.controller.stopRecording('main')}
        />
        <Recordings items={items} highlight={highlight} onAction={act} />
        <AccountPanel recordings={items.map((r) => r.path)} />
      </main>
    </div>
  );
}
