import { describe, expect, it } from 'vitest';
import { GAP_PX, RowHeights, estimateHeight, indexOfSeq, rowAt, rowTops, rowsBetween } from './row-layout.js';

const line = (seq: number, text = `line ${seq}`, kind = 'o') => ({ seq, ts: 0, kind, text });

describe('row layout', () => {
  it('estimates one line unwrapped, and as many lines as the plain text fills when wrapped', () => {
    const metrics = { lineHeight: 18, charsPerLine: 10 };
    expect(estimateHeight(line(1, 'x'.repeat(25)), { ...metrics, charsPerLine: Infinity })).toBe(18);
    expect(estimateHeight(line(1, ''), metrics)).toBe(18);
    expect(estimateHeight(line(1, 'x'.repeat(10)), metrics)).toBe(18);
    expect(estimateHeight(line(1, 'x'.repeat(25)), metrics)).toBe(54);
    // Colour codes take no room.
    expect(estimateHeight(line(1, '\x1b[1;31m' + 'x'.repeat(10) + '\x1b[0m'), metrics)).toBe(18);
  });

  it('sums heights into tops, with the gap above the first output after a notice of the core', () => {
    const lines = [line(1, '$ run', 's'), line(2, 'Started', 's'), line(3), line(4), line(5, 'Exited', 's'), line(6)];
    const tops = rowTops(lines, [20, 20, 20, 40, 20, 20]);
    // A row's top is the top of its margin: the gap is part of the row that has it.
    const g = GAP_PX;
    expect([...tops]).toEqual([0, 20, 40, 60 + g, 100 + g, 120 + g, 140 + 2 * g]);
    expect([...rowTops([], [])]).toEqual([0]);
  });

  it('finds the row at a height and the rows that meet a band', () => {
    const tops = rowTops([line(1), line(2), line(3), line(4)], [10, 10, 10, 10]); // 0 10 20 30 | 40
    expect([0, 9.9, 10, 35, 40, 500].map((y) => rowAt(tops, y))).toEqual([0, 0, 1, 3, 3, 3]);
    expect(rowsBetween(tops, 12, 25)).toEqual({ first: 1, last: 3 });
    expect(rowsBetween(tops, -50, 5)).toEqual({ first: 0, last: 1 });
    expect(rowsBetween(tops, 30, 9999)).toEqual({ first: 3, last: 4 });
    // Past the end it still names the last row, so the view is never left without one.
    expect(rowsBetween(tops, 100, 200)).toEqual({ first: 3, last: 4 });
    expect(rowsBetween(rowTops([], []), 0, 100)).toEqual({ first: 0, last: 0 });
  });

  it('finds a line by seq, or the first line after a seq that is gone', () => {
    const lines = [line(3), line(5), line(9)];
    expect([1, 3, 4, 5, 9, 10].map((seq) => indexOfSeq(lines, seq))).toEqual([0, 0, 1, 1, 2, 3]);
  });

  it('keeps measured heights for one layout only', () => {
    const heights = new RowHeights();
    const a = line(1);
    expect(heights.useLayout('wrap:400')).toBe(true);
    expect(heights.set(a, 36, 18)).toBe(true);
    expect(heights.set(a, 36, 36)).toBe(false);
    expect(heights.useLayout('wrap:400')).toBe(false);
    expect(heights.get(a)).toBe(36);
    expect(heights.useLayout('wrap:300')).toBe(true);
    expect(heights.get(a)).toBeUndefined();
  });

  it('carries the heights of one page of lines over to the next, and forgets them with the layout', () => {
    const heights = new RowHeights();
    heights.useLayout('wrap:400');
    let estimated: number[] = [];
    const estimate = (l: { seq: number }) => (estimated.push(l.seq), 18);
    const lines = [1, 2, 3, 4, 5].map((seq) => line(seq));
    expect([...heights.heightsOf(lines, estimate)]).toEqual([18, 18, 18, 18, 18]);
    heights.set(lines[2]!, 36, 18);
    // The oldest two trimmed, two new: only those are estimated, the measured one is carried over.
    estimated = [];
    const next = [...lines.slice(2), line(6), line(7)];
    expect([...heights.heightsOf(next, estimate)]).toEqual([36, 18, 18, 18, 18]);
    expect(estimated).toEqual([6, 7]);
    // Another line object under a seq shown before is not the line measured.
    estimated = [];
    expect([...heights.heightsOf([line(3), ...next.slice(1)], estimate)]).toEqual([18, 18, 18, 18, 18]);
    expect(estimated).toEqual([3]);
    // A filtered page (lines apart) and new estimates: measured heights stay, the rest is estimated.
    heights.forgetEstimates();
    expect([...heights.heightsOf([next[0]!, next[3]!], () => 20)]).toEqual([36, 20]);
    heights.useLayout('wrap:300');
    expect([...heights.heightsOf([next[0]!], () => 20)]).toEqual([20]);
  });
});
