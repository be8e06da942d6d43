// The camera overlay window's view: the user's camera in a round-cornered bubble. The camera runs
// only while the window is shown: it starts when the native side says the overlay became visible
// (or is visible when the page loads) and stops for good on the teardown event the hide sends.
// Once the picture plays the window moves itself from where the show parked it to the recorded
// area's top-right corner (the primary display's, unless another window sent a place).
// Loaded hidden, the page lists the media devices before it listens for a show (no camera opens):
// the first start then finds the media stack set up.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { Route } from '../../router';
import { createPanelsClient, panelEvents } from '../../ipc/panels';
import { createSettingsClient } from '../../ipc/settings';
import {
  CAMERA_DEVICE_KEY,
  cameraProblemText,
  detachAndStop,
  errorMessage,
  logicalArea,
  overlayPosition,
  pictureShown,
  readyPayload,
  startOverlayPage,
  stopStream,
  videoConstraints,
  type CameraPhase,
  type Rect,
} from './camera';
import './camera-overlay.css';

// The overlay's size as the program creates it.
const OVERLAY_SIZE = { width: 148, height: 192 };

function chosenDevice(): string | null {
  try {
    return localStorage.getItem(CAMERA_DEVICE_KEY) || null;
  } catch {
    return null;
  }
}

export function CameraOverlayView(_props: { route: Extract<Route, { view: 'camera-overlay' }> }) {
  const panels = useMemo(() => createPanelsClient(), []);
  const video = useRef<HTMLVideoElement>(null);
  const stream = useRef<MediaStream | null>(null);
  const place = useRef<Rect | null>(null);
  const generation = useRef(0);
  const [phase, setPhase] = useState<CameraPhase>({ kind: 'off' });
  // The saved overlay shape ("circle", "rounded", "square"), read again at each start.
  const [shape, setShape] = useState('rounded');
  // While the camera leaf records the overlay, it is the camera's picture at its own size.
  const ownSize = useRef(false);
  const [recorded, setRecorded] = useState(false);
  const settings = useMemo(() => createSettingsClient(), []);

  async function moveOnScreen() {
    let area = place.current;
    if (!area) {
      const primary = await panels.primaryMonitor();
      if (!primary.ok || !primary.value) return;
      area = logicalArea(primary.value);
    }
    const { x, y } = overlayPosition(area, { width: window.innerWidth, height: window.innerHeight });
    await panels.setPosition(x, y);
  }

  // The window at the camera's picture size, once the window has taken it; answered with the size.
  async function takeOwnSize() {
    const picture = video.current;
    if (!stream.current || !picture || !picture.videoWidth || !picture.videoHeight) return;
    const size = { width: picture.videoWidth, height: picture.videoHeight };
    ownSize.current = true;
    setRecorded(true);
    await panels.setSize(size.width, size.height);
    for (let waited = 0; waited < 3000 && (window.innerWidth !== size.width || window.innerHeight !== size.height); waited += 25)
      await new Promise((resolve) => setTimeout(resolve, 25));
    await moveOnScreen();
    await panels.emit(panelEvents.cameraSized, size);
  }

  function stop() {
    if (ownSize.current) {
      ownSize.current = false;
      setRecorded(false);
      void panels.setSize(OVERLAY_SIZE.width, OVERLAY_SIZE.height);
    }
    generation.current += 1;
    detachAndStop(video.current, stream.current);
    stream.current = null;
    setPhase({ kind: 'off' });
  }

  async function start() {
    if (stream.current) return;
    const mine = ++generation.current;
    setPhase({ kind: 'starting' });
    void settings.getMivoDefaults().then((saved) => {
      if (saved.ok) setShape(saved.value['camera.overlay'].shape);
    });
    const deviceId = chosenDevice();
    try {
      const media = await navigator.mediaDevices.getUserMedia(videoConstraints(deviceId));
      if (mine !== generation.current) return stopStream(media);
      stream.current = media;
      // The camera list is asked for while the picture starts: each takes a round through the
      // web engine's processes.
      const listing = navigator.mediaDevices.enumerateDevices().catch(() => []);
      if (video.current) {
        video.current.srcObject = media;
        await video.current.play().catch(() => {});
      }
      const devices = await listing;
      setPhase({ kind: 'live', trackCount: media.getVideoTracks().length });
      await moveOnScreen();
      await pictureShown(video.current, (paint) => requestAnimationFrame(() => paint()));
      await panels.emit(panelEvents.cameraReady, readyPayload(media, devices, deviceId));
    } catch (thrown) {
      if (mine !== generation.current) return;
      const message = errorMessage(thrown);
      setPhase({ kind: 'error', message });
      await panels.emit(panelEvents.cameraError, { message });
    }
  }

  useEffect(() => {
    let disposed = false;
    let stops: (() => void)[] = [];
    const onTeardown = () => stop();
    window.addEventListener(panelEvents.cameraTeardown, onTeardown);
    void startOverlayPage({
      hidden: document.visibilityState === 'hidden',
      devices: navigator.mediaDevices,
      listen: () => {
        stops = [
          panels.on(panelEvents.camState, ({ visible }) => (visible ? void start() : stop())),
          panels.on(panelEvents.cameraPlace, (area) => {
            place.current = area;
            if (stream.current) void moveOnScreen();
          }),
          panels.on(panelEvents.cameraOwnSize, () => void takeOwnSize()),
          panels.on(panelEvents.cameraProbe, () => {
            if (stream.current)
              void panels.emit(panelEvents.cameraReady, { trackCount: stream.current.getVideoTracks().length });
          }),
        ];
      },
      isShown: async () => {
        const visible = await panels.isCameraOverlayVisible();
        return visible.ok && visible.value;
      },
      start: () => void start(),
      disposed: () => disposed,
    });
    return () => {
      disposed = true;
      window.removeEventListener(panelEvents.cameraTeardown, onTeardown);
      for (const unlisten of stops) unlisten();
      stop();
    };
  }, []);

  return (
    <main
      class={`camera-overlay camera-${phase.kind} ${recorded ? 'camera-recorded' : `camera-shape-${shape}`}`}
      data-phase={phase.kind}
      data-shape={shape}
    >
      <video ref={video} class="camera-picture" autoplay muted playsInline />
      {phase.kind === 'error' && <p class="camera-problem">{cameraProblemText(phase.message)}</p>}
      {phase.kind === 'starting' && <p class="camera-problem">Starting the camera…</p>}
    </main>
  );
}
