import { describe, expect, it } from 'vitest';
import { messageOf, readable } from '../src/views/main/messages';
import type { ChannelError } from '../src/ipc/result';

const cantReach = 'The server can’t be reached. Check your internet connection and try again.';

describe('what a person reads for a text', () => {
  it.each<[string, string, string | null]>([
    // Plain sentences stay as they are, with nothing behind them.
    ['Choose a window to record.', 'Choose a window to record.', null],
    ['Wrong email or password.', 'Wrong email or password.', null],
    // Network failures name their cause; the request line and tags go behind "Details".
    [
      'Cannot sign in: POST https://api.example/v1/login failed: dns error: failed to lookup address information [mivor_error_kind=dns_resolution attempts=4]',
      cantReach,
      'Cannot sign in: POST https://api.example/v1/login failed: dns error: failed to lookup address information [mivor_error_kind=dns_resolution attempts=4]',
    ],
    ['POST … failed: timeout: connect [mivor_error_kind=network_timeout attempts=4]', 'The server took too long to answer. Try again in a moment.', 'POST … failed: timeout: connect [mivor_error_kind=network_timeout attempts=4]'],
    ['GET http://127.0.0.1:9/x failed: io: peer disconnected', 'The connection to the server failed. Try again in a moment.', 'GET http://127.0.0.1:9/x failed: io: peer disconnected'],
    ['PUT failed: HTTP status 503', 'The server had a problem. Try again later.', 'PUT failed: HTTP status 503'],
    ['write: No space left on device', 'The disk is full. Free some space and try again.', 'write: No space left on device'],
    ['open /dev/video0: Permission denied', 'The system refused access. Check that Mivor may record the screen and use the microphone, then try again.', 'open /dev/video0: Permission denied'],
    ['keyring init: no Secret Service', 'The system keyring can’t be used, so your sign-in can’t be kept.', 'keyring init: no Secret Service'],
    ['no monitors matched display_id 7', 'That display is no longer connected. Choose another one.', 'no monitors matched display_id 7'],
    // An id is never quoted raw.
    ['unknown capture leaf id `video.capture.bogus`', 'That kind of capture isn’t available in this version of Mivor.', 'unknown capture leaf id `video.capture.bogus`'],
    ['A capture is already under way.', 'A recording is already running. Stop it before starting another.', 'A capture is already under way.'],
    // Play and Show in folder with nothing on the desktop to do it: what is missing.
    [
      'no application opens video/quicktime',
      'No program on this computer plays this kind of file. Install a media player (or choose a default one) and try again.',
      'no application opens video/quicktime',
    ],
    [
      'no application opens image/png',
      'No program on this computer shows pictures. Install an image viewer (or choose a default one) and try again.',
      'no application opens image/png',
    ],
    [
      'no file manager shows /home/u/rec: Failed to find default application for content type ‘inode/directory’',
      'No file manager is installed to show the folder. Install one (or choose a default one) and try again.',
      'no file manager shows /home/u/rec: Failed to find default application for content type ‘inode/directory’',
    ],
    // The recorder's causes on this system, in its words; the tool's own text behind them.
    [
      'screencapture: cannot record: microphone: list audio sources: Connection refused. No audio server could be reached for the microphone: check that PipeWire or PulseAudio is running, or record without the microphone.',
      'No audio server could be reached, so the microphone can’t be recorded. Check that PipeWire or PulseAudio is running, or record without the microphone.',
      'screencapture: cannot record: microphone: list audio sources: Connection refused. No audio server could be reached for the microphone: check that PipeWire or PulseAudio is running, or record without the microphone.',
    ],
    [
      'screencapture: cannot record: window 134217727 not found. The window is no longer open: choose another one.',
      'The window you chose is no longer open. Choose another one.',
      'screencapture: cannot record: window 134217727 not found. The window is no longer open: choose another one.',
    ],
    ['This recording has no sound to extract.', 'This recording has no sound to extract.', null],
    // A sentence that names the engine's parts is never what a person reads.
    ['ScreenCaptureKit never delivered a screen frame', 'Mivor could not finish that. Try again.', 'ScreenCaptureKit never delivered a screen frame'],
    ['Recording stopped before macOS produced a video file: output file missing', 'Mivor could not finish that. Try again.', 'Recording stopped before macOS produced a video file: output file missing'],
    // Developer texts without a known cause: a general sentence, the text behind it.
    ['stat: not a regular file', 'Mivor could not finish that. Try again.', 'stat: not a regular file'],
    ['main visibility state is not registered', 'Mivor could not finish that. Try again.', 'main visibility state is not registered'],
    ['share “8f2c1e9a-77b0-4c1d” is gone', 'Mivor could not finish that. Try again.', 'share “8f2c1e9a-77b0-4c1d” is gone'],
  ])('%s', (raw, text, detail) => {
    expect(readable(raw)).toEqual({ text, detail });
  });
});

describe('the message for a failed command', () => {
  const error = (kind: ChannelError['kind'], command: string, message: string): ChannelError => ({ kind, command, message });

  it.each<[ChannelError, string, string | null]>([
    // A command's own technical text says what failed, by the command.
    [error('command', 'start_video_recording', 'spawn: capture helper exited 1'), 'The recording could not start.', 'spawn: capture helper exited 1'],
    [error('command', 'discard_recording_file', 'delete audio file: EBUSY'), 'The file could not be deleted.', 'delete audio file: EBUSY'],
    [error('command', 'list_windows', 'list windows task: BadWindow'), 'The list of windows could not be read.', 'list windows task: BadWindow'],
    // A known cause wins over the command.
    [error('command', 'start_video_recording', 'open: Permission denied'), 'The system refused access. Check that Mivor may record the screen and use the microphone, then try again.', 'open: Permission denied'],
    [error('command', 'stop_video_recording', 'Nothing is being recorded.'), 'Nothing is being recorded.', null],
    [error('channel', 'list_monitors', 'no channel on this page'), 'Mivor’s engine did not answer. Try again; if it keeps happening, restart Mivor.', 'list_monitors: the program did not answer (no channel on this page)'],
    [error('answer', 'list_monitors', 'expected array'), 'Mivor got an answer it did not understand. Try again.', 'list_monitors: unexpected answer (expected array)'],
  ])('%o', (problem, text, detail) => {
    expect(messageOf(problem)).toEqual({ text, detail, tone: 'error' });
  });

  it('keeps the tone it is given', () => {
    expect(messageOf('Saved clip.mp4.', 'info')).toEqual({ text: 'Saved clip.mp4.', detail: null, tone: 'info' });
  });
});
