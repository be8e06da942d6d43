import { describe, expect, it } from 'vitest';
import { createClient } from '../src/ipc/client';
import { absentTransport, type InvokeOptions, type Transport } from '../src/ipc/transport';

interface Sent {
  command: string;
  args: unknown;
  options?: InvokeOptions;
}

// A channel that records every call and answers from `answer`.
function fakeTransport(answer: (command: string) => unknown = () => null) {
  const sent: Sent[] = [];
  const transport: Transport = {
    invoke: async (command, args, options) => {
      sent.push({ command, args, options });
      const value = answer(command);
      if (value instanceof Rejection) throw value.reason;
      return value;
    },
    listen: async () => async () => {},
    emit: async () => null,
  };
  return { sent, transport };
}

class Rejection {
  constructor(readonly reason: unknown) {}
}

const path = '/data/recordings/recording-1.mov';

describe('client argument keys', () => {
  // [function, its arguments, the command name, the argument object the channel must carry]
  const cases: [string, (c: ReturnType<typeof createClient>) => Promise<unknown>, string, unknown][] = [
    ['listMonitors', (c) => c.listMonitors(), 'list_monitors', undefined],
    ['captureRegion', (c) => c.captureRegion({ x: -5, y: 6, w: 7, h: 8 }), 'capture_region', { x: -5, y: 6, w: 7, h: 8 }],
    ['captureScreenshot', (c) => c.captureScreenshot({ displayId: 3 }), 'capture_screenshot', { displayId: 3 }],
    ['captureWindowThumbnail', (c) => c.captureWindowThumbnail({ windowId: 9, maxDim: 200 }), 'capture_window_thumbnail', { windowId: 9, maxDim: 200 }],
    [
      'startVideoRecording',
      (c) =>
        c.startVideoRecording({
          scope: { kind: 'region', x: 0, y: 0, w: 320, h: 240 },
          withAudio: true,
          audioOptions: { microphone: true, computer: false, mic_device_id: '42' },
        }),
      'start_video_recording',
      {
        scope: { kind: 'region', x: 0, y: 0, w: 320, h: 240 },
        withAudio: true,
        audioOptions: { microphone: true, computer: false, mic_device_id: '42' },
      },
    ],
    ['startAudioOnlyRecording', (c) => c.startAudioOnlyRecording({ audio: { microphone: true, computer: true } }), 'start_audio_only_recording', { audio: { microphone: true, computer: true } }],
    ['stopVideoRecording', (c) => c.stopVideoRecording(), 'stop_video_recording', undefined],
    ['discardRecordingFile', (c) => c.discardRecordingFile({ filePath: path }), 'discard_recording_file', { filePath: path }],
    ['generateVideoPoster', (c) => c.generateVideoPoster({ filePath: path, maxDim: 320 }), 'generate_video_poster', { filePath: path, maxDim: 320 }],
    ['extractKeyframesAtTimes', (c) => c.extractKeyframesAtTimes({ videoPath: path, timesSecs: [0.5, 2] }), 'extract_keyframes_at_times', { videoPath: path, timesSecs: [0.5, 2] }],
    [
      'extractVideoSegmentsFromRecording',
      (c) => c.extractVideoSegmentsFromRecording({ filePath: path, segmentDurationMs: 60000, durationMs: 125000 }),
      'extract_video_segments_from_recording',
      { filePath: path, segmentDurationMs: 60000, durationMs: 125000 },
    ],
    ['drainRecordingVideoSegments', (c) => c.drainRecordingVideoSegments({ segmentDurationMs: 30000 }), 'drain_recording_video_segments', { segmentDurationMs: 30000 }],
    ['setRecordingShareId', (c) => c.setRecordingShareId({ shareId: 's-1' }), 'set_recording_share_id', { shareId: 's-1' }],
    ['cancelUpload', (c) => c.cancelUpload({ tempId: 't-1' }), 'cancel_upload', { tempId: 't-1' }],
  ];

  it.each(cases)('%s', async (_name, call, command, args) => {
    const { sent, transport } = fakeTransport();
    await call(createClient(transport));
    expect(sent).toHaveLength(1);
    expect(sent[0]!.command).toBe(command);
    expect(sent[0]!.args).toEqual(args);
  });

  it('sends raw bodies as they are, with their description in headers', async () => {
    const { sent, transport } = fakeTransport((command) =>
      command === 'http_backend_request_raw' ? { status: 200, headers: [['content-type', 'text/plain']], body: [111, 107] } : command === 'write_upload_temp_file' ? '/tmp/mivor-upload-1-2.webm' : null,
    );
    const client = createClient(transport);
    const body = new Uint8Array([1, 2, 3]);
    const meta = { method: 'POST', url: 'https://api.mivor.example/v1/x', headers: [['x-a', 'b']] as [string, string][] };

    const response = await client.httpBackendRequestRaw(body, meta);
    expect(response).toEqual({ ok: true, value: { status: 200, headers: [['content-type', 'text/plain']], body: [111, 107] } });
    await client.enqueueTranscriptChunkBg(body, meta, 'chunk-3');
    await client.writeUploadTempFile(body, 'webm');
    await client.writeUploadTempFile(body);

    expect(sent.map((s) => s.command)).toEqual([
      'http_backend_request_raw',
      'enqueue_transcript_chunk_bg',
      'write_upload_temp_file',
      'write_upload_temp_file',
    ]);
    for (const s of sent) expect(s.args).toBe(body);
    expect(JSON.parse(sent[0]!.options!.headers!['x-mivor-http-meta']!)).toEqual(meta);
    expect(sent[1]!.options!.headers).toEqual({ 'x-mivor-http-meta': JSON.stringify(meta), 'x-mivor-chunk-id': 'chunk-3' });
    expect(sent[2]!.options!.headers).toEqual({ 'x-mivor-extension': 'webm' });
    expect(sent[3]!.options!.headers).toEqual({});
  });
});

describe('client failures are values', () => {
  it('passes the command error text through unchanged', async () => {
    const { transport } = fakeTransport(() => new Rejection('A recording is already in progress.'));
    expect(await createClient(transport).pauseVideoRecording()).toEqual({
      ok: false,
      error: { kind: 'command', command: 'pause_video_recording', message: 'A recording is already in progress.' },
    });
  });

  it('tells a channel that failed from a command that failed', async () => {
    const { transport } = fakeTransport(() => new Rejection(new TypeError('Load failed')));
    expect(await createClient(transport).isVideoRecording()).toEqual({
      ok: false,
      error: { kind: 'channel', command: 'is_video_recording', message: 'Load failed' },
    });
    expect(await createClient(absentTransport).listMonitors()).toMatchObject({ ok: false, error: { kind: 'channel' } });
  });

  it('refuses an answer of the wrong shape and names where', async () => {
    const { transport } = fakeTransport(() => ({ path: 'x', size_bytes: -1, duration_ms: 0, segments: [], video_defect: null }));
    const result = await createClient(transport).stopVideoRecording();
    expect(result.ok).toBe(false);
    if (!result.ok) {
      expect(result.error.kind).toBe('answer');
      expect(result.error.message).toContain('size_bytes');
    }
  });

  it('takes raw answers only as array buffers', async () => {
    const png = new Uint8Array([137, 80, 78, 71]).buffer;
    expect(await createClient(fakeTransport(() => png).transport).captureWindow({ windowId: 1 })).toEqual({ ok: true, value: png });
    expect(await createClient(fakeTransport(() => [137, 80]).transport).captureWindow({ windowId: 1 })).toMatchObject({
      ok: false,
      error: { kind: 'answer' },
    });
  });
});
