/**
 * The rows of the log view as document elements. Following a busy command, every batch of lines
 * replaces the rows in view, so a row is built straight from the line (text nodes and CSSOM
 * styles, no template), a row already in the document stays as it is, and when no row stays the
 * rows in the document take the new lines in place: rewriting the text of an element whose
 * classes stay the same needs no style of its own from the browser, only its layout.
 */
import { segments, timeText, type LogLineLike } from './log-lines.js';
import { hasGap } from './row-layout.js';
import { segmentCss, type SgrStyle } from './sgr.js';

type FormatClock = (ts: number) => string;

/** A line and its gap, as a row shows them. */
interface RowContent {
  line: LogLineLike;
  gap: boolean;
}

function rowClass(line: LogLineLike, gap: boolean): string {
  const kind = line.kind === 's' ? 's' : line.kind === 'e' ? 'e' : 'o';
  return gap ? `row ${kind} gap` : `row ${kind}`;
}

/** The line's text as nodes: plain segments as text, styled ones as spans styled through the CSSOM. */
function textNodes(line: LogLineLike): Node[] {
  return segments(line).map((segment) => {
    const css = Object.entries(segmentCss(segment.style));
    if (css.length === 0) return document.createTextNode(segment.text);
    const span = document.createElement('span');
    // Through the CSSOM: the page's policy blocks style attributes written as text.
    for (const [name, value] of css) span.style.setProperty(name, value);
    span.textContent = segment.text;
    return span;
  });
}

/** Equal for styles that are shown alike; empty for the default style (a plain text node). */
function styleKey(style: SgrStyle): string {
  const { fg = '', bg = '', bold, dim, italic, underline } = style;
  const flags = `${bold ? 'b' : ''}${dim ? 'd' : ''}${italic ? 'i' : ''}${underline ? 'u' : ''}`;
  return fg || bg || flags ? `${fg};${bg};${flags}` : '';
}

/** Sets an element's text, keeping its one text node when it has one. */
function setText(element: Node, text: string): void {
  const node = element.firstChild;
  if (node instanceof Text && node === element.lastChild && text !== '') {
    if (node.data !== text) node.data = text;
  } else {
    element.textContent = text;
  }
}

/**
 * `<div class="row {kind}[ gap]"><span class="t">{time}</span><span class="x">…</span>`:
 * the text's segments as text nodes, styled ones in spans. No white space between the parts, so a
 * selection copies cleanly.
 */
export function createRow(line: LogLineLike, gap: boolean, formatClock: FormatClock): HTMLDivElement {
  const row = document.createElement('div');
  row.className = rowClass(line, gap);
  const time = document.createElement('span');
  time.className = 't';
  time.textContent = timeText(line, formatClock);
  const text = document.createElement('span');
  text.className = 'x';
  text.append(...textNodes(line));
  row.append(time, text);
  return row;
}

/**
 * Makes a row that `createRow` built for `shown` show another line, as `createRow` would have
 * built it: its elements stay, and so do the text's nodes when the new text has the same run of
 * styles. What changes is found from the lines, not read back from the document.
 */
export function refillRow(
  row: HTMLElement,
  shown: RowContent,
  line: LogLineLike,
  gap: boolean,
  formatClock: FormatClock,
): void {
  const className = rowClass(line, gap);
  if (className !== rowClass(shown.line, shown.gap)) row.className = className;
  const time = row.firstElementChild!;
  const text = row.lastElementChild!;
  const clock = timeText(line, formatClock);
  if (clock !== timeText(shown.line, formatClock)) setText(time, clock);
  const parts = segments(line);
  const before = segments(shown.line);
  const sameShape =
    parts.length === before.length && parts.every((segment, k) => styleKey(segment.style) === styleKey(before[k]!.style));
  if (!sameShape) {
    text.replaceChildren(...textNodes(line));
    return;
  }
  const nodes = text.childNodes;
  parts.forEach((segment, k) => {
    if (segment.text === before[k]!.text) return;
    const node = nodes[k]!;
    if (node instanceof Text) node.data = segment.text;
    else setText(node, segment.text);
  });
}

interface ShownRow extends RowContent {
  element: HTMLElement;
}

/**
 * Keeps a container's children the rows of `lines[first..last)`: rows of lines it already shows
 * (same line, same gap) stay in place, the others are built, the rest removed. When none stays
 * (new lines past the whole view, a new filter, a jump), the rows there take the new lines.
 */
export class RowElements {
  private container: Element | null = null;
  private shown = new Map<number, ShownRow>();

  constructor(private readonly formatClock: FormatClock) {}

  show(container: Element, lines: readonly LogLineLike[], first: number, last: number): void {
    if (container !== this.container) {
      // A new container (the rows came back after "No output yet"): nothing in it is ours.
      this.container = container;
      this.shown = new Map();
    }
    const wanted: { line: LogLineLike; gap: boolean; kept: ShownRow | undefined }[] = [];
    let anyKept = false;
    for (let i = first; i < last; i++) {
      const line = lines[i]!;
      const gap = hasGap(lines, i);
      const shown = this.shown.get(line.seq);
      const kept = shown && shown.line === line && shown.gap === gap ? shown : undefined;
      if (kept) anyKept = true;
      wanted.push({ line, gap, kept });
    }
    const reusable = anyKept ? [] : [...this.shown.values()];
    const next = new Map<number, ShownRow>();
    wanted.forEach(({ line, gap, kept }, k) => {
      const old = reusable[k];
      if (old) refillRow(old.element, old, line, gap, this.formatClock);
      next.set(line.seq, kept ?? { line, gap, element: old?.element ?? createRow(line, gap, this.formatClock) });
    });
    const staying = new Set([...next.values()].map((row) => row.element));
    for (const row of this.shown.values()) if (!staying.has(row.element)) row.element.remove();
    // Both runs are in seq order: walk the children once, inserting what is missing.
    let cursor = container.firstChild;
    for (const { element } of next.values()) {
      if (element === cursor) cursor = cursor.nextSibling;
      else container.insertBefore(element, cursor);
    }
    this.shown = next;
  }
}
