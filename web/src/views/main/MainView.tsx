// The main window: record a display, a window or a region; the recordings of this run with their
// post-processing; the recovery notices of the start; a theme choice.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { RecoveryInfo, UnrecoverableNotice } from '../../ipc/schemas';
import type { Result } from '../../ipc/result';
import { useServices } from '../context';
import { fileName } from '../../format';
import { RecordPanel, captureOf, type Choice, type Targets } from './RecordPanel';
import { Recordings } from './Recordings';
import { useLibrary } from './useLibrary';
import { Notices } from './Notices';
import { useRecording } from './useRecording';
import { outcomeText } from '../../flows/recording/outcome';
import { ThemePicker } from '../ThemePicker';
import { SettingsEntry } from '../settings/SettingsView';
import { PermissionsBanner } from '../account/PermissionsBanner';
import { AccountPanel } from '../account/AccountPanel';

const initialChoice: Choice = {
  source: 'display',
  displayId: null,
  windowId: null,
  microphone: false,
  micDeviceId: '',
  computer: false,
};

export function MainView() {
  const { client, bus, report } = useServices();
  const [targets, setTargets] = useState<Targets>({ monitors: [], windows: [], inputs: [], computerAudioSupported: false });
  const [choice, setChoice] = useState<Choice>(initialChoice);
  const { library, state: libraryState } = useLibrary();
  const [recovery, setRecovery] = useState<RecoveryInfo | null>(null);
  const [unrecoverable, setUnrecoverable] = useState<UnrecoverableNotice | null>(null);
  const [highlight, setHighlight] = useState<string | null>(null);

  // Answers the value, or puts the failure on the status line.
  const value = useCallback(
    <T,>(result: Result<T>): T | undefined => {
      if (result.ok) return result.value;
      report(result.error);
      return undefined;
    },
    [report],
  );

  // The recording flow: its state for the record panel, and each result into the list.
  const recording = useRecording((outcome) => {
    void library.addOutcome(outcome);
    report(outcomeText(outcome));
  });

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
    })();
    void (async () => {
      setRecovery(value(await client.getRecordingRecovery()) ?? null);
      setUnrecoverable(value(await client.getUnrecoverableRecordingNotice()) ?? null);
    })();
  }, []);

  const start = () => {
    const capture = captureOf(choice);
    if (typeof capture === 'string') return report(capture);
    void recording.controller.startCapture(capture.leafId, 'main', capture.options);
  };

  const keepRecovered = () => {
    if (!recovery) return;
    void library.addRecovered(recovery);
    setRecovery(null);
  };

  const discardRecovered = async () => {
    if (!recovery) return;
    if (value(await client.discardRecordingFile({ filePath: recovery.path })) === undefined) return;
    setRecovery(null);
  };

  // Events: the post-capture panel's hand-over of a result.
  const itemsRef = useRef(libraryState.items);
  itemsRef.current = libraryState.items;
  useEffect(() => {
    const byShare = (shareId: string) => itemsRef.current?.find((r) => r.shareId === shareId);
    const offs = [
      bus.on('mivor:open-share-in-main', (p) => {
        const item = byShare(p.shareId);
        if (!item) return report('That recording is no longer in the list.');
        setHighlight(item.path);
        document.querySelector(`[data-path="${CSS.escape(item.path)}"]`)?.scrollIntoView({ block: 'nearest' });
        report(`${fileName(item.path)} is highlighted below.`);
      }),
      bus.on('mivor:discard-share-from-hud', (p) => {
        const item = byShare(p.shareId);
        if (item) void library.discard(item.path);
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
          state={recording.state}
          elapsedMs={recording.elapsedMs}
          onStart={start}
          onPause={() => void recording.controller.pauseRecording()}
          onResume={() => void recording.controller.resumeRecording()}
          onStop={() => void recording.controller.stopRecording('main')}
        />
        <Recordings
          state={libraryState}
          highlight={highlight}
          on={{
            onAction: (path, action) => void library.act(path, action),
            onOpen: (path) => void library.open(path),
            onReveal: (path) => void library.reveal(path),
            onConfirmDelete: () => void library.confirmDelete(),
            onKeep: library.keep,
            onImport: () => void library.importFile(),
          }}
        />
        <AccountPanel recordings={(libraryState.items ?? []).map((r) => r.path)} />
      </main>
    </div>
  );
}
