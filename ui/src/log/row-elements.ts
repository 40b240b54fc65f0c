/**
 * The rows of the log view as document elements. Following a busy command, every batch of lines
 * replaces the rows in view, so a row is built straight from the line (text nodes and CSSOM
 * styles, no template) and a row already in the document stays as it is.
 */
import { segments, timeText, type LogLineLike } from './log-lines.js';
import { hasGap } from './row-layout.js';
import { segmentCss } from './sgr.js';

/**
 * `<div class="row {kind}[ gap]" data-seq><span class="t">{time}</span><span class="x">…</span>`:
 * the text's segments as text nodes, styled ones in spans. No white space between the parts, so a
 * selection copies cleanly.
 */
export function createRow(line: LogLineLike, gap: boolean, formatClock: (ts: number) => string): HTMLDivElement {
  const row = document.createElement('div');
  const kind = line.kind === 's' ? 's' : line.kind === 'e' ? 'e' : 'o';
  row.className = gap ? `row ${kind} gap` : `row ${kind}`;
  row.dataset['seq'] = String(line.seq);
  const time = document.createElement('span');
  time.className = 't';
  time.textContent = timeText(line, formatClock);
  const text = document.createElement('span');
  text.className = 'x';
  for (const segment of segments(line)) {
    const css = Object.entries(segmentCss(segment.style));
    if (css.length === 0) {
      text.append(segment.text);
      continue;
    }
    const span = document.createElement('span');
    // Through the CSSOM: the page's policy blocks style attributes written as text.
    for (const [name, value] of css) span.style.setProperty(name, value);
    span.textContent = segment.text;
    text.append(span);
  }
  row.append(time, text);
  return row;
}

interface ShownRow {
  line: LogLineLike;
  gap: boolean;
  element: HTMLElement;
}

/**
 * Keeps a container's children the rows of `lines[first..last)`: rows of lines it already shows
 * (same line, same gap) stay in place, the others are built, the rest removed.
 */
export class RowElements {
  private container: Element | null = null;
  private shown = new Map<number, ShownRow>();

  constructor(private readonly formatClock: (ts: number) => string) {}

  show(container: Element, lines: readonly LogLineLike[], first: number, last: number): void {
    if (container !== this.container) {
      // A new container (the rows came back after "No output yet"): nothing in it is ours.
      this.container = container;
      this.shown = new Map();
    }
    const next = new Map<number, ShownRow>();
    for (let i = first; i < last; i++) {
      const line = lines[i]!;
      const gap = hasGap(lines, i);
      const kept = this.shown.get(line.seq);
      const row =
        kept && kept.line === line && kept.gap === gap ? kept : { line, gap, element: createRow(line, gap, this.formatClock) };
      next.set(line.seq, row);
    }
    for (const [seq, row] of this.shown) if (next.get(seq) !== row) row.element.remove();
    // Both runs are in seq order: walk the children once, inserting what is missing.
    let cursor = container.firstChild;
    for (const { element } of next.values()) {
      if (element === cursor) cursor = cursor.nextSibling;
      else container.insertBefore(element, cursor);
    }
    this.shown = next;
  }
}
