// The typed channel client: one function per command, with the command's own argument keys.
// Every answer is checked against its schema; every failure comes back as a value.
import { fail, ok, type Result } from './result';
import { pageTransport, type InvokeOptions, type Transport } from './transport';
import { commandSpec, type CommandAnswer, type CommandArgs, type CommandName, type IsRaw } from './table';

export type VideoScope =
  | { kind: 'fullscreen'; display_id?: number }
  | { kind: 'region'; x: number; y: number; w: number; h: number }
  | { kind: 'window'; window_id: number };

export interface RecordingAudioOptions {
  microphone: boolean;
  computer: boolean;
  // An input device id as decimal text; absent for the default microphone.
  mic_device_id?: string;
  segment_only?: boolean;
}

// Description of a raw-body backend request, sent as the "x-mivor-http-meta" header.
export interface BackendHttpRawMeta {
  method: string;
  url: string;
  headers: [string, string][];
}

type RawBody = ArrayBuffer | ArrayBufferView;

export function messageOf(thrown: unknown): string {
  if (thrown instanceof Error) return thrown.message;
  try {
    return JSON.stringify(thrown);
  } catch {
    return String(thrown);
  }
}

// A raw-body command takes its bytes and their description; the others their JSON arguments.
type CallRest<N extends CommandName> =
  IsRaw<N> extends true
    ? [body: RawBody, options: InvokeOptions]
    : {} extends CommandArgs<N>
      ? [args?: CommandArgs<N>, options?: InvokeOptions]
      : [args: CommandArgs<N>, options?: InvokeOptions];

// Calls one command of the table with its arguments and checks the answer against the table's
// schema; failures come back as values.
export function commandCaller(transport: Transport) {
  return async function call<N extends CommandName>(
    command: N,
    ...[args, options]: CallRest<N>
  ): Promise<Result<CommandAnswer<N>>> {
    let answer: unknown;
    try {
      answer = await transport.invoke(command, args, options);
    } catch (thrown) {
      // The channel rejects with the command's error text; anything else never reached a command.
      if (typeof thrown === 'string') return fail('command', command, thrown);
      return fail('channel', command, messageOf(thrown));
    }
    const parsed = commandSpec(command).answer.safeParse(answer);
    if (!parsed.success) {
      const issue = parsed.error.issues[0];
      const where = issue && issue.path.length ? ` at ${issue.path.join('.')}` : '';
      return fail('answer', command, `${issue ? issue.message : 'invalid'}${where}`);
    }
    return ok(parsed.data as CommandAnswer<N>);
  };
}

export function createClient(transport: Transport = pageTransport()) {
  const call = commandCaller(transport);
  return {
    // Capture targets and screenshots (raw answers are the encoded image's bytes).
    listMonitors: () => call('list_monitors'),
    listWindows: () => call('list_windows'),
    listRecordingAudioInputs: () => call('list_recording_audio_inputs'),
    recordingCapabilities: () => call('recording_capabilities'),
    audioOnlyRecordingCapabilities: () => call('audio_only_recording_capabilities'),
    captureRegion: (a: { x: number; y: number; w: number; h: number }) => call('capture_region', a),
    captureScreenshot: (a: { displayId?: number } = {}) => call('capture_screenshot', a),
    captureWindow: (a: { windowId: number }) => call('capture_window', a),
    captureWindowThumbnail: (a: { windowId: number; maxDim: number }) =>
      call('capture_window_thumbnail', a),
    focusWindowApp: (a: { windowId: number }) => call('focus_window_app', a),

    // Screen recording.
    startVideoRecording: (a: { scope: VideoScope; withAudio: boolean; audioOptions?: RecordingAudioOptions }) =>
      call('start_video_recording', a),
    pauseVideoRecording: () => call('pause_video_recording'),
    resumeVideoRecording: () => call('resume_video_recording'),
    stopVideoRecording: () => call('stop_video_recording'),
    isVideoRecording: () => call('is_video_recording'),
    isVideoPaused: () => call('is_video_paused'),
    isRecordingActive: () => call('is_recording_active'),
    setRecordingShareId: (a: { shareId: string }) => call('set_recording_share_id', a),
    drainRecordingVideoSegments: (a: { segmentDurationMs: number }) =>
      call('drain_recording_video_segments', a),

    // Audio-only recording.
    startAudioOnlyRecording: (a: { audio: RecordingAudioOptions }) => call('start_audio_only_recording', a),
    stopAudioOnlyRecording: () => call('stop_audio_only_recording'),
    pauseAudioOnlyRecording: () => call('pause_audio_only_recording'),
    resumeAudioOnlyRecording: () => call('resume_audio_only_recording'),
    isAudioOnlyRecording: () => call('is_audio_only_recording'),
    isAudioOnlyPaused: () => call('is_audio_only_paused'),
    readAudioOnlyFileBytes: (a: { filePath: string }) => call('read_audio_only_file_bytes', a),
    deleteAudioOnlyFile: (a: { filePath: string }) => call('delete_audio_only_file', a),

    // Recovery after a crash.
    getRecordingRecovery: () => call('get_recording_recovery'),
    getUnrecoverableRecordingNotice: () => call('get_unrecoverable_recording_notice'),
    discardRecordingFile: (a: { filePath: string }) => call('discard_recording_file', a),
    releaseRecordingFile: (a: { filePath: string }) => call('release_recording_file', a),
    listRecordingFiles: () => call('list_recording_files'),

    // Post-processing of finished movies.
    compressRecordingIfLarge: (a: { filePath: string }) => call('compress_recording_if_large', a),
    extractAudioFromRecording: (a: { filePath: string }) => call('extract_audio_from_recording', a),
    repairRecordingAudioIfQuiet: (a: { filePath: string }) =>
      call('repair_recording_audio_if_quiet', a),
    fileMetadata: (a: { path: string }) => call('file_metadata', a),
    mediaDuration: (a: { path: string }) => call('media_duration', a),
    openRecording: (a: { filePath: string }) => call('open_recording', a),
    pickImportFile: () => call('pick_import_file'),
    importPickedFile: (a: { path: string }) => call('import_picked_file', a),
    revealInFolder: (a: { paths: string[] }) => call('plugin:opener|reveal_item_in_dir', a),
    generateVideoPoster: (a: { filePath: string; maxDim: number }) => call('generate_video_poster', a),
    extractKeyframes: (a: { videoPath: string }) => call('extract_keyframes', a),
    extractKeyframesAtTimes: (a: { videoPath: string; timesSecs: number[] }) =>
      call('extract_keyframes_at_times', a),
    extractAudioChunksFromRecording: (a: { filePath: string; chunkDurationMs: number; durationMs: number }) =>
      call('extract_audio_chunks_from_recording', a),
    extractVideoSegmentsFromRecording: (a: { filePath: string; segmentDurationMs: number; durationMs: number }) =>
      call('extract_video_segments_from_recording', a),

    // Application.
    cancelUpload: (a: { tempId: string }) => call('cancel_upload', a),
    deleteUploadTempFile: (a: { filePath: string }) => call('delete_upload_temp_file', a),
    exitAfterRecordingSave: () => call('exit_after_recording_save'),
    launchLinks: () => call('plugin:deep-link|get_current'),
    // Tells the program the page can act: it hands over what it held for the page meanwhile.
    pageReady: async (): Promise<void> => void (await transport.emit('mivor:page-ready', null)),

    // Raw bodies: the bytes travel as they are, their description in request headers.
    httpBackendRequestRaw: (body: RawBody, meta: BackendHttpRawMeta) =>
      call('http_backend_request_raw', body, { headers: { 'x-mivor-http-meta': JSON.stringify(meta) } }),
    enqueueTranscriptChunkBg: (body: RawBody, meta: BackendHttpRawMeta, chunkId: string) =>
      call('enqueue_transcript_chunk_bg', body, {
        headers: { 'x-mivor-http-meta': JSON.stringify(meta), 'x-mivor-chunk-id': chunkId },
      }),
    writeUploadTempFile: (body: RawBody, extension?: string) =>
      call('write_upload_temp_file', body, { headers: extension ? { 'x-mivor-extension': extension } : {} }),
  };
}

export type Client = ReturnType<typeof createClient>;
