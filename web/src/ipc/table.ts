// The one table of the page channel: every command the pages call with its arguments and the
// shape of its answer, every shell command they use, and every event they send or hear with its
// payload. Clients and event buses take names, arguments and schemas from here only.
// test/table-native.test.ts checks it against the program's own tables (written out by the
// `ipc-table` tool at build time), so a rename on either side fails a test.
import type { z } from 'zod';
import type { BackendRequest } from './account';
import type { RecordingAudioOptions, VideoScope } from './client';
import type { HotkeyBinding } from './settings';
import * as s from './schemas';

// --- command arguments, by the kind the native reader of each key expects ---

export type ArgKind =
  | 'Text'
  | 'OptText'
  | 'Bool'
  | 'OptBool'
  | 'U32'
  | 'OptU32'
  | 'I32'
  | 'U64'
  | 'F64List'
  | 'TextList'
  | 'Bytes'
  | 'TextMap'
  | 'Record'
  | 'OptRecord';

// `T` is the value's type on this side; it exists for the compiler only.
export interface Arg<K extends ArgKind = ArgKind, T = unknown> {
  readonly kind: K;
  readonly value?: T;
}
type OptionalKind = 'OptText' | 'OptBool' | 'OptU32' | 'OptRecord';

const arg = <K extends ArgKind, T>(kind: K): Arg<K, T> => ({ kind });

const text = arg<'Text', string>('Text');
const optText = arg<'OptText', string | null>('OptText');
const bool = arg<'Bool', boolean>('Bool');
const optBool = arg<'OptBool', boolean | null>('OptBool');
const u32 = arg<'U32', number>('U32');
const optU32 = arg<'OptU32', number | null>('OptU32');
const i32 = arg<'I32', number>('I32');
const u64 = arg<'U64', number>('U64');
const f64List = arg<'F64List', number[]>('F64List');
const textMap = arg<'TextMap', Record<string, string>>('TextMap');
const record = <T>() => arg<'Record', T>('Record');
const optRecord = <T>() => arg<'OptRecord', T | null>('OptRecord');

export interface CommandSpec {
  readonly args: Readonly<Record<string, Arg>>;
  readonly answer: z.ZodType;
  // The request body is raw bytes, described in request headers; there are no JSON arguments.
  readonly raw?: true;
}

const none = {} as const;
const command = <A extends Record<string, Arg>, S extends z.ZodType>(args: A, answer: S) => ({ args, answer });
const rawCommand = <S extends z.ZodType>(answer: S) => ({ args: none, answer, raw: true as const });

export const commands = {
  // Capture targets and screenshots (raw answers are the encoded image's bytes).
  list_monitors: command(none, s.MonitorInfo.array()),
  list_windows: command(none, s.WindowInfo.array()),
  list_recording_audio_inputs: command(none, s.AudioInputDevice.array()),
  recording_capabilities: command(none, s.RecordingCapabilities),
  audio_only_recording_capabilities: command(none, s.RecordingCapabilities),
  capture_region: command({ x: i32, y: i32, w: u32, h: u32 }, s.RawBytes),
  capture_screenshot: command({ displayId: optU32 }, s.RawBytes),
  capture_window: command({ windowId: u32 }, s.RawBytes),
  capture_window_thumbnail: command({ windowId: u32, maxDim: u32 }, s.RawBytes),
  focus_window_app: command({ windowId: u32 }, s.Null),

  // Screen recording.
  start_video_recording: command(
    { scope: record<VideoScope>(), withAudio: bool, audioOptions: optRecord<RecordingAudioOptions>() },
    s.Null,
  ),
  pause_video_recording: command(none, s.Null),
  resume_video_recording: command(none, s.Null),
  stop_video_recording: command(none, s.VideoStopInfo),
  is_video_recording: command(none, s.Bool),
  is_video_paused: command(none, s.Bool),
  is_recording_active: command(none, s.Bool),
  set_recording_share_id: command({ shareId: text }, s.Null),
  drain_recording_video_segments: command({ segmentDurationMs: u64 }, s.VideoSegmentInfo.array()),

  // Audio-only recording.
  start_audio_only_recording: command({ audio: record<RecordingAudioOptions>() }, s.Null),
  stop_audio_only_recording: command(none, s.AudioOnlyStopInfo),
  pause_audio_only_recording: command(none, s.Null),
  resume_audio_only_recording: command(none, s.Null),
  is_audio_only_paused: command(none, s.Bool),
  read_audio_only_file_bytes: command({ filePath: text }, s.RawBytes),
  delete_audio_only_file: command({ filePath: text }, s.Null),

  // Recovery after a crash.
  get_recording_recovery: command(none, s.RecoveryInfo.nullable()),
  get_unrecoverable_recording_notice: command(none, s.UnrecoverableNotice.nullable()),
  discard_recording_file: command({ filePath: text }, s.Null),
  // The library keeps the file: no breadcrumb offers it again.
  release_recording_file: command({ filePath: text }, s.Null),
  // The finished files of the recordings folder, for the library to reconcile with.
  list_recording_files: command(none, s.RecordingFile.array()),

  // Post-processing of finished movies.
  compress_recording_if_large: command({ filePath: text }, s.CompressOutcome),
  extract_audio_from_recording: command({ filePath: text }, s.OptionalText),
  repair_recording_audio_if_quiet: command({ filePath: text }, s.AudioRepairOutcome),
  generate_video_poster: command({ filePath: text, maxDim: u32 }, s.ByteList),
  media_duration: command({ path: text }, s.MediaDuration),
  open_recording: command({ filePath: text }, s.Null),
  extract_keyframes: command({ videoPath: text }, s.Keyframe.array()),
  extract_keyframes_at_times: command({ videoPath: text, timesSecs: f64List }, s.Keyframe.array()),
  extract_audio_chunks_from_recording: command(
    { filePath: text, chunkDurationMs: u64, durationMs: u64 },
    s.AudioChunkInfo.array(),
  ),
  extract_video_segments_from_recording: command(
    { filePath: text, segmentDurationMs: u64, durationMs: u64 },
    s.VideoSegmentInfo.array(),
  ),

  is_audio_only_recording: command(none, s.Bool),

  // Application and the main window during a recording.
  exit_after_recording_save: command(none, s.Null),
  // The recording's kind for the tray (absent kind: "Screen"), and the main window out of its way.
  set_recording_state: command({ recording: bool, kind: optText }, s.Null),
  set_main_window_visible: command({ visible: bool }, s.Bool),
  is_main_window_visible_for_recording: command(none, s.Bool),
  prepare_main_window_for_recording: command(none, s.Bool),

  // Pickers.
  begin_region_selection: command({ displayId: optU32, confirmBeforeSelect: optBool }, s.Null),
  close_region_selection: command(none, s.Null),
  begin_monitor_selection: command(
    { purpose: arg<'Text', 'shot' | 'rec' | 'region'>('Text'), confirmBeforeSelect: optBool },
    s.Null,
  ),
  close_monitor_selection: command(none, s.Null),
  show_window_picker: command({ requestId: text, purpose: arg<'OptText', 'meeting' | 'capture' | null>('OptText') }, s.Null),
  close_window_picker: command(none, s.Null),
  pick_import_file: command(none, s.Text.nullable()),
  import_picked_file: command({ path: text }, s.ImportedFile),

  // Floating windows: camera overlay, recorder controls, post-capture panel, launcher, debugger.
  show_camera_overlay: command({ scope: optRecord<VideoScope>() }, s.Null),
  hide_camera_overlay: command(none, s.Null),
  is_camera_overlay_visible: command(none, s.Bool),
  show_recorder_controls: command({ hideMain: bool, mode: optText }, s.Null),
  hide_recorder_controls: command({ restoreMain: bool }, s.Null),
  show_post_capture_hud: command({ payload: record<s.PostCapturePayload>() }, s.Null),
  update_post_capture_hud: command({ payload: record<s.PostCapturePayload>() }, s.Null),
  get_post_capture_hud_payload: command(none, s.PostCapturePayload.nullable()),
  close_post_capture_hud: command(none, s.Null),
  open_mivo_in_main: command({ shareId: text, action: optText, requestId: optText, previewUrl: optText }, s.Null),
  discard_mivo_from_hud: command({ shareId: text, viewerUrl: optText, requestId: text }, s.Null),
  list_presets: command(none, s.PresetInfo.array()),
  close_capture_launcher: command({ requestId: optText }, s.Null),
  trigger_capture_from_launcher: command({ leafId: text, requestId: optText }, s.Null),
  show_debugger_window: command(none, s.Null),
  open_webview_devtools: command(none, s.Null),

  // What the tray shows.
  set_auth_state: command({ signedIn: bool }, s.Null),
  tray_set_uploading: command({ uploading: bool }, s.Null),
  tray_record_mivo: command({ viewerUrl: text, label: optText }, s.Null),
  tray_forget_mivo: command({ viewerUrl: text }, s.Null),

  // Settings.
  get_hotkeys: command(none, s.HotkeyBindingStatus.array()),
  set_hotkeys: command({ bindings: record<HotkeyBinding[]>() }, s.HotkeyBindingStatus.array()),
  refresh_hotkeys: command(none, s.HotkeyBindingStatus.array()),
  get_mivo_defaults: command(none, s.MivoDefaults),
  set_mivo_defaults: command({ defaults: record<s.MivoDefaults>() }, s.Null),

  // Account: permissions, services, the refresh token, downloads and uploads.
  check_permissions: command(none, s.PermissionReport),
  request_screen_recording_permission: command(none, s.PermissionStatus),
  request_camera_permission: command(none, s.PermissionStatus),
  request_microphone_permission: command(none, s.PermissionStatus),
  open_privacy_settings: command({ pane: arg<'Text', 'screen_recording' | 'camera' | 'microphone'>('Text') }, s.Null),
  backend_hosts: command(none, s.BackendHosts),
  http_backend_request: command({ request: record<BackendRequest>() }, s.BackendHttpResponse),
  load_refresh_token: command(none, s.Text.nullable()),
  save_refresh_token: command({ token: text }, s.Null),
  clear_refresh_token: command(none, s.Null),
  save_mivo_download: command({ url: text, filename: text }, s.Text),
  save_account_export: command({ json: text, filename: text }, s.Text),
  cleanup_legacy_device_token: command(none, s.Null),
  file_metadata: command({ path: text }, s.FileMetadata),
  upload_file_to_storage: command(
    { url: text, filePath: text, headers: textMap, tempId: optText, resumable: optBool },
    s.UploadResult,
  ),
  cancel_upload: command({ tempId: text }, s.Null),
  delete_upload_temp_file: command({ filePath: text }, s.Null),

  // Raw bodies: the bytes travel as they are, their description in request headers.
  http_backend_request_raw: rawCommand(s.BackendHttpResponse),
  enqueue_transcript_chunk_bg: rawCommand(s.Null),
  write_upload_temp_file: rawCommand(s.Text),
} satisfies Record<string, CommandSpec>;

// Commands of the shell itself, allowed to the pages by the program's capability table.
export const shellCommands = {
  'plugin:window|primary_monitor': command(none, s.ShellMonitor.nullable()),
  'plugin:window|set_position': command({ x: i32, y: i32 }, s.Null),
  'plugin:window|set_size': command({ width: u32, height: u32 }, s.Null),
  // The links the program was started with (null: none).
  'plugin:deep-link|get_current': command(none, s.DeepLinkUrls.nullable()),
  // Shows files in the desktop's file manager.
  'plugin:opener|reveal_item_in_dir': command({ paths: arg<'TextList', string[]>('TextList') }, s.Null),
} satisfies Record<string, CommandSpec>;

type Commands = typeof commands & typeof shellCommands;
export type CommandName = keyof Commands;

type ValueOf<A> = A extends Arg<ArgKind, infer T> ? T : never;
type ArgsOfSpec<S extends Record<string, Arg>> = {
  [K in keyof S as S[K] extends Arg<OptionalKind> ? never : K]: ValueOf<S[K]>;
} & {
  [K in keyof S as S[K] extends Arg<OptionalKind> ? K : never]?: ValueOf<S[K]>;
};
export type CommandArgs<N extends CommandName> = ArgsOfSpec<Commands[N]['args']>;
export type IsRaw<N extends CommandName> = Commands[N] extends { raw: true } ? true : false;
export type CommandAnswer<N extends CommandName> = z.infer<Commands[N]['answer']>;

export function commandSpec(name: CommandName): CommandSpec {
  return name in commands ? commands[name as keyof typeof commands] : shellCommands[name as keyof typeof shellCommands];
}

// --- events ---

export interface EventSpec<S extends z.ZodType = z.ZodType> {
  readonly payload: S;
  // Sent or heard by the native side; false for events that go from page to page only.
  readonly native: boolean;
}

const native = <S extends z.ZodType>(payload: S) => ({ payload, native: true as const });
const pageToPage = <S extends z.ZodType>(payload: S) => ({ payload, native: false as const });

export const events = {
  // Recording engine.
  'mivor:recorder:stop-clicked': native(s.StopClicked),
  'mivor:audio-native-error': native(s.AudioNativeError),
  'mivor:processing-progress': native(s.ProcessingProgress),
  'mivor:compress-progress': native(s.u64Payload),
  // Application core: links and the main window.
  'mivor:deeplink': native(s.Deeplink),
  'mivor:main-window-visibility': native(s.MainWindowVisibility),
  // A page can act: its key handlers are in place (keys the shell held for it come now); the main
  // page also hears its requests and has its capture hook (what the program held comes now).
  'mivor:page-ready': native(s.NoPayload),
  // Floating windows.
  'mivor:post-capture-hud': native(s.PostCapturePayload),
  'mivor:open-share-in-main': native(s.OpenShareInMain),
  'mivor:discard-share-from-hud': native(s.DiscardShareFromHud),
  'mivor:capture-launcher:opened': native(s.LauncherOpened),
  'mivor:recorder:cam-state': native(s.CamState),
  'mivor:recorder-controls:configure': native(s.RecorderControlsConfigure),
  'mivor:recorder-controls:shown': native(s.NoPayload),
  'mivor:recorder-controls:hidden': native(s.NoPayload),
  // Told only to a controls page that heard of the showing late, right after it.
  'mivor:recorder-controls:clock': native(s.RecorderControlsClock),
  // A sheet or picker is put away and kept: its flow ends the showing, the next one starts afresh.
  'mivor:sheet:put-away': native(s.NoPayload),
  // A kept window picker shown again: the request it answers for now.
  'mivor:window-picker:opened': native(s.WindowPickerOpened),
  // A kept region sheet or display picker shown again: the display and what this showing is for.
  'mivor:region-sheet:opened': native(s.RegionSheetOpened),
  'mivor:monitor-sheet:opened': native(s.MonitorSheetOpened),
  'mivor:recorder:pause-clicked': pageToPage(s.PauseClicked),
  'mivor:recorder:pause-state': pageToPage(s.PauseState),
  // What the recorder controls tell the user during a recording (a camera that did not start).
  'mivor:recorder:notice': pageToPage(s.ErrorMessage),
  // The camera overlay's reports (the ready payload describes the stream as the page found it).
  'mivor:camera-overlay:stream-ready': native(s.StreamReady),
  'mivor:camera-overlay:stream-error': native(s.ErrorMessage),
  'mivor:camera-overlay:probe': pageToPage(s.CamState.partial()),
  'mivor:camera-overlay:place': pageToPage(s.CameraPlace),
  // The camera leaf's recording: the overlay takes its camera's own picture size, then says so.
  'mivor:camera-overlay:own-size': pageToPage(s.NoPayload),
  'mivor:camera-overlay:sized': pageToPage(s.PictureSize),
  // Tray and quit.
  'tray:open-settings': native(s.NoPayload),
  'tray:open-shortcuts': native(s.NoPayload),
  'tray:sign-out': native(s.NoPayload),
  'mivor:quit-stop-and-save': native(s.NoPayload),
  // Uploads and the backend.
  'mivor:upload-progress': native(s.UploadProgress),
  'transcript-chunk-bg-result': native(s.TranscriptChunkResult),
  // Pickers: their pages answer the page that asked.
  'region:selected': pageToPage(s.SelectedRegion),
  'region:cancelled': pageToPage(s.Anything),
  'monitor:selected': pageToPage(s.MonitorPicked),
  'monitor:cancelled': pageToPage(s.Anything),
  // A key that reached the display picker after a pick for a region: the region sheet's.
  'monitor:key-after-pick': pageToPage(s.HandedKey),
  'mivor:window-picker-picked': pageToPage(s.WindowPicked),
  'mivor:window-picker-cancelled': pageToPage(s.WindowPickCancelled),
} satisfies Record<string, EventSpec>;

export type EventName = keyof typeof events;
export type EventPayload<E extends EventName> = z.infer<(typeof events)[E]['payload']>;
