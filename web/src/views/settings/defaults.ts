// The recording defaults as form controls show them. The engine keeps any text for a source, a
// shape or a device; the form keeps what it does not offer untouched until the user changes it.
import type { MivoDefaults } from '../../ipc/settings';

export type Section = keyof MivoDefaults;
export type FieldOf<S extends Section> = keyof MivoDefaults[S];

export function withField<S extends Section, F extends FieldOf<S>>(
  defaults: MivoDefaults,
  section: S,
  field: F,
  value: MivoDefaults[S][F],
): MivoDefaults {
  return { ...defaults, [section]: { ...defaults[section], [field]: value } };
}

// A screen recording's source: "window" and "region" are those; every other text a full screen.
export type SourceChoice = 'full_screen' | 'window' | 'region';
export const sourceChoice = (source: string): SourceChoice =>
  source === 'window' || source === 'region' ? source : 'full_screen';

// The microphone at the start of an audio recording: null leaves it to the last choice.
export type MicStart = 'last' | 'on' | 'off';
export const micStartChoice = (value: boolean | null): MicStart => (value === null ? 'last' : value ? 'on' : 'off');
export const micStartValue = (choice: MicStart): boolean | null => (choice === 'last' ? null : choice === 'on');

// A device id field: empty means the default device (null).
export const idText = (id: string | null): string => id ?? '';
export const idValue = (text: string): string | null => (text.trim() === '' ? null : text.trim());

export const SHAPES: [string, string][] = [
  ['circle', 'Circle'],
  ['rounded', 'Rounded square'],
  ['square', 'Square'],
];

// The options of a choice, with a stored value the list does not know kept as its own entry.
export function optionsWith(options: [string, string][], stored: string | null, label: (value: string) => string) {
  if (stored === null || options.some(([value]) => value === stored)) return options;
  return [...options, [stored, label(stored)] as [string, string]];
}
