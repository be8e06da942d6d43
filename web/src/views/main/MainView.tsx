// The main window: record a display, a window or a region; the recordings of this run with their
// post-processing; the recovery notices of the start; a theme choice. The header and the pinned
// message place stay in view; the rest scrolls under them.
import type { ComponentChildren } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { RecoveryInfo, UnrecoverableNotice } from '../../ipc/schemas';
import type { Result } from '../../ipc/result';
import { useServices } from '../context';
import { fileName } from '../../format';
import { RecordPanel, captureOf, type Choice, type Targets } from './RecordPanel';
import { Recordings } from './Recordings';
import { useLibrary } from './useLibrary';
import { Notices } from './Notices';
import { useRecording } from './useRecording';
import { isLocalShare, outcomeText } from '../../flows/recording/outcome';
import { ThemePicker } from '../ThemePicker';
import { SettingsEntry } from '../settings/SettingsView';
import { PermissionsBanner } from '../account/PermissionsBanner';
import { AccountPanel } from '../account/AccountPanel';
import type { UploadFile } from '../../flows/library/library';
import { offeredWindows } from '../../flows/window-picker/pickerList';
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

// The pinned message place grows and shrinks above the page: the page is scrolled by as much, before
// the change is painted, so what is under the pointer stays there (a click meant for a button never
// lands on the one pushed under it). Room at the page's foot lets it scroll so even when it is short.
function useSteadyUnderNotice() {
  const noticeRef = useRef<HTMLDivElement>(null);
  const scrollRef = useRef<HTMLElement>(null);
  const roomRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const notice = noticeRef.current;
    if (!notice || typeof ResizeObserver === 'undefined') return;
    let height = notice.getBoundingClientRect().height;
    const observer = new ResizeObserver(() => {
      const scroll = scrollRef.current;
      const room = roomRef.current;
      const now = notice.getBoundingClientRect().height;
      const change = now - height;
      height = now;
      if (!scroll || !room || change === 0) return;
      room.style.height = `${now}px`;
      scroll.scrollTop += change;
    });
    observer.observe(notice);
    return () => observer.disconnect();
  }, []);
  return { noticeRef, scrollRef, roomRef };
}

export function MainView({ notice }: { notice?: ComponentChildren }) {
  const { client, bus, report, inform } = useServices();
  const [targets, setTargets] = useState<Targets>({ monitors: [], windows: [], inputs: [], computerAudioSupported: false });
  const [choice, setChoice] = useState<Choice>(initialChoice);
  // The recovery scan runs first: the library lists the folder's files once it has turned an
  // orphan into the file it offers.
  const recoveryScan = useMemo(() => client.getRecordingRecovery(), [client]);
  const { library, state: libraryState } = useLibrary(recoveryScan);
  const [recovery, setRecovery] = useState<RecoveryInfo | null>(null);
  const [unrecoverable, setUnrecoverable] = useState<UnrecoverableNotice | null>(null);
  const [highlight, setHighlight] = useState<string | null>(null);
  // How the account panel uploads a file; null while it is not signed in.
  const [uploadFile, setUploadFile] = useState<UploadFile | null>(null);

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
      const found = value(await recoveryScan) ?? null;
      if (found && (await library.offersRecovered(found))) setRecovery(found);
      setUnrecoverable(value(await client.getUnrecoverableRecordingNotice()) ?? null);
    })();
    return offDefaults;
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
    if (await library.discardRecovered(recovery)) setRecovery(null);
  };

  // Events: the post-capture panel's hand-over of a result.
  const itemsRef = useRef(libraryState.items);
  itemsRef.current = libraryState.items;
  useEffect(() => {
    const byShare = (shareId: string) => itemsRef.current?.find((r) => r.shareId === shareId);
    const offs = [
      bus.on('mivor:open-share-in-main', (p) => {
        const item = byShare(p.shareId);
        // An uploaded recording is the account panel's to show.
        if (!item) return isLocalShare(p.shareId) ? report('That recording is no longer in the list.') : undefined;
        setHighlight(item.path);
        document.querySelector(`[data-path="${CSS.escape(item.path)}"]`)?.scrollIntoView({ block: 'nearest' });
        // A screenshot has no file of its own: it is named as what it is.
        inform(item.kind === 'image' ? 'The screenshot is highlighted below.' : `${fileName(item.path)} is highlighted below.`);
      }),
      bus.on('mivor:discard-share-from-hud', (p) => {
        const item = byShare(p.shareId);
        // The line that told of the file ("Saved …") is replaced: the file is gone.
        if (item) void library.discard(item.path).then((gone) => gone && inform(`Deleted ${fileName(item.path)}.`));
      }),
    ];
    return () => offs.forEach((off) => off());
  }, [bus]);

  const { noticeRef, scrollRef, roomRef } = useSteadyUnderNotice();

  return (
    <div class="main-view">
      <header class="app-header">
        <h1>Mivor</h1>
        <SettingsEntry />
        <ThemePicker />
      </header>
      <div class="main-view-notice" ref={noticeRef}>
        {notice}
      </div>
      <main class="content main-view-scroll" ref={scrollRef}>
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
        <Recordings
          state={libraryState}
          highlight={highlight}
          on={{
            onAction: (path, action) => void library.act(path, action),
            onOpen: (path) => void library.open(path),
            onReveal: (path) => void library.reveal(path),
            onConfirm: () => void library.confirm(),
            onKeep: library.keep,
            onImport: () => void library.importFile(),
            onCopy: (path) => void library.copy(path),
            onUpload: uploadFile ? (path) => void library.upload(path, uploadFile) : undefined,
          }}
        />
        <AccountPanel
          recordings={(libraryState.items ?? []).filter((r) => r.kind !== 'image').map((r) => r.path)}
          onUploader={(send) => setUploadFile(() => send)}
        />
        <div class="main-view-room" ref={roomRef} aria-hidden="true" />
      </main>
    </div>
  );
}
