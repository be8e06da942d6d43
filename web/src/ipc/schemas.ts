// The shapes of every answer and event payload that crosses the channel, as the engine writes
// them (snake_case records; camelCase where the front end names the fields).
import { z } from 'zod';

const u64 = z.number().int().nonnegative();
const bytes = z.array(z.number().int().min(0).max(255));

export const Null = z.null();
export const Bool = z.boolean();
export const Text = z.string();
export const OptionalText = z.string().nullable();
export const RawBytes = z.instanceof(ArrayBuffer);
export const ByteList = bytes.nullable();

export const MonitorInfo = z.object({
  id: u64,
  name: z.string(),
  x: z.number(),
  y: z.number(),
  width: z.number(),
  height: z.number(),
  scale_factor: z.number(),
  is_primary: z.boolean(),
});
export type MonitorInfo = z.infer<typeof MonitorInfo>;

export const WindowInfo = z.object({
  id: u64,
  title: z.string(),
  app_name: z.string(),
  width: z.number(),
  height: z.number(),
  is_on_screen: z.boolean(),
  // The display holding the window's centre; 0 when none.
  display_id: u64,
});
export type WindowInfo = z.infer<typeof WindowInfo>;

export const AudioInputDevice = z.object({
  id: z.string(),
  label: z.string(),
  is_default: z.boolean(),
});
export type AudioInputDevice = z.infer<typeof AudioInputDevice>;

export const RecordingCapabilities = z.object({ computer_audio_supported: z.boolean() });

export const VideoSegmentInfo = z.object({
  index: u64,
  path: z.string(),
  size_bytes: u64,
  start_ms: u64,
  end_ms: u64,
  content_type: z.string(),
});
export type VideoSegmentInfo = z.infer<typeof VideoSegmentInfo>;

export const AudioChunkInfo = VideoSegmentInfo.omit({ content_type: true });

export const VideoStopInfo = z.object({
  path: z.string(),
  size_bytes: u64,
  duration_ms: u64,
  segments: z.array(VideoSegmentInfo),
  video_defect: z.string().nullable(),
});
export type VideoStopInfo = z.infer<typeof VideoStopInfo>;

export const AudioOnlyStopInfo = z.object({
  path: z.string(),
  size_bytes: u64,
  duration_ms: u64,
  mime: z.string(),
  truncated_by_device_loss: z.boolean(),
});

export const RecoveryInfo = z.object({
  path: z.string(),
  size_bytes: u64,
  started_at_ms: z.number().int(),
  with_audio: z.boolean(),
  draft_share_id: z.string().nullable(),
});
export type RecoveryInfo = z.infer<typeof RecoveryInfo>;

export const UnrecoverableNotice = z.object({
  path: z.string(),
  started_at_ms: z.number().int(),
  draft_share_id: z.string().nullable(),
});
export type UnrecoverableNotice = z.infer<typeof UnrecoverableNotice>;

export const CompressOutcome = z.object({ path: z.string(), size_bytes: u64, compressed: z.boolean() });
export type CompressOutcome = z.infer<typeof CompressOutcome>;

export const AudioRepairOutcome = z.object({
  path: z.string(),
  size_bytes: u64,
  repaired: z.boolean(),
  peak_dbfs: z.number().nullable(),
  gain_db: z.number().nullable(),
  // What the check found; absent from programs that do not say.
  finding: z.enum(['boosted', 'loud_enough', 'silent', 'no_audio', 'not_checked']).optional(),
});
export type AudioRepairOutcome = z.infer<typeof AudioRepairOutcome>;

export const Keyframe = z.object({ idx: u64, t_seconds: z.number().nullable(), bytes: ByteList });

export const HeaderPairs = z.array(z.tuple([z.string(), z.string()]));

export const BackendHttpResponse = z.object({ status: z.number().int().min(0).max(65535), headers: HeaderPairs, body: bytes });
export type BackendHttpResponse = z.infer<typeof BackendHttpResponse>;

// --- event payloads ---

export const ProcessingProgress = z.object({
  phase: z.string(),
  // A progress the export could not measure arrives as null.
  progress: z.number().nullable(),
  input_size: u64,
});
export type ProcessingProgress = z.infer<typeof ProcessingProgress>;

export const StopClicked = z.object({ nativeFailure: z.string().nullish() }).nullable();
// The recorder controls ask the window that runs the recording to pause or resume it, and that
// window tells them (and anyone else) what came of it: one paused state for every window.
export const PauseClicked = z.object({ pause: z.boolean() });
export const PauseState = z.object({ paused: z.boolean(), problem: z.string().nullable() });
export const AudioNativeError = z.object({ message: z.string() });
export const Deeplink = z.object({ url: z.string() });
export const MainWindowVisibility = z.object({ visible: z.boolean() });
export const UploadProgress = z.object({ uploaded: u64, total: u64, temp_id: z.string().nullable() });
export const TranscriptChunkResult = z.object({
  body: z.string().nullable(),
  chunkId: z.string(),
  error: z.string().nullable(),
  ok: z.boolean(),
  status: z.number().int(),
});
export const NoPayload = z.null();
export const OpenShareInMain = z.object({
  shareId: z.string(),
  action: z.string().nullish(),
  previewUrl: z.string().nullish(),
  requestId: z.string().nullish(),
});
export const DiscardShareFromHud = z.object({
  shareId: z.string(),
  viewerUrl: z.string().nullish(),
  requestId: z.string().nullish(),
});
export const RecorderControlsConfigure = z.object({ mode: z.string() });
// What a recorder controls page that heard of the showing late missed: the time recorded since
// the show (pauses left out) and whether the recording stands paused.
export const RecorderControlsClock = z.object({ elapsedMs: u64, paused: z.boolean() });
// "mivor:compress-progress": the input's size in bytes, bare.
export const u64Payload = u64;
// The deep-link add-on's event: the URLs the program was opened with.
export const DeepLinkUrls = z.array(z.string());

// --- account ---

export const PermissionStatus = z.enum([
  'not_determined',
  'denied',
  'restricted',
  'granted',
  'granted_but_broken',
  'unsupported',
]);
export type PermissionStatus = z.infer<typeof PermissionStatus>;

export const PermissionReport = z.object({
  screen_recording: PermissionStatus,
  camera: PermissionStatus,
  microphone: PermissionStatus,
});
export type PermissionReport = z.infer<typeof PermissionReport>;

export const BackendHosts = z.object({ backend: z.string(), sign_in: z.string(), web: z.string() });
export type BackendHosts = z.infer<typeof BackendHosts>;

export const FileMetadata = z.object({ size_bytes: u64 });
// How long a movie or sound file plays (null: it holds none).
export const MediaDuration = z.object({ duration_ms: u64.nullable() });
export const RecordingFile = z.object({ path: z.string(), size_bytes: u64, modified_ms: u64 });
export type RecordingFile = z.infer<typeof RecordingFile>;
// A file copied into the library by the import; its duration null when it holds no movie or sound.
export const ImportedFile = z.object({ path: z.string(), size_bytes: u64, duration_ms: u64.nullable() });
export const UploadResult = z.object({ status: z.number().int().min(0).max(65535), body: z.string() });
export type UploadResult = z.infer<typeof UploadResult>;

// --- floating panels: post-capture panel, capture launcher, recording windows ---

export const PostCapturePayload = z.object({
  shareId: z.string(),
  viewerUrl: z.string(),
  title: z.string().nullish(),
  contentType: z.string(),
  previewUrl: z.string().nullish(),
  processingState: z.string().nullish(),
  processingPhase: z.string().nullish(),
  autoCloseMs: z.number().int().nonnegative().nullish(),
});
export type PostCapturePayload = z.infer<typeof PostCapturePayload>;

export const LauncherOpened = z.object({ requestId: z.string() });

// A show names the overlay's X window: the camera leaf records that window.
export const CamState = z.object({ visible: z.boolean(), windowId: z.number().optional() });
// A place for the camera overlay sent by another window: the recorded area, logical points.
export const CameraPlace = z.object({ x: z.number(), y: z.number(), w: z.number(), h: z.number() });
// The camera's own picture size, in pixels.
export const PictureSize = z.object({ width: z.number(), height: z.number() });
// The shell's monitors: physical pixels and their scale.
export const ShellMonitor = z.object({
  name: z.string().nullish(),
  position: z.object({ x: z.number(), y: z.number() }),
  size: z.object({ width: z.number(), height: z.number() }),
  scaleFactor: z.number(),
});
export type ShellMonitor = z.infer<typeof ShellMonitor>;

// A region in global points (the desktop's top-left corner at 0,0), whole numbers.
export const SelectedRegion = z.object({
  x: z.number().int(),
  y: z.number().int(),
  w: z.number().int().positive(),
  h: z.number().int().positive(),
});
export type SelectedRegion = z.infer<typeof SelectedRegion>;

// --- settings ---

export const PresetInfo = z.object({
  leaf_id: z.string(),
  label: z.string(),
  group: z.string(),
  description: z.string(),
});
export type PresetInfo = z.infer<typeof PresetInfo>;

export const HotkeyStatus = z.enum(['pending', 'ok', 'disabled', 'invalid', 'conflict']);
export type HotkeyStatus = z.infer<typeof HotkeyStatus>;

export const HotkeyBindingStatus = z.object({
  leaf_id: z.string(),
  mods: z.array(z.string()),
  code: z.string(),
  enabled: z.boolean(),
  status: HotkeyStatus,
  error: z.string().nullable(),
});
export type HotkeyBindingStatus = z.infer<typeof HotkeyBindingStatus>;

const optionalId = z.string().nullable();

export const MivoDefaults = z.object({
  'video.capture': z.object({
    source: z.string(),
    camera_device_id: optionalId,
    mic_device_id: optionalId,
  }),
  'audio.capture': z.object({
    mic_device_id: optionalId,
    include_system_audio: z.boolean(),
    mic_on_start: z.boolean().nullable(),
  }),
  'camera.overlay': z.object({
    shape: z.string(),
    visible_on_start: z.boolean(),
    device_id: optionalId,
  }),
  'main.window': z.object({ visible_on_start: z.boolean() }),
});
export type MivoDefaults = z.infer<typeof MivoDefaults>;

// --- page-to-page and camera reports ---

// Payloads nobody reads.
export const Anything = z.unknown();
export const ErrorMessage = z.object({ message: z.string() });
// The camera overlay's stream report: the track count, with the devices once the stream is up.
export const StreamReady = z.object({
  trackCount: z.number().int().nonnegative(),
  devices: z.array(z.object({ id: z.string(), label: z.string() })).optional(),
  deviceId: z.string().nullable().optional(),
});
export type StreamReady = z.infer<typeof StreamReady>;
export const MonitorPicked = z.object({ id: u64 });
// A key as a page got it (KeyboardEvent.key).
export const HandedKey = z.object({ key: z.string().min(1).max(32) });
export const WindowPicked = z.object({ requestId: z.string(), window: WindowInfo });
export const WindowPickCancelled = z.object({ requestId: z.string() });
export const WindowPickerOpened = z.object({ requestId: z.string(), purpose: z.enum(['meeting', 'capture']) });
// A kept sheet shown again: its display and what it is for, as its page address says them.
export const RegionSheetOpened = z.object({
  monitorX: z.number().int(),
  monitorY: z.number().int(),
  monitorW: z.number().int(),
  monitorH: z.number().int(),
  scale: z.number(),
  confirm: z.boolean(),
});
export const MonitorSheetOpened = z.object({
  id: u64.max(0xffffffff),
  index: z.number().int(),
  count: z.number().int(),
  purpose: z.string(),
});
