/**
 * The rows of the log view as document elements. Following a busy command, every batch of lines
 * replaces the rows in view, so a row is built straight from the line (text nodes and CSSOM
 * styles, no template), a row already in the document stays as it is, and when no row stays the
 * rows in the document take the new lines in place: rewriting the text of an element whose
 * classes stay the same needs no style of its own from the browser, only its layout.
 */
import { segments, timeText, type LogLineLike } from './log-lines.js';
import { hasGap } from './row-layout.js';
import { segmentCss } from './sgr.js';

type FormatClock = (ts: number) => string;

/** The styles of the spans inside a row's text, to see whether a span can take another segment. */
const spanStyles = new WeakMap<Node, string>();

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
    spanStyles.set(span, styleKey(css));
    return span;
  });
}

const styleKey = (css: [string, string][]) => css.map(([name, value]) => `${name}:${value}`).join(';');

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
 * `<div class="row {kind}[ gap]" data-seq><span class="t">{time}</span><span class="x">…</span>`:
 * the text's segments as text nodes, styled ones in spans. No white space between the parts, so a
 * selection copies cleanly.
 */
export function createRow(line: LogLineLike, gap: boolean, formatClock: FormatClock): HTMLDivElement {
  const row = document.createElement('div');
  row.className = rowClass(line, gap);
  row.dataset['seq'] = String(line.seq);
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
 * Makes a row built by `createRow` show another line, as `createRow` would have built it: its
 * elements stay, and so do the text's nodes when the new text has the same run of styles.
 */
export function refillRow(row: HTMLElement, line: LogLineLike, gap: boolean, formatClock: FormatClock): void {
  const className = rowClass(line, gap);
  if (row.className !== className) row.className = className;
  row.dataset['seq'] = String(line.seq);
  const [time, text] = row.children as unknown as [HTMLElement, HTMLElement];
  setText(time, timeText(line, formatClock));
  const parts = segments(line);
  const nodes = text.childNodes;
  const sameShape =
    nodes.length === parts.length &&
    parts.every((segment, k) => {
      const css = Object.entries(segmentCss(segment.style));
      const node = nodes[k]!;
      return css.length === 0 ? node instanceof Text : spanStyles.get(node) === styleKey(css);
    });
  if (!sameShape) {
    text.replaceChildren(...textNodes(line));
    return;
  }
  parts.forEach((segment, k) => {
    const node = nodes[k]!;
    if (node instanceof Text) node.data = segment.text;
    else setText(node, segment.text);
  });
}

interface ShownRow {
  line: LogLineLike;
  gap: boolean;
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
    const reusable = anyKept ? [] : [...this.shown.values()].map((row) => row.element);
    const next = new Map<number, ShownRow>();
    wanted.forEach(({ line, gap, kept }, k) => {
      const element = reusable[k];
      if (element) refillRow(element, line, gap, this.formatClock);
      next.set(line.seq, kept ?? { line, gap, element: element ?? createRow(line, gap, this.formatClock) });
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
