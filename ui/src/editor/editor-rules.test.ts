import { describe, expect, it } from 'vitest';
import { NEW_COLOR_ORDER, chooseNewColor, nameToSave, readReadyWhen, startOrderField, writeReadyWhen } from './editor-rules';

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

describe('ready when', () => {
  it.each<[string | undefined, ReturnType<typeof readReadyWhen>]>([
    [undefined, { kind: 'none', value: '' }],
    ['', { kind: 'none', value: '' }],
    ['port:5432', { kind: 'port', value: '5432' }],
    ['port:', { kind: 'port', value: '' }],
    ['line:listening on :\\d+', { kind: 'line', value: 'listening on :\\d+' }],
    ['line:port:80', { kind: 'line', value: 'port:80' }],
    ['after:3s', { kind: null, value: 'after:3s' }],
  ])('reads %j', (stored, shown) => {
    expect(readReadyWhen(stored)).toEqual(shown);
    // What is read writes back the same (none is the key left out).
    if (shown.kind !== null) expect(writeReadyWhen(shown.kind, shown.value)).toBe(stored || undefined);
  });
});

describe('startOrderField', () => {
  it.each([
    ['Start order has a cycle: a → b → a', 'startAfter'],
    ['Unknown command in start order: 5d1f', 'startAfter'],
    ['Ready when: the port must be a number from 1 to 65535', 'readyWhen'],
    ['Ready when: the output line pattern is empty', 'readyWhen'],
    ['Ready when: the output line pattern is not a valid regular expression (mismatched paren)', 'readyWhen'],
    ['Ready when must be "port:{number}" or "line:{pattern}"', 'readyWhen'],
    ['The name must not be empty', null],
  ])('%s', (message, field) => {
    expect(startOrderField(message)).toBe(field);
  });
});
