import { describe, expect, it } from 'vitest';
import { NEW_COLOR_ORDER, chooseNewColor, nameToSave } from './editor-rules';

// The default palette, by index.
const PALETTE = [
  '#f87171', '#fb923c', '#fbbf24', '#a3e635', '#4ade80', '#34d399',
  '#2dd4bf', '#22d3ee', '#38bdf8', '#818cf8', '#c084fc', '#f472b6',
];
const withColors = (...colors: string[]) => colors.map((color) => ({ color }));

describe('chooseNewColor', () => {
  it('takes teal for the first command and sky when teal is used', () => {
    expect(chooseNewColor(PALETTE, [])).toBe('#2dd4bf');
    expect(chooseNewColor(PALETTE, withColors('#2dd4bf'))).toBe('#38bdf8');
  });

  it('takes the first free colour of the order, ignoring colours outside the palette', () => {
    expect(chooseNewColor(PALETTE, withColors('#2dd4bf', '#38bdf8', '#818cf8', '#123456', ''))).toBe('#c084fc');
  });

  it('compares the stored text exactly', () => {
    expect(chooseNewColor(PALETTE, withColors('#2DD4BF'))).toBe('#2dd4bf');
  });

  it('cycles through the order by the number of commands when all twelve are taken', () => {
    const all = withColors(...PALETTE);
    expect(chooseNewColor(PALETTE, all)).toBe(PALETTE[NEW_COLOR_ORDER[0]!]);
    expect(chooseNewColor(PALETTE, [...all, ...withColors('#000', '#111', '#222')])).toBe(PALETTE[10]);
  });
});

describe('nameToSave', () => {
  it.each([
    ['empty name takes the suggestion', '', 'npm run dev', 'npm run dev', 'npm run dev'],
    ['a name of spaces takes the suggestion', '   ', 'Tunnel :8080 → localhost:80', 'ssh …', 'Tunnel :8080 → localhost:80'],
    ['a typed name is trimmed', '  API  ', 'dotnet watch run', 'dotnet watch run', 'API'],
    ['no suggestion falls back to the command', '', '', '  echo hi  ', 'echo hi'],
    ['the command fallback is cut to 40 characters', '', '', 'x'.repeat(50), 'x'.repeat(40)],
    ['the cut counts characters, not code units', '', '', '😀'.repeat(41), '😀'.repeat(40)],
  ])('%s', (_name, name, suggestion, command, expected) => {
    expect(nameToSave(name, suggestion, command)).toBe(expected);
  });
});
