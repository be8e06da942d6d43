// The schemas against answers and events the engine really gave: test/answers/engine.json is the
// output of the `engine-answers` test program, a real run in the headless session. Recorded again
// with `scripts/headless-session build/engine-answers > web/test/answers/engine.json`.
import { describe, expect, it } from 'vitest';
import recorded from './answers/engine.json';
import { createClient, type Client } from '../src/ipc/client';
import { events, type EventName } from '../src/ipc/table';
import type { Transport } from '../src/ipc/transport';

type Recorded = { answers: Record<string, unknown>; errors: Record<string, string>; events: Record<string, unknown[]> };
const engine = recorded as Recorded;

// A channel that answers each command with what the engine answered (or its error).
const replay: Transport = {
  invoke: async (command) => {
    if (command in engine.errors) throw engine.errors[command];
    if (command in engine.answers) return engine.answers[command];
    throw new Error(`nothing recorded for ${command}`);
  },
  listen: async () => async () => {},
  emit: async () => null,
};

const path = '/recorded/movie.mov';
const calls: [string, (c: Client) => Promise<unknown>][] = [
  ['list_monitors', (c) => c.listMonitors()],
  ['list_windows', (c) => c.listWindows()],
  ['list_recording_audio_inputs', (c) => c.listRecordingAudioInputs()],
  ['recording_capabilities', (c) => c.recordingCapabilities()],
  ['start_video_recording', (c) => c.startVideoRecording({ scope: { kind: 'fullscreen' }, withAudio: false })],
  ['is_video_recording', (c) => c.isVideoRecording()],
  ['is_recording_active', (c) => c.isRecordingActive()],
  ['resume_video_recording', (c) => c.resumeVideoRecording()],
  ['stop_video_recording', (c) => c.stopVideoRecording()],
  ['compress_recording_if_large', (c) => c.compressRecordingIfLarge({ filePath: path })],
  ['extract_audio_from_recording', (c) => c.extractAudioFromRecording({ filePath: path })],
  ['repair_recording_audio_if_quiet', (c) => c.repairRecordingAudioIfQuiet({ filePath: path })],
  ['generate_video_poster', (c) => c.generateVideoPoster({ filePath: path, maxDim: 24 })],
  ['discard_recording_file', (c) => c.discardRecordingFile({ filePath: path })],
  ['get_recording_recovery', (c) => c.getRecordingRecovery()],
  ['get_unrecoverable_recording_notice', (c) => c.getUnrecoverableRecordingNotice()],
];

describe('answers the engine gave', () => {
  it.each(calls)('%s', async (command, call) => {
    expect(command in engine.answers, `no answer recorded for ${command}`).toBe(true);
    expect(await call(createClient(replay))).toEqual({ ok: true, value: engine.answers[command] });
  });

  it('recorded the answers that matter with content', () => {
    const a = engine.answers as Record<string, { [key: string]: unknown } | unknown[] | null>;
    expect((a.list_monitors as unknown[]).length).toBeGreaterThan(0);
    expect(a.stop_video_recording).toMatchObject({ video_defect: null });
    expect(a.get_recording_recovery).not.toBeNull();
    expect(a.get_unrecoverable_recording_notice).not.toBeNull();
    expect((a.generate_video_poster as number[]).slice(0, 4)).toEqual([137, 80, 78, 71]);
  });

  it('hands an engine error to the caller as the command error', async () => {
    const result = await createClient(replay).pauseVideoRecording();
    expect(result).toEqual({
      ok: false,
      error: { kind: 'command', command: 'pause_video_recording', message: engine.errors.pause_video_recording },
    });
  });

  it('reads every event payload the engine emitted', () => {
    const names = Object.keys(engine.events);
    expect(names).toContain('mivor:processing-progress');
    for (const name of names) {
      const schema = events[name as EventName]?.payload;
      expect(schema, `no schema for ${name}`).toBeDefined();
      for (const payload of engine.events[name]!) expect(schema.safeParse(payload).success, JSON.stringify(payload)).toBe(true);
    }
  });
});
