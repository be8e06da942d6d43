// Shortcuts as the engine names them: modifier names and key codes, recording one from the
// page's key events, and the text a binding shows.

// The modifiers a recorded shortcut carries, in the order they are written.
export const MODIFIERS = ['Ctrl', 'Alt', 'Shift', 'Super'] as const;
export type Modifier = (typeof MODIFIERS)[number];

// The engine accepts synonyms; each stands for one of the four.
const MODIFIER_NAMES: Record<string, Modifier> = {
  Alt: 'Alt',
  Option: 'Alt',
  Ctrl: 'Ctrl',
  Control: 'Ctrl',
  Shift: 'Shift',
  Super: 'Super',
  Cmd: 'Super',
  Command: 'Super',
  Meta: 'Super',
  Win: 'Super',
};

// The key that is itself a modifier, by its code.
const MODIFIER_KEYS: Record<string, Modifier> = {
  ControlLeft: 'Ctrl',
  ControlRight: 'Ctrl',
  AltLeft: 'Alt',
  AltRight: 'Alt',
  ShiftLeft: 'Shift',
  ShiftRight: 'Shift',
  MetaLeft: 'Super',
  MetaRight: 'Super',
  OSLeft: 'Super',
  OSRight: 'Super',
};

const PUNCTUATION: Record<string, string> = {
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
  Backquote: '`',
};

const NAMED = [
  'Space', 'Enter', 'Tab', 'Escape', 'Backspace', 'Delete', 'Insert', 'Home', 'End', 'PageUp', 'PageDown',
  'PrintScreen', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
];

// The key codes a shortcut may use: letters, main-row digits, F1–F24, navigation and punctuation.
export function isKeyCode(code: string): boolean {
  return (
    /^Key[A-Z]$/.test(code) ||
    /^Digit[0-9]$/.test(code) ||
    /^F([1-9]|1[0-9]|2[0-4])$/.test(code) ||
    NAMED.includes(code) ||
    code in PUNCTUATION
  );
}

const ARROWS: Record<string, string> = { ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→' };

// "KeyK" → "K", "Digit1" → "1", "Slash" → "/", "ArrowUp" → "↑"; other names as they are.
export function keyLabel(code: string): string {
  if (/^Key[A-Z]$/.test(code) || /^Digit[0-9]$/.test(code)) return code.slice(-1);
  return PUNCTUATION[code] ?? ARROWS[code] ?? code;
}

// "Ctrl + Alt + R" as stored (synonyms shown as written); "" for a binding without a key.
export function chordLabel(mods: readonly string[], code: string): string {
  if (!code) return '';
  return [...mods, keyLabel(code)].join(' + ');
}

// The fields of a key event the recorder reads.
export interface KeyInput {
  type: 'keydown' | 'keyup';
  code: string;
  repeat?: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

// A shortcut being recorded: the modifier keys held down so far and what the last key taught.
export interface Recorder {
  held: Modifier[];
  hint: string | null;
}

export const startRecorder = (): Recorder => ({ held: [], hint: null });

export type RecorderStep =
  | { kind: 'waiting'; recorder: Recorder }
  | { kind: 'done'; mods: Modifier[]; code: string }
  | { kind: 'cancel' }
  | { kind: 'clear' };

export const NEEDS_MODIFIER = 'Only F1 to F24 and Print Screen work without a modifier key (Ctrl, Alt, Shift or Super).';

// Keys that type nothing and move nothing: the only ones a shortcut may take alone, since a global
// shortcut takes its key from every other program (the engine's rule too).
export const worksBare = (code: string): boolean => code === 'PrintScreen' || /^F([1-9]|1[0-9]|2[0-4])$/.test(code);

const ordered = (set: Set<Modifier>): Modifier[] => MODIFIERS.filter((m) => set.has(m));

// The modifiers of a key event: its flags, and the modifier keys seen going down (some
// desktops report Super only as a held key, not as a flag).
function modifiersOf(input: KeyInput, held: readonly Modifier[]): Modifier[] {
  const set = new Set<Modifier>(held);
  if (input.ctrlKey) set.add('Ctrl');
  if (input.altKey) set.add('Alt');
  if (input.shiftKey) set.add('Shift');
  if (input.metaKey) set.add('Super');
  return ordered(set);
}

// One key event while recording. Escape alone cancels, Backspace or Delete alone clears the
// binding; a key with at least one modifier ends the recording, and so does a function key or
// Print Screen alone. Any other bare key would be taken from every other program, so it is refused
// here as the engine refuses it.
export function recordKey(recorder: Recorder, input: KeyInput): RecorderStep {
  const modifier = MODIFIER_KEYS[input.code];
  if (modifier) {
    const held = new Set(recorder.held);
    if (input.type === 'keydown') held.add(modifier);
    else held.delete(modifier);
    return { kind: 'waiting', recorder: { held: ordered(held), hint: null } };
  }
  if (input.type !== 'keydown' || input.repeat) return { kind: 'waiting', recorder };
  const mods = modifiersOf(input, recorder.held);
  if (mods.length === 0 && input.code === 'Escape') return { kind: 'cancel' };
  if (mods.length === 0 && (input.code === 'Backspace' || input.code === 'Delete')) return { kind: 'clear' };
  if (!isKeyCode(input.code))
    return { kind: 'waiting', recorder: { ...recorder, hint: `${input.code || 'That key'} cannot be part of a shortcut.` } };
  if (mods.length === 0 && !worksBare(input.code)) return { kind: 'waiting', recorder: { ...recorder, hint: NEEDS_MODIFIER } };
  return { kind: 'done', mods, code: input.code };
}

// What the recorder shows: the modifiers held so far, or the prompt.
export function recorderLabel(recorder: Recorder): string {
  return recorder.held.length ? `${recorder.held.join(' + ')} + …` : 'Press a shortcut…';
}

// The modifier set a list of names stands for, or null when a name is not a modifier.
export function modifierSet(mods: readonly string[]): Set<Modifier> | null {
  const set = new Set<Modifier>();
  for (const name of mods) {
    const m = MODIFIER_NAMES[name];
    if (!m) return null;
    set.add(m);
  }
  return set;
}

// Whether two bindings press the same keys (synonyms and order do not matter).
export function sameChord(a: { mods: readonly string[]; code: string }, b: { mods: readonly string[]; code: string }): boolean {
  if (!a.code || a.code !== b.code) return false;
  const x = modifierSet(a.mods);
  const y = modifierSet(b.mods);
  return x !== null && y !== null && x.size === y.size && [...x].every((m) => y.has(m));
}
