import { useState } from 'preact/hooks';
import { chooseTheme, savedTheme, type ThemeChoice } from '../theme';

const choices: [ThemeChoice, string][] = [
  ['auto', 'System'],
  ['light', 'Light'],
  ['dark', 'Dark'],
];

export function ThemePicker() {
  const [choice, setChoice] = useState<ThemeChoice>(savedTheme);
  return (
    <label class="theme-picker">
      <span>Theme</span>
      <select
        value={choice}
        onChange={(e) => {
          const next = (e.target as HTMLSelectElement).value as ThemeChoice;
          setChoice(next);
          chooseTheme(next);
        }}
      >
        {choices.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
    </label>
  );
}
