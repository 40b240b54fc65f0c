import { LitElement, html, nothing, type PropertyValues } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import type { LogLine, ReadonlySignal } from '../store/index.js';
import { formatClock } from '../text/status-text.js';
import { copyText as writeClipboard } from '../bridge/shell.js';
import { emit } from '../base/emit.js';
import { styleProps } from '../base/style-props.js';
import { LOG_PAGE, copyText, matchingLines, pageOf } from './log-lines.js';
import { RowElements } from './row-elements.js';
import {
  RowHeights,
  estimateHeight,
  indexOfSeq,
  rowAt,
  rowTops,
  rowsBetween,
  type RowMetrics,
} from './row-layout.js';
import '../theme/app-icon.js';
import { logViewStyles } from './app-log-view.styles.js';

/** Below this distance from the end of the content the view counts as "at the end". */
const FOLLOW_SLACK = 24;
/**
 * While the user reads, rows are rendered this far above and below what can be seen, so a scroll
 * rarely needs a render. While following, only the rows the view can show while it still follows
 * are: each batch of new lines replaces them all, and a scroll up renders what it uncovers before
 * it is painted.
 */
const OVERSCAN_PX = 160;
/** Assumed until the view has been measured. */
const DEFAULT_VIEW_HEIGHT = 600;
const DEFAULT_VIEW_WIDTH = 420;
/** One line of the monospace text (11.5 px at a line height of 1.55) and its character width. */
const LINE_PX = 11.5 * 1.55;
const CHAR_PX = 11.5 * 0.6;
/** Row padding, the time column and the space beside it, in a row's width. */
const ROW_CHROME_PX = 20 + 56 + 10;

const wrapGlyph = html`<svg width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="currentColor"
  stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
  <path d="M3 5h18" />
  <path d="M3 12h15a3 3 0 0 1 0 6h-5" />
  <path d="M15 15.5 12.5 18l2.5 2.5" />
  <path d="M3 19h5" />
</svg>`;

/** Until the owner gives the buffer. */
const NO_LINES: ReadonlySignal<readonly LogLine[]> = { get: () => [] };

/** The line at the top of the view, and how far below its top the view begins. */
interface Anchor {
  seq: number;
  offset: number;
}

/**
 * One command's output: toolbar (count, filter, wrap, copy, clear) and the newest page of lines,
 * coloured by their SGR codes, following the end while the user is at the bottom.
 *
 * Only the rows near the view are in the document; the others are empty space of their measured
 * (or, until shown, estimated) height, so no update lays out more than a screenful of rows.
 *
 * @property log - the command's log buffer from the store, oldest first; read here, so that a new
 *   batch of lines renders this view only, not the panel around it
 * @fires clear - the clear button; the owner clears the buffer
 */
export class AppLogView extends SignalWatcher(LitElement) {
  static override properties = {
    log: { attribute: false },
    filter: { state: true },
    wrap: { state: true },
    following: { state: true },
    limit: { state: true },
  };
  declare log: ReadonlySignal<readonly LogLine[]>;
  declare filter: string;
  declare wrap: boolean;
  declare following: boolean;
  declare limit: number;

  static override styles = logViewStyles;

  /** Set while a smooth scroll to the end runs, so its intermediate positions don't unfollow. */
  private smoothScrolling = false;
  /**
   * While not following: the line at the top of the view, taken before each update so that rows
   * added above it ("Show earlier lines"), trimmed above it (the buffer's oldest lines) or
   * measured above it do not move what the user is reading.
   */
  private anchor: Anchor | null = null;
  private readonly heights = new RowHeights();
  private metrics: RowMetrics = { lineHeight: LINE_PX, charsPerLine: Infinity };
  private viewHeight = DEFAULT_VIEW_HEIGHT;
  private viewWidth = 0;
  /** The last render: its page of lines, their tops and the rows in the document. */
  private visible: readonly LogLine[] = [];
  private tops: Float64Array = new Float64Array(1);
  private shown = { first: 0, last: 0 };
  private readonly rowElements = new RowElements(formatClock);
  /** The page of lines at the last scroll to the end, to see when new ones came. */
  private visibleAtEnd: readonly LogLine[] | null = null;
  /** The widest the rows have been in this layout: unwrapped rows keep the width steady. */
  private widest = 0;
  private resizeObserver: ResizeObserver | undefined;
  /**
   * While following, an update only changes the document; measuring its rows and scrolling to the
   * end wait for the next frame (this request), where the browser lays the page out anyway. So a
   * batch of lines forces no layout of its own, and batches within one frame share one layout.
   */
  private settleFrame = 0;
  /** Set while a frame settles the view: the updates it starts settle at once, before painting. */
  private settlingFrame = false;
  /** What changed since the view last settled, for the scroll to the end. */
  private wrapChanged = false;
  private followingChanged = false;
  /** The scroll position of the end when the view last settled. */
  private settledEnd = 0;
  /**
   * While following, the rows a render shows are those in this band above their end: the height
   * of the rows the view shows at the end (its own less the padding below them), plus however far
   * above the end it is now (less than FOLLOW_SLACK). Both are taken from the document.
   */
  private endBand = DEFAULT_VIEW_HEIGHT;
  private followBand = DEFAULT_VIEW_HEIGHT + FOLLOW_SLACK;

  constructor() {
    super();
    this.log = NO_LINES;
    this.filter = '';
    this.wrap = true;
    this.following = true;
    this.limit = LOG_PAGE;
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.resizeObserver?.disconnect();
    this.resizeObserver = undefined;
    cancelAnimationFrame(this.settleFrame);
    this.settleFrame = 0;
  }

  override render() {
    const lines = this.log.get();
    const matching = matchingLines(lines, this.filter);
    const { visible, hidden } = pageOf(matching, this.limit);
    this.useLayout();
    this.visible = visible;
    this.tops = this.topsOf(visible);
    this.shown = this.rowsToShow();
    const { first } = this.shown;
    const total = this.tops[visible.length]!;
    const rowsStyle: Record<string, string> = {
      height: `${total}px`,
      'padding-top': `${this.tops[first]!}px`,
    };
    if (!this.wrap) rowsStyle['--rows-min'] = `${this.widest}px`;
    return html`
      <div class="toolbar">
        <span class="title">Output</span>
        <span class="count">${lines.length}</span>
        <span class="spacer"></span>
        <label class="filter ${this.filter ? 'set' : ''}">
          <app-icon name="search" size="12"></app-icon>
          <input
            type="text"
            placeholder="Filter"
            spellcheck="false"
            aria-label="Filter output"
            .value=${this.filter}
            @input=${this.handleFilterInput}
            @keydown=${this.handleFilterKey}
          />
        </label>
        <button
          class="tool ${this.wrap ? 'on' : ''}"
          title="Wrap long lines"
          aria-label="Wrap long lines"
          aria-pressed=${this.wrap ? 'true' : 'false'}
          @click=${() => (this.wrap = !this.wrap)}
        >
          ${wrapGlyph}
        </button>
        <button class="tool" title="Copy output" aria-label="Copy output" @click=${this.handleCopy}>
          <app-icon name="copy" size="13"></app-icon>
        </button>
        <button class="tool" title="Clear output" aria-label="Clear output" @click=${() => emit(this, 'clear')}>
          <app-icon name="clear" size="13"></app-icon>
        </button>
      </div>
      <div class="frame">
        <div class="body ${this.wrap ? 'wrap' : ''}" @scroll=${this.handleScroll} @wheel=${this.handleUserScroll}
          @pointerdown=${this.handleUserScroll} @keydown=${this.handleUserScroll}>
          ${hidden > 0
            ? html`<button class="more" @click=${this.handleShowMore}>Show ${hidden} earlier lines</button>`
            : nothing}
          ${visible.length === 0
            ? html`<div class="none">${this.filter ? 'No matching lines' : 'No output yet'}</div>`
            : // The rows inside are the view's own (see updated): built by hand, they are cheaper.
              html`<div class="rows" style=${styleProps(rowsStyle)}></div>`}
        </div>
      </div>
      ${this.following
        ? nothing
        : html`<button class="latest" @click=${this.handleLatest}>
            <app-icon name="follow" size="12"></app-icon>Latest
          </button>`}
    `;
  }

  // ---- layout

  /** Heights belong to one wrap setting and, when wrapping, one width. */
  private useLayout(): void {
    if (!this.heights.useLayout(this.wrap ? `wrap:${this.viewWidth}` : 'nowrap')) return;
    this.widest = 0;
    const width = (this.viewWidth || DEFAULT_VIEW_WIDTH) - ROW_CHROME_PX;
    this.metrics = {
      lineHeight: this.metrics.lineHeight,
      charsPerLine: this.wrap ? Math.max(8, Math.floor(width / CHAR_PX)) : Infinity,
    };
  }

  private topsOf(lines: readonly LogLine[]): Float64Array {
    return rowTops(lines, this.heights.heightsOf(lines, (line) => estimateHeight(line, this.metrics)));
  }

  /** The rows to put in the document: at the end while following, else around the anchor. */
  private rowsToShow(): { first: number; last: number } {
    return this.pinnedToEnd() ? this.rowsAround(0) : this.rowsAround(this.intendedTop());
  }

  private pinnedToEnd(): boolean {
    return this.following && !this.smoothScrolling;
  }

  /**
   * The rows a render puts in the document when the top of the view is at `top` (in the rows' own
   * heights). While following, those of the follow band (1 px more for a rounded scroll position).
   */
  private rowsAround(top: number): { first: number; last: number } {
    if (this.pinnedToEnd()) {
      const total = this.tops[this.visible.length]!;
      return rowsBetween(this.tops, total - this.followBand - 1, total);
    }
    return rowsBetween(this.tops, top - OVERSCAN_PX, top + this.viewHeight + OVERSCAN_PX);
  }

  /** Where, in the rows' own heights, the top of the view will be after this update. */
  private intendedTop(): number {
    const body = this.body();
    const rowsTop = this.rowsTop();
    if (this.anchor) {
      const i = indexOfSeq(this.visible, this.anchor.seq);
      return this.tops[Math.min(i, this.visible.length)]! + this.anchor.offset;
    }
    return (body?.scrollTop ?? 0) - rowsTop;
  }

  private body(): HTMLElement | null {
    return this.renderRoot.querySelector<HTMLElement>('.body');
  }

  private rowsElement(): HTMLElement | null {
    return this.renderRoot.querySelector<HTMLElement>('.rows');
  }

  /** Where the rows start inside the scrolled content (below the padding and "Show earlier"). */
  private rowsTop(): number {
    return this.rowsElement()?.offsetTop ?? 0;
  }

  protected override willUpdate(changed: PropertyValues<this>): void {
    if (changed.has('wrap')) this.wrapChanged = true;
    if (changed.has('following')) this.followingChanged = true;
    if (this.following) {
      this.anchor = null;
      return;
    }
    // The anchor is read from the document, which must show the last update's result first.
    if (this.settleFrame !== 0) this.settle();
    this.anchor = this.findAnchor();
  }

  /** The line at the top of the view, from the last render's tops (no row is measured here). */
  private findAnchor(): Anchor | null {
    const body = this.body();
    if (!body || this.visible.length === 0) return null;
    const y = body.scrollTop - this.rowsTop();
    const i = rowAt(this.tops, Math.max(0, y));
    const line = this.visible[i];
    return line ? { seq: line.seq, offset: y - this.tops[i]! } : null;
  }

  protected override firstUpdated(): void {
    const body = this.body();
    if (!body) return;
    // The view's size is first read when it settles (after a layout); this notices changes. It
    // runs after a layout too, before the frame is drawn.
    this.resizeObserver = new ResizeObserver(() => {
      if (this.useViewSize(body)) this.settleWithinFrame(() => this.requestUpdate());
    });
    this.resizeObserver.observe(body);
  }

  protected override updated(): void {
    const rowsElement = this.rowsElement();
    if (rowsElement) this.rowElements.show(rowsElement, this.visible, this.shown.first, this.shown.last);
    // While reading, the view settles at once: the rows under the user's eyes must not move.
    if (!this.following || this.settlingFrame) {
      this.settle();
    } else if (this.settleFrame === 0) {
      this.settleFrame = requestAnimationFrame(() => {
        this.settleFrame = 0;
        this.settleWithinFrame(() => this.settle());
      });
    }
  }

  /** Runs `step`; the updates it requests, and theirs in turn, settle before the frame is drawn. */
  private settleWithinFrame(step: () => void): void {
    this.settlingFrame = true;
    step();
    void (async () => {
      // A few rounds at most: each measures rows that were only estimated before.
      for (let round = 0; round < 4 && this.isUpdatePending; round++) await this.updateComplete;
      this.settlingFrame = false;
    })();
  }

  /**
   * Measures the rows in the document, then scrolls to the end (following) or back to the anchor
   * (reading), and asks for the rows that the view still lacks.
   */
  private settle(): void {
    cancelAnimationFrame(this.settleFrame);
    this.settleFrame = 0;
    const body = this.body();
    if (!body) return;
    const resized = this.useViewSize(body);
    const remeasured = this.measureShownRows(resized);
    const rowsTop = this.rowsTop();
    if (this.following) {
      // "Latest" scrolls smoothly; only new lines (or a re-wrap) jump to the end at once meanwhile.
      const newLines = this.visible !== this.visibleAtEnd;
      if (newLines || this.wrapChanged || (!this.smoothScrolling && (this.followingChanged || remeasured))) {
        body.scrollTop = body.scrollHeight;
        this.visibleAtEnd = this.visible;
      }
    } else if (this.anchor) {
      const i = indexOfSeq(this.visible, this.anchor.seq);
      if (i < this.visible.length) body.scrollTop = rowsTop + this.tops[i]! + this.anchor.offset;
    }
    this.anchor = null;
    this.wrapChanged = false;
    this.followingChanged = false;
    // With nothing left to scroll (a short filter result, say) the view is at the end again.
    if (!this.following && !this.smoothScrolling && this.distanceFromEnd(body) < FOLLOW_SLACK) {
      this.following = true;
    }
    this.settledEnd = body.scrollHeight - body.clientHeight;
    if (this.visible.length > 0) this.endBand = rowsTop + this.tops[this.visible.length]! - this.settledEnd;
    this.followBand = this.endBand + Math.max(0, this.distanceFromEnd(body));
    this.ensureCovered(body, rowsTop);
  }

  /** Takes the body's size, laid out by now (true when it changed); a new width can re-wrap rows. */
  private useViewSize(body: HTMLElement): boolean {
    const width = body.clientWidth;
    const height = body.clientHeight;
    if (width === this.viewWidth && height === this.viewHeight) return false;
    this.viewWidth = width;
    this.viewHeight = height;
    this.useLayout();
    return true;
  }

  /**
   * Measures the rows in the document; when their heights differ from what the tops assumed (or
   * `stale`: the tops belong to another layout), the tops and the empty space around the rows
   * follow at once.
   */
  private measureShownRows(stale: boolean): boolean {
    const rowsElement = this.rowsElement();
    if (!rowsElement) return false;
    const { first } = this.shown;
    let changed = stale;
    const children = rowsElement.children;
    for (let k = 0; k < children.length; k++) {
      const line = this.visible[first + k];
      if (!line) break;
      // Fractional: whole pixels would add up to a drift over thousands of rows.
      const height = (children[k] as HTMLElement).getBoundingClientRect().height;
      if (height === 0) continue;
      const assumed = this.heights.get(line) ?? estimateHeight(line, this.metrics);
      if (this.heights.set(line, height, assumed)) changed = true;
      // An unwrapped row is one line: estimates of the rest use its real height.
      if (!this.wrap && Math.abs(height - this.metrics.lineHeight) > 0.5) {
        this.metrics = { ...this.metrics, lineHeight: height };
        this.heights.forgetEstimates();
        changed = true;
      }
    }
    if (!this.wrap) {
      const width = rowsElement.scrollWidth;
      if (width > this.widest) {
        this.widest = width;
        rowsElement.style.setProperty('--rows-min', `${width}px`);
      }
    }
    if (!changed) return false;
    this.tops = this.topsOf(this.visible);
    rowsElement.style.height = `${this.tops[this.visible.length]!}px`;
    rowsElement.style.paddingTop = `${this.tops[first]!}px`;
    return true;
  }

  /** Renders again when the rows in the document no longer cover the view. */
  private ensureCovered(body: HTMLElement, rowsTop: number): void {
    if (this.visible.length === 0) return;
    const top = body.scrollTop - rowsTop;
    const need = rowsBetween(this.tops, top, top + this.viewHeight);
    if (need.first >= this.shown.first && need.last <= this.shown.last) return;
    // Only when a render would show other rows: no update can loop on the same window.
    const next = this.rowsAround(top);
    if (next.first !== this.shown.first || next.last !== this.shown.last) this.requestUpdate();
  }

  private distanceFromEnd(body: HTMLElement): number {
    return body.scrollHeight - body.scrollTop - body.clientHeight;
  }

  // ---- events

  private handleScroll = () => {
    const body = this.body();
    if (!body) return;
    // Before a pending settle the content already holds the new rows, not yet scrolled to: what
    // the user scrolled is measured from the end the view was last pinned to.
    const distance = this.settleFrame !== 0 ? this.settledEnd - body.scrollTop : this.distanceFromEnd(body);
    const atEnd = distance < FOLLOW_SLACK;
    this.followBand = this.endBand + Math.max(0, distance);
    if (this.smoothScrolling) {
      if (atEnd) this.smoothScrolling = false;
    } else if (atEnd !== this.following) {
      this.following = atEnd;
    }
    this.ensureCovered(body, this.rowsTop());
  };

  // A wheel, press or key in the body is the user taking over from a running smooth scroll.
  private handleUserScroll = () => {
    this.smoothScrolling = false;
  };

  private handleFilterInput(event: InputEvent) {
    this.filter = (event.target as HTMLInputElement).value;
  }

  private handleFilterKey(event: KeyboardEvent) {
    if (event.key !== 'Escape') return;
    // Escape clears the filter and goes no further: the panel stays open.
    event.preventDefault();
    event.stopPropagation();
    this.filter = '';
  }

  private handleShowMore() {
    this.limit += LOG_PAGE;
  }

  private handleLatest() {
    const body = this.body();
    this.following = true;
    if (!body) return;
    this.smoothScrolling = true;
    this.visibleAtEnd = this.visible;
    body.scrollTo({ top: body.scrollHeight, behavior: 'smooth' });
  }

  private async handleCopy() {
    await writeClipboard(copyText(matchingLines(this.log.get(), this.filter), formatClock));
  }
}

customElements.define('app-log-view', AppLogView);

declare global {
  interface HTMLElementTagNameMap {
    'app-log-view': AppLogView;
  }
}
