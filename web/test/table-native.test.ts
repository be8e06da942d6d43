// The page's channel table against the program's own: the build writes the native command and
// event tables to ipc-table.json (tools/ipc-table); every name the pages use must exist there with
// the same argument keys and kinds, the same kind of answer and the same payload shape.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { z } from 'zod';
import { commands, events, shellCommands, type CommandSpec } from '../src/ipc/table';
import * as s from '../src/ipc/schemas';

interface NativeCommand {
  name: string;
  answer: 'Json' | 'Null' | 'Raw' | 'JsonBytes';
  args: { key: string; kind: string }[];
}
interface NativeEvent {
  name: string;
  payload?: unknown;
}
interface NativeTable {
  commands: NativeCommand[];
  shell: string[];
  events: NativeEvent[];
}

// Where the build put it: MIVOR_NATIVE_TABLE (set by CTest), else the default build folder.
const tablePath = process.env.MIVOR_NATIVE_TABLE ?? new URL('../../build/ipc-table.json', import.meta.url);

function nativeTable(): NativeTable {
  try {
    return JSON.parse(readFileSync(tablePath, 'utf8')) as NativeTable;
  } catch (thrown) {
    throw new Error(`the program's table is missing (build the ipc-table target first): ${String(tablePath)}: ${String(thrown)}`);
  }
}

type Shape = { type: string; keys?: string[] };

// The JSON shape a schema describes: null, an object with its keys, an array, a number, …
function schemaShape(schema: z.ZodType): Shape | null {
  let inner: z.ZodType = schema;
  while (inner instanceof z.ZodNullable || inner instanceof z.ZodOptional) {
    if (inner instanceof z.ZodNullable && !(inner.unwrap() instanceof z.ZodNullable)) {
      inner = inner.unwrap() as z.ZodType;
      continue;
    }
    inner = (inner as z.ZodOptional<z.ZodType>).unwrap() as z.ZodType;
  }
  if (inner instanceof z.ZodNull) return { type: 'null' };
  if (inner instanceof z.ZodObject) return { type: 'object', keys: Object.keys(inner.shape).sort() };
  if (inner instanceof z.ZodArray) return { type: 'array' };
  if (inner instanceof z.ZodNumber) return { type: 'number' };
  if (inner instanceof z.ZodString) return { type: 'string' };
  if (inner instanceof z.ZodBoolean) return { type: 'boolean' };
  return null;
}

function sampleShape(sample: unknown): Shape {
  if (sample === null) return { type: 'null' };
  if (Array.isArray(sample)) return { type: 'array' };
  if (typeof sample === 'object') return { type: 'object', keys: Object.keys(sample as object).sort() };
  return { type: typeof sample };
}

// What this side would have to hear for a native answer kind.
function answerAgrees(spec: CommandSpec, answer: NativeCommand['answer']): boolean {
  const raw = spec.answer === s.RawBytes;
  if (answer === 'Raw') return raw;
  if (answer === 'Null') return spec.answer.safeParse(null).success;
  return !raw;
}

// Problems of one table against the native one; empty when they agree.
function disagreements(
  table: { commands: Record<string, CommandSpec>; shell: Record<string, CommandSpec>; events: typeof events },
  native: NativeTable,
): string[] {
  const problems: string[] = [];
  const nativeCommands = new Map(native.commands.map((c) => [c.name, c]));
  for (const [name, spec] of Object.entries(table.commands)) {
    const row = nativeCommands.get(name);
    if (!row) {
      problems.push(`command ${name}: the program has no such command`);
      continue;
    }
    const ours = Object.entries(spec.args).map(([key, a]) => `${key}:${a.kind}`).sort();
    const theirs = row.args.map((a) => `${a.key}:${a.kind}`).sort();
    if (ours.join() !== theirs.join()) problems.push(`command ${name}: arguments ${ours.join(' ')} ≠ ${theirs.join(' ')}`);
    if (!answerAgrees(spec, row.answer)) problems.push(`command ${name}: the program answers ${row.answer}`);
  }
  for (const name of Object.keys(table.shell))
    if (!native.shell.includes(name)) problems.push(`shell command ${name}: not allowed to the pages`);

  const nativeEvents = new Map(native.events.map((e) => [e.name, e]));
  for (const [name, spec] of Object.entries(table.events)) {
    const row = nativeEvents.get(name);
    if (!spec.native) {
      if (row) problems.push(`event ${name}: marked page-to-page, but the program sends or hears it`);
      continue;
    }
    if (!row) {
      problems.push(`event ${name}: the program neither sends nor hears it`);
      continue;
    }
    if (!('payload' in row)) continue;
    const ours = schemaShape(spec.payload);
    const theirs = sampleShape(row.payload);
    if (JSON.stringify(ours) !== JSON.stringify(theirs))
      problems.push(`event ${name}: payload ${JSON.stringify(ours)} ≠ ${JSON.stringify(theirs)}`);
  }
  for (const name of nativeEvents.keys())
    if (!(name in table.events)) problems.push(`event ${name}: the program sends or hears it, the pages have no entry`);
  return problems;
}

const ours = { commands, shell: shellCommands, events };

describe('the page table against the program table', () => {
  const native = nativeTable();

  it('agrees on every command, shell command and event', () => {
    expect(disagreements(ours, native)).toEqual([]);
  });

  // The check itself: a rename on either side, a changed argument or payload must show.
  const renamedCommand = (table: NativeTable): NativeTable => ({
    ...table,
    commands: table.commands.map((c) => (c.name === 'set_auth_state' ? { ...c, name: 'set_auth' } : c)),
  });
  const changedKind = (table: NativeTable): NativeTable => ({
    ...table,
    commands: table.commands.map((c) =>
      c.name === 'tray_record_mivo' ? { ...c, args: c.args.map((a) => (a.key === 'label' ? { ...a, kind: 'Text' } : a)) } : c,
    ),
  });
  const renamedKey = (table: NativeTable): NativeTable => ({
    ...table,
    commands: table.commands.map((c) =>
      c.name === 'tray_set_uploading' ? { ...c, args: [{ key: 'isUploading', kind: 'Bool' }] } : c,
    ),
  });
  const rawAnswer = (table: NativeTable): NativeTable => ({
    ...table,
    commands: table.commands.map((c) => (c.name === 'list_monitors' ? { ...c, answer: 'Raw' as const } : c)),
  });
  const renamedEvent = (table: NativeTable): NativeTable => ({
    ...table,
    events: table.events.map((e) => (e.name === 'mivor:deeplink' ? { ...e, name: 'mivor:deep-link' } : e)),
  });
  const payloadKey = (table: NativeTable): NativeTable => ({
    ...table,
    events: table.events.map((e) => (e.name === 'mivor:upload-progress' ? { ...e, payload: { uploaded: 0, total: 0, tempId: null } } : e)),
  });
  const shellRefused = (table: NativeTable): NativeTable => ({
    ...table,
    shell: table.shell.filter((name) => name !== 'plugin:window|set_size'),
  });
  it.each([
    ['a command renamed natively', renamedCommand, 'command set_auth_state: the program has no such command'],
    ['an optional argument made required', changedKind, 'command tray_record_mivo: arguments'],
    ['an argument key renamed', renamedKey, 'command tray_set_uploading: arguments'],
    ['an answer turned into bytes', rawAnswer, 'command list_monitors: the program answers Raw'],
    ['an event renamed natively', renamedEvent, 'event mivor:deeplink: the program neither sends nor hears it'],
    ['a payload key renamed', payloadKey, 'event mivor:upload-progress: payload'],
    ['a shell command no longer allowed', shellRefused, 'shell command plugin:window|set_size'],
  ])('%s fails the check', (_what, change, expected) => {
    const problems = disagreements(ours, change(native));
    expect(problems.some((p) => p.startsWith(expected)), problems.join('\n')).toBe(true);
  });

  it('a command renamed on the page side fails the check', () => {
    const { set_auth_state, ...rest } = commands;
    const renamed = { ...rest, set_signed_in: set_auth_state };
    expect(disagreements({ ...ours, commands: renamed }, native)).toContain('command set_signed_in: the program has no such command');
  });

  it('an event the program sends without a page entry fails the check', () => {
    const { 'tray:sign-out': _gone, ...rest } = events;
    expect(disagreements({ ...ours, events: rest as typeof events }, native)).toContain(
      'event tray:sign-out: the program sends or hears it, the pages have no entry',
    );
  });
});
