import { describe, expect, it, vi } from 'vitest';
import { LOG_PAGE, copyText, matchingLines, pageOf, segments, timeText } from './log-lines';

const E = '\x1b';
let seq = 0;
const line = (text: string, kind = 'o') => ({ seq: ++seq, ts: 1_700_000_000_000 + seq * 1000, kind, text });
const clock = (ts: number) => `t${ts % 100_000}`;

describe('matchingLines', () => {
  const lines = [line(`${E}[31mERROR${E}[0m disk full`), line('warn: slow'), line('all fine'), line('a  warn b')];

  it('matches the text without colour codes, ignoring case, as one piece', () => {
    expect(matchingLines(lines, 'error')).toEqual([lines[0]]);
    expect(matchingLines(lines, 'WARN')).toEqual([lines[1], lines[3]]);
    expect(matchingLines(lines, 'error disk')).toEqual([lines[0]]);
    expect(matchingLines(lines, 'error  disk')).toEqual([]);
    expect(matchingLines(lines, 'r d')).toEqual([lines[0]]);
    expect(matchingLines(lines, '31m')).toEqual([]);
  });

  it('gives every line back for an empty filter', () => {
    expect(matchingLines(lines, '')).toBe(lines);
  });
});

describe('pageOf', () => {
  const all = Array.from({ length: 4000 }, (_, i) => i);

  it('pages 4000 lines: 1500 under 2500 hidden, then 3000 under 1000, then all', () => {
    expect(LOG_PAGE).toBe(1500);
    let page = pageOf(all, LOG_PAGE);
    expect([page.visible.length, page.hidden, page.visible[0]]).toEqual([1500, 2500, 2500]);
    page = pageOf(all, 2 * LOG_PAGE);
    expect([page.visible.length, page.hidden]).toEqual([3000, 1000]);
    page = pageOf(all, 3 * LOG_PAGE);
    expect([page.visible.length, page.hidden]).toEqual([4000, 0]);
  });
});

describe('copyText', () => {
  it('writes time, two spaces and the plain text of each matching line', () => {
    const a = line(`${E}[33mwarn${E}[0m: cache`);
    const b = line('ok');
    const c = line('warn again');
    const matching = matchingLines([a, b, c], 'warn');
    expect(copyText(matching, clock)).toBe(`${clock(a.ts)}  warn: cache\n${clock(c.ts)}  warn again`);
  });
});

describe('per-line cache', () => {
  it('formats the time and parses the segments once per line', () => {
    const format = vi.fn(clock);
    const l = line(`${E}[1mbold`);
    expect(timeText(l, format)).toBe(timeText(l, format));
    expect(format).toHaveBeenCalledTimes(1);
    expect(segments(l)).toBe(segments(l));
    expect(segments(l)).toEqual([{ text: 'bold', style: { bold: true } }]);
  });
});
