import { describe, expect, it } from 'vitest';
import { RowElements, createRow, refillRow } from './row-elements.js';

const E = '\x1b';
const clock = (ts: number) => `t${ts}`;
const line = (seq: number, text = `line ${seq}`, kind = 'o') => ({ seq, ts: seq * 10, kind, text });
/** The same node objects, in the same order (toEqual would compare nodes by their content). */
const sameNodes = (a: readonly Node[], b: readonly Node[]) => a.length === b.length && a.every((node, i) => node === b[i]);

describe('createRow', () => {
  it('builds the time and the coloured text, with markup kept as text', () => {
    const row = createRow(line(7, `${E}[1;31mfail${E}[0m <b>ok</b>`, 'e'), true, clock);
    expect(row.className).toBe('row e gap');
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

describe('refillRow', () => {
  const plain = line(1, 'plain text');
  const red = line(2, `${E}[31mred${E}[0m and plain`, 'e');
  const green = line(3, `${E}[32mgreen${E}[0m and more`);
  const bold = line(4, `${E}[1mbold${E}[0m text`, 's');
  const empty = line(5, '');
  const cases: [string, ReturnType<typeof line>, ReturnType<typeof line>, boolean][] = [
    ['plain to plain', plain, line(9, 'other text'), true],
    ['plain to coloured', plain, red, false],
    ['coloured to plain', red, plain, false],
    ['coloured to the same colour', red, line(9, `${E}[31mstill red${E}[0m!`), true],
    ['the same coloured word, other text', red, line(9, `${E}[31mred${E}[0m then more`), true],
    ['coloured to another colour', red, green, false],
    ['to a notice in bold', green, bold, false],
    ['to an empty line and back', empty, plain, false],
    ['to an empty line', plain, empty, false],
  ];
  it.each(cases)('%s: the row reads as one built for the new line', (_, from, to, keepsNodes) => {
    for (const gap of [false, true]) {
      const row = createRow(from, !gap, clock);
      const nodes = [...row.querySelector('.x')!.childNodes];
      refillRow(row, { line: from, gap: !gap }, to, gap, clock);
      expect(row.outerHTML).toBe(createRow(to, gap, clock).outerHTML);
      if (keepsNodes) expect(sameNodes([...row.querySelector('.x')!.childNodes], nodes)).toBe(true);
    }
  });
});

describe('RowElements', () => {
  const texts = (container: Element) => [...container.children].map((row) => row.querySelector('.x')!.textContent);
  // The lines here read "line {seq}".
  const seqs = (container: Element) => texts(container).map((text) => Number(text!.slice('line '.length)));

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
    // A jump shares nothing: the rows there take the new lines.
    const before = [...container.children];
    rows.show(container, lines, 8, 10);
    expect(seqs(container)).toEqual([9, 10]);
    expect(sameNodes([...container.children], before.slice(0, 2))).toBe(true);
    rows.show(container, lines, 0, 3);
    expect(seqs(container)).toEqual([1, 2, 3]);
    expect(sameNodes([...container.children].slice(0, 2), before.slice(0, 2))).toBe(true);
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
    expect(texts(container)).toEqual(['Started', 'line 2', 'line 3']);

    const other = document.createElement('div');
    rows.show(other, changed, 1, 3);
    expect(seqs(other)).toEqual([2, 3]);
    expect(other.children[1]).not.toBe(third);
  });
});
