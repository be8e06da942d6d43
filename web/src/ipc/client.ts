// The typed channel client: one function per command, with the command's own argument keys.
// Every answer is checked against its schema; every failure comes back as a value.
import type { z } from 'zod';
import * as s from './schemas';
import { fail, ok, type Result } from './result';
import { pageTransport, type InvokeOptions, type Transport } from './transport';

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

function messageOf(thrown: unknown): string {
  if (thrown instanceof Error) return thrown.message;
  try {
    return JSON.stringify(thrown);
  } catch {
    return String(thrown);
  }
}

// One checked call of a command: its answer parsed by `schema`, every failure a value.
export function commandCaller(transport: Transport) {
  return async function call<S extends z.ZodType>(
    command: string,
    schema: S,
    args?: unknown,
    options?: InvokeOptions,
  ): Promise<Result<z.infer<S>>> {
    let answer: unknown;
    try {
      answer = await transport.invoke(command, args, options);
    } catch (thrown) {
      // The channel rejects with the command's error text; anything else never reached a command.
      if (typeof thrown === 'string') return fail('command', command, thrown);
      return fail('channel', command, messageOf(thrown));
    }
    const parsed = schema.safeParse(answer);
    if (!parsed.success) {
      const issue = parsed.error.issues[0];
      const where = issue && issue.path.length ? ` at ${issue.path.join('.')}` : '';
      return fail('answer', command, `${issue ? issue.message : 'invalid'}${where}`);
    }
    return ok(parsed.data);
  };
}

export function createClient(transport: Transport = pageTransport()) {
  const call = commandCaller(transport);

  const raw = (command: string, body: RawBody, headers: Record<string, string>) => ({ command, body, headers });
  const sendRaw = <S extends z.ZodType>(request: ReturnType<typeof raw>, schema: S) =>
    call(request.command, schema, request.body, { headers: request.headers });

  return {
    // Capture targets and screenshots (raw answers are the encoded image's bytes).
    listMonitors: () => call('list_monitors', s.MonitorInfo.array()),
    listWindows: () => call('list_windows', s.WindowInfo.array()),
    listRecordingAudioInputs: () => call('list_recording_audio_inputs', s.AudioInputDevice.array()),
    recordingCapabilities: () => call('recording_capabilities', s.RecordingCapabilities),
    captureRegion: (a: { x: number; y: number; w: number; h: number }) => call('capture_region', s.RawBytes, a),
    captureScreenshot: (a: { displayId?: number } = {}) => call('capture_screenshot', s.RawBytes, a),
    captureWindow: (a: { windowId: number }) => call('capture_window', s.RawBytes, a),
    captureWindowThumbnail: (a: { windowId: number; maxDim: number }) =>
      call('capture_window_thumbnail', s.RawBytes, a),
    focusWindowApp: (a: { windowId: number }) => call('focus_window_app', s.Null, a),

    // Screen recording.
    startVideoRecording: (a: { scope: VideoScope; withAudio: boolean; audioOptions?: RecordingAudioOptions }) =>
      call('start_video_recording', s.Null, a),
    pauseVideoRecording: () => call('pause_video_recording', s.Null),
    resumeVideoRecording: () => call('resume_video_recording', s.Null),
    stopVideoRecording: () => call('stop_video_recording', s.VideoStopInfo),
    isVideoRecording: () => call('is_video_recording', s.Bool),
    isRecordingActive: () => call('is_recording_active', s.Bool),
    setRecordingShareId: (a: { shareId: string }) => call('set_recording_share_id', s.Null, a),
    drainRecordingVideoSegments: (a: { segmentDurationMs: number }) =>
      call('drain_recording_video_segments', s.VideoSegmentInfo.array(), a),

    // Audio-only recording.
    startAudioOnlyRecording: (a: { audio: RecordingAudioOptions }) => call('start_audio_only_recording', s.Null, a),
    stopAudioOnlyRecording: () => call('stop_audio_only_recording', s.AudioOnlyStopInfo),
    pauseAudioOnlyRecording: () => call('pause_audio_only_recording', s.Null),
    resumeAudioOnlyRecording: () => call('resume_audio_only_recording', s.Null),
    readAudioOnlyFileBytes: (a: { filePath: string }) => call('read_audio_only_file_bytes', s.RawBytes, a),
    deleteAudioOnlyFile: (a: { filePath: string }) => call('delete_audio_only_file', s.Null, a),

    // Recovery after a crash.
    getRecordingRecovery: () => call('get_recording_recovery', s.RecoveryInfo.nullable()),
    getUnrecoverableRecordingNotice: () => call('get_unrecoverable_recording_notice', s.UnrecoverableNotice.nullable()),
    discardRecordingFile: (a: { filePath: string }) => call('discard_recording_file', s.Null, a),

    // Post-processing of finished movies.
    compressRecordingIfLarge: (a: { filePath: string }) => call('compress_recording_if_large', s.CompressOutcome, a),
    extractAudioFromRecording: (a: { filePath: string }) => call('extract_audio_from_recording', s.OptionalText, a),
    repairRecordingAudioIfQuiet: (a: { filePath: string }) =>
      call('repair_recording_audio_if_quiet', s.AudioRepairOutcome, a),
    generateVideoPoster: (a: { filePath: string; maxDim: number }) => call('generate_video_poster', s.ByteList, a),
    extractKeyframes: (a: { videoPath: string }) => call('extract_keyframes', s.Keyframe.array(), a),
    extractKeyframesAtTimes: (a: { videoPath: string; timesSecs: number[] }) =>
      call('extract_keyframes_at_times', s.Keyframe.array(), a),
    extractAudioChunksFromRecording: (a: { filePath: string; chunkDurationMs: number; durationMs: number }) =>
      call('extract_audio_chunks_from_recording', s.AudioChunkInfo.array(), a),
    extractVideoSegmentsFromRecording: (a: { filePath: string; segmentDurationMs: number; durationMs: number }) =>
      call('extract_video_segments_from_recording', s.VideoSegmentInfo.array(), a),

    // Application.
    cancelUpload: (a: { tempId: string }) => call('cancel_upload', s.Null, a),
    exitAfterRecordingSave: () => call('exit_after_recording_save', s.Null),

    // Raw bodies: the bytes travel as they are, their description in request headers.
    httpBackendRequestRaw: (body: RawBody, meta: BackendHttpRawMeta) =>
      sendRaw(raw('http_backend_request_raw', body, { 'x-mivor-http-meta': JSON.stringify(meta) }), s.BackendHttpResponse),
    enqueueTranscriptChunkBg: (body: RawBody, meta: BackendHttpRawMeta, chunkId: string) =>
      sendRaw(
        raw('enqueue_transcript_chunk_bg', body, { 'x-mivor-http-meta': JSON.stringify(meta), 'x-mivor-chunk-id': chunkId }),
        s.Null,
      ),
    writeUploadTempFile: (body: RawBody, extension?: string) =>
      sendRaw(raw('write_upload_temp_file', body, extension ? { 'x-mivor-extension': extension } : {}), s.Text),
  };
}

export type Client = ReturnType<typeof createClient>;
