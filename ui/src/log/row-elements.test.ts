import { describe, expect, it } from 'vitest';
import { RowElements, createRow } from './row-elements.js';

const E = '\x1b';
const clock = (ts: number) => `t${ts}`;
const line = (seq: number, text = `line ${seq}`, kind = 'o') => ({ seq, ts: seq * 10, kind, text });

describe('createRow', () => {
  it('builds the time and the coloured text, with markup kept as text', () => {
    const row = createRow(line(7, `${E}[1;31mfail${E}[0m <b>ok</b>`, 'e'), true, clock);
    expect(row.className).toBe('row e gap');
    expect(row.dataset['seq']).toBe('7');
    expect(row.querySelector('.t')!.textContent).toBe('t70');
    const text = row.querySelector('.x')!;
    expect(text.textContent).toBe('fail <b>ok</b>');
    expect(text.querySelector('b')).toBeNull();
    const styled = [...text.querySelectorAll('span')];
    expect(styled.map((s) => [s.textContent, s.style.getPropertyValue('font-weight')])).toEqual([['fail', '600']]);
    // No white space between the parts: a selection copies the line as it was.
    expect(row.childNodes.length).toBe(2);
    expect(createRow(line(1, 'x', 'unknown'), false, clock).className).toBe('row o');
  });
});

describe('RowElements', () => {
  const seqs = (container: Element) => [...container.children].map((row) => Number((row as HTMLElement).dataset['seq']));

  it('slides a window of rows, keeping the rows that stay and their order', () => {
    const container = document.createElement('div');
    const rows = new RowElements(clock);
    const lines = Array.from({ length: 10 }, (_, i) => line(i + 1));
    rows.show(container, lines, 2, 6);
    expect(seqs(container)).toEqual([3, 4, 5, 6]);
    const kept = container.children[2];
    // Down by two, then up past the start: shared rows are the same elements.
    rows.show(container, lines, 4, 8);
    expect(seqs(container)).toEqual([5, 6, 7, 8]);
    expect(container.children[0]).toBe(kept);
    rows.show(container, lines, 0, 6);
    expect(seqs(container)).toEqual([1, 2, 3, 4, 5, 6]);
    expect(container.children[4]).toBe(kept);
    // A jump shares nothing.
    rows.show(container, lines, 8, 10);
    expect(seqs(container)).toEqual([9, 10]);
  });

  it('builds a row again when its line or its gap changed, and starts over in a new container', () => {
    const container = document.createElement('div');
    const rows = new RowElements(clock);
    const lines = [line(1), line(2), line(3)];
    rows.show(container, lines, 0, 3);
    const [first, second, third] = [...container.children];
    // The line before the second one becomes a notice: the second gets the gap above it.
    const changed = [line(1, 'Started', 's'), lines[1]!, lines[2]!];
    rows.show(container, changed, 0, 3);
    expect(container.children[0]).not.toBe(first);
    expect(container.children[1]).not.toBe(second);
    expect(container.children[1]!.className).toBe('row o gap');
    expect(container.children[2]).toBe(third);
    expect(seqs(container)).toEqual([1, 2, 3]);

    const other = document.createElement('div');
    rows.show(other, changed, 1, 3);
    expect(seqs(other)).toEqual([2, 3]);
    expect(other.children[1]).not.toBe(third);
  });
});
