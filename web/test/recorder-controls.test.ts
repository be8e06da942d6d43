import { describe, expect, it } from 'vitest';
import {
  buttonsFor,
  elapsedMs,
  initialControls,
  modeLabel,
  reduceControls,
  type ControlsEvent,
} from '../src/views/recorder-controls/controls';

const run = (events: ControlsEvent[]) => events.reduce(reduceControls, initialControls);

describe('recorder controls', () => {
  it('counts recorded time only while running', () => {
    const state = run([
      { type: 'configure', mode: 'video' },
      { type: 'shown', now: 1000 },
      { type: 'paused', now: 4000 },
      { type: 'resumed', now: 10_000 },
    ]);
    expect(elapsedMs(state, 12_500)).toBe(5500);
    expect(elapsedMs(run([{ type: 'shown', now: 0 }, { type: 'paused', now: 2000 }]), 99_000)).toBe(2000);
  });

  it('starts the clock again on every show', () => {
    const state = run([{ type: 'shown', now: 0 }, { type: 'paused', now: 5000 }, { type: 'hidden' }, { type: 'shown', now: 7000 }]);
    expect(state.phase).toBe('recording');
    expect(elapsedMs(state, 8000)).toBe(1000);
  });

  // A page that heard of the showing late (loaded, or loaded again, after the recording began)
  // starts at its own hearing and is then told the recording's clock as it stands.
  const late = (clock: { elapsedMs: number; paused: boolean }, at = 50_000): ControlsEvent[] => [
    { type: 'configure', mode: 'video' },
    { type: 'shown', now: at },
    { type: 'clock', ...clock, now: at + 100 },
  ];

  it.each([
    ['running', late({ elapsedMs: 30_000, paused: false }), 52_100, 32_000, 'recording'],
    ['paused before it loaded', late({ elapsedMs: 30_000, paused: true }), 99_000, 30_000, 'paused'],
    [
      'paused, and the replayed pause state after the clock',
      [...late({ elapsedMs: 30_000, paused: true }), { type: 'paused', now: 50_200 }],
      99_000,
      30_000,
      'paused',
    ],
    [
      'paused, the replayed pause state first',
      [{ type: 'shown', now: 50_000 }, { type: 'paused', now: 50_050 }, { type: 'clock', elapsedMs: 30_000, paused: true, now: 50_100 }],
      99_000,
      30_000,
      'paused',
    ],
    [
      'resumed once it loaded',
      [...late({ elapsedMs: 30_000, paused: true }), { type: 'resumed', now: 60_000 }],
      61_000,
      31_000,
      'recording',
    ],
    [
      'paused once it loaded',
      [...late({ elapsedMs: 30_000, paused: false }), { type: 'paused', now: 51_100 }],
      99_000,
      31_000,
      'paused',
    ],
  ] as [string, ControlsEvent[], number, number, string][])(
    'counts from the recording, not the hearing, when it heard of the showing late: %s',
    (_name, events, at, elapsed, phase) => {
      const state = run(events);
      expect(state.phase).toBe(phase);
      expect(elapsedMs(state, at)).toBe(elapsed);
    },
  );

  // A page loaded on time hears of the showing seconds after the recording began on a busy
  // machine, and is told the recording's clock right after it: it shows the recording's time, not
  // its own, and each clock event that follows sets it right again.
  const onTime: ControlsEvent[] = [
    { type: 'configure', mode: 'video' },
    { type: 'shown', now: 1000 },
    { type: 'clock', elapsedMs: 3000, paused: false, now: 1100 },
  ];
  it.each([
    ['counts on from the figure it was told', onTime, 2100, 4000, 'recording'],
    ['stands still while paused', [...onTime, { type: 'paused', now: 2100 }], 99_000, 4000, 'paused'],
    [
      'takes the pause at the recording\'s time, told after its pause state',
      [...onTime, { type: 'paused', now: 2100 }, { type: 'clock', elapsedMs: 3900, paused: true, now: 2150 }],
      99_000,
      3900,
      'paused',
    ],
    [
      'goes on from the recorded, not the wall, time on resume',
      [
        ...onTime,
        { type: 'paused', now: 2100 },
        { type: 'clock', elapsedMs: 3900, paused: true, now: 2150 },
        { type: 'resumed', now: 60_000 },
      ],
      61_000,
      4900,
      'recording',
    ],
    [
      'a later clock corrects the drift of its own count',
      [...onTime, { type: 'clock', elapsedMs: 20_000, paused: false, now: 5000 }],
      6000,
      21_000,
      'recording',
    ],
    [
      'a clock that says paused freezes a page that missed the pause',
      [...onTime, { type: 'clock', elapsedMs: 4500, paused: true, now: 3000 }],
      99_000,
      4500,
      'paused',
    ],
    [
      'a clock that says running starts a page that missed the resume',
      [...onTime, { type: 'paused', now: 2000 }, { type: 'clock', elapsedMs: 4000, paused: false, now: 9000 }],
      10_000,
      5000,
      'recording',
    ],
  ] as [string, ControlsEvent[], number, number, string][])('follows the recording\'s clock: %s', (_name, events, at, elapsed, phase) => {
    const state = run(events);
    expect(state.phase).toBe(phase);
    expect(elapsedMs(state, at)).toBe(elapsed);
  });

  it('takes a clock only during a showing', () => {
    const clock: ControlsEvent = { type: 'clock', elapsedMs: 30_000, paused: false, now: 0 };
    expect(run([clock])).toEqual(initialControls);
    const stopping = run([{ type: 'shown', now: 0 }, { type: 'paused', now: 2000 }, { type: 'stopping', now: 2500 }, clock]);
    expect(stopping.phase).toBe('stopping');
    expect(elapsedMs(stopping, 99_000)).toBe(2000);
    expect(run([{ type: 'shown', now: 0 }, { type: 'hidden' }, clock]).phase).toBe('idle');
  });

  it.each([
    ['idle', [], { pause: false, resume: false, stop: false }],
    ['recording', [{ type: 'shown', now: 0 }], { pause: true, resume: false, stop: true }],
    ['paused', [{ type: 'shown', now: 0 }, { type: 'paused', now: 1 }], { pause: false, resume: true, stop: true }],
    [
      'pause refused',
      [{ type: 'shown', now: 0 }, { type: 'pause-refused', message: 'no' }],
      { pause: false, resume: false, stop: true },
    ],
    ['stopping', [{ type: 'shown', now: 0 }, { type: 'stopping', now: 1 }], { pause: false, resume: false, stop: false }],
    ...['audio', 'meeting'].map((mode) => [
      `a ${mode} recording, which cannot pause`,
      [{ type: 'configure', mode }, { type: 'shown', now: 0 }],
      { pause: false, resume: false, stop: true },
    ]),
  ] as [string, ControlsEvent[], ReturnType<typeof buttonsFor>][])('offers the buttons that apply: %s', (_name, events, buttons) => {
    expect(buttonsFor(run(events))).toEqual(buttons);
  });

  it('ignores a pause or resume that does not fit the phase', () => {
    expect(run([{ type: 'resumed', now: 5 }]).phase).toBe('idle');
    expect(run([{ type: 'paused', now: 5 }]).phase).toBe('idle');
  });

  it('keeps the configured mode and names it', () => {
    expect(run([{ type: 'configure', mode: 'audio' }, { type: 'shown', now: 0 }]).mode).toBe('audio');
    expect(['video', 'screen', 'window', 'region', 'meeting', 'camera', 'audio', 'other'].map(modeLabel)).toEqual([
      'Screen',
      'Screen',
      'Window',
      'Region',
      'Meeting',
      'Camera',
      'Voice note',
      'Recording',
    ]);
  });
});
