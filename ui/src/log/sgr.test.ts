import { describe, expect, it } from 'vitest';
import { ansi256, parseSgr, segmentCss, stripSgr } from './sgr';

const E = '\x1b';

describe('parseSgr', () => {
  it('keeps a line without escapes as one plain segment', () => {
    expect(parseSgr('plain <b>text</b>')).toEqual([{ text: 'plain <b>text</b>', style: {} }]);
  });

  it('shows bold red "fail" in palette colour 0, then " ok" plain after a reset', () => {
    expect(parseSgr(`${E}[1;31mfail${E}[0m ok`)).toEqual([
      { text: 'fail', style: { bold: true, fg: 'var(--ct-0)' } },
      { text: ' ok', style: {} },
    ]);
  });

  it.each([
    ['normal foreground', '32', { fg: 'var(--ct-4)' }],
    ['bright foreground', '92', { fg: 'var(--ct-3)' }],
    ['black is the faint 600 text colour', '30', { fg: 'rgb(var(--ink-600))' }],
    ['bright white is the 50 neutral', '97', { fg: 'rgb(var(--zinc-50))' }],
    ['normal background', '44', { bg: 'var(--ct-9)' }],
    ['bright background', '105', { bg: 'var(--ct-11)' }],
    ['256-colour foreground', '38;5;196', { fg: 'rgb(255 0 0)' }],
    ['256-colour with missing n is colour 0', '38;5', { fg: 'rgb(var(--ink-600))' }],
    ['true-colour background', '48;2;10;20;30', { bg: 'rgb(10 20 30)' }],
    ['true colour with missing channels', '38;2;10', { fg: 'rgb(10 0 0)' }],
    ['dim, italic, underline', '2;3;4', { dim: true, italic: true, underline: true }],
    ['22 ends bold and dim', '1;2;3;22', { italic: true }],
    ['23 and 24 end italic and underline', '3;4;23;24', {}],
    ['39 and 49 reset the colours', '31;41;39;49', {}],
    ['38 with another mode resets only the foreground', '31;41;38;7;1', { bg: 'var(--ct-0)', bold: true }],
    ['an empty parameter counts as 0', '1;;31', { fg: 'var(--ct-0)' }],
    ['unknown parameters are ignored', '1;58;73', { bold: true }],
    ['the extra parameters of 38;5 are not read as codes', '38;5;1', { fg: 'var(--ct-0)' }],
  ])('%s', (_name, params, style) => {
    expect(parseSgr(`${E}[${params}mx`)).toEqual([{ text: 'x', style }]);
  });

  it('treats a sequence without parameters as a reset', () => {
    expect(parseSgr(`${E}[31ma${E}[mb`)).toEqual([
      { text: 'a', style: { fg: 'var(--ct-0)' } },
      { text: 'b', style: {} },
    ]);
  });

  it('starts each line with an empty style and makes no empty segments', () => {
    expect(parseSgr(`${E}[31m${E}[1m`)).toEqual([]);
    expect(parseSgr(`${E}[31m`)).toEqual([]);
    expect(parseSgr(`a${E}[0m`)).toEqual([{ text: 'a', style: {} }]);
  });

  it('leaves other escape sequences in the text', () => {
    const line = `${E}[2K${E}[31mred${E}]0;title\x07`;
    expect(parseSgr(line)).toEqual([
      { text: `${E}[2K`, style: {} },
      { text: `red${E}]0;title\x07`, style: { fg: 'var(--ct-0)' } },
    ]);
    expect(stripSgr(line)).toBe(`${E}[2Kred${E}]0;title\x07`);
  });

  it('does not share style objects between segments', () => {
    const [a, b] = parseSgr(`${E}[1mA${E}[31mB`);
    expect(a!.style).toEqual({ bold: true });
    expect(b!.style).toEqual({ bold: true, fg: 'var(--ct-0)' });
  });
});

describe('ansi256', () => {
  it.each([
    [0, 'rgb(var(--ink-600))'],
    [1, 'var(--ct-0)'],
    [7, 'rgb(var(--zinc-200))'],
    [8, 'rgb(var(--ink-500))'],
    [10, 'var(--ct-3)'],
    [15, 'rgb(var(--zinc-50))'],
    [16, 'rgb(0 0 0)'],
    [17, 'rgb(0 0 95)'],
    [196, 'rgb(255 0 0)'],
    [231, 'rgb(255 255 255)'],
    [110, 'rgb(135 175 215)'],
    [232, 'rgb(8 8 8)'],
    [240, 'rgb(88 88 88)'],
    [255, 'rgb(238 238 238)'],
  ])('colour %i is %s', (n, color) => {
    expect(ansi256(n)).toBe(color);
  });

  it('has no colour outside the table, which leaves the default', () => {
    expect(ansi256(256)).toBeUndefined();
    expect(parseSgr(`${E}[31;38;5;300mx`)).toEqual([{ text: 'x', style: {} }]);
  });
});

describe('segmentCss', () => {
  it('maps each style field to a declaration', () => {
    expect(
      segmentCss({ fg: 'rgb(1 2 3)', bg: 'var(--ct-0)', bold: true, dim: true, italic: true, underline: true }),
    ).toEqual({
      color: 'color-mix(in srgb, rgb(1 2 3) 60%, rgb(var(--ink-500)))',
      'background-color': 'var(--ct-0)',
      'font-weight': '600',
      'font-style': 'italic',
      'text-decoration': 'underline',
    });
    expect(segmentCss({})).toEqual({});
  });
});
