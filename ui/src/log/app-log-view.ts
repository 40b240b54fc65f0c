import { LitElement, html, nothing, type PropertyValues } from 'lit';
import { guard } from 'lit/directives/guard.js';
import { repeat } from 'lit/directives/repeat.js';
import type { LogLine } from '../store/index.js';
import { formatClock } from '../text/status-text.js';
import { copyText as writeClipboard } from '../bridge/shell.js';
import { emit } from '../base/emit.js';
import { LOG_PAGE, copyText, matchingLines, pageOf, segments, timeText } from './log-lines.js';
import { segmentCss } from './sgr.js';
import { styleProps } from '../base/style-props.js';
import '../theme/app-icon.js';
import { logViewStyles } from './app-log-view.styles.js';

/** Below this distance from the end of the content the view counts as "at the end". */
const FOLLOW_SLACK = 24;

const wrapGlyph = html`<svg width="13" height="13" viewBox="0 0 24 24" fill="none" stroke="currentColor"
  stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
  <path d="M3 5h18" />
  <path d="M3 12h15a3 3 0 0 1 0 6h-5" />
  <path d="M15 15.5 12.5 18l2.5 2.5" />
  <path d="M3 19h5" />
</svg>`;

/**
 * One command's output: toolbar (count, filter, wrap, copy, clear) and the newest page of lines,
 * coloured by their SGR codes, following the end while the user is at the bottom.
 *
 * @property lines - the command's log buffer from the store, oldest first
 * @fires clear - the clear button; the owner clears the buffer
 */
export class AppLogView extends LitElement {
  static override properties = {
    lines: { attribute: false },
    filter: { state: true },
    wrap: { state: true },
    following: { state: true },
    limit: { state: true },
  };
  declare lines: readonly LogLine[];
  declare filter: string;
  declare wrap: boolean;
  declare following: boolean;
  declare limit: number;

  /** Set while a smooth scroll to the end runs, so its intermediate positions don't unfollow. */
  private smoothScrolling = false;
  /**
   * While not following: the first row in view and its distance from the top, taken before each
   * update so that rows added above it ("Show earlier lines") or trimmed above it (the buffer's
   * oldest lines) do not move what the user is reading.
   */
  private anchor: { seq: number; offset: number } | null = null;
  /** The visible lines of the last render and of the last scroll check, to see what changed. */
  private lastVisible: readonly LogLine[] = [];
  private renderedVisible: readonly LogLine[] | null = null;

  static override styles = logViewStyles;

  constructor() {
    super();
    this.lines = [];
    this.filter = '';
    this.wrap = true;
    this.following = true;
    this.limit = LOG_PAGE;
  }

  override render() {
    const matching = matchingLines(this.lines, this.filter);
    const { visible, hidden } = pageOf(matching, this.limit);
    this.lastVisible = visible;
    return html`
      <div class="toolbar">
        <span class="title">Output</span>
        <span class="count">${this.lines.length}</span>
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
      <div class="body ${this.wrap ? 'wrap' : ''}" @scroll=${this.handleScroll} @wheel=${this.handleUserScroll}
        @pointerdown=${this.handleUserScroll} @keydown=${this.handleUserScroll}>
        ${hidden > 0
          ? html`<button class="more" @click=${this.handleShowMore}>Show ${hidden} earlier lines</button>`
          : nothing}
        ${visible.length === 0
          ? html`<div class="none">${this.filter ? 'No matching lines' : 'No output yet'}</div>`
          : html`<div class="rows">
              ${repeat(
                visible,
                (line) => line.seq,
                (line, i) => {
                  const gap = line.kind !== 's' && i > 0 && visible[i - 1]!.kind === 's';
                  // A row depends only on its line and its gap: unchanged rows are skipped.
                  return guard([line, gap], () => this.renderRow(line, gap));
                },
              )}
            </div>`}
      </div>
      ${this.following
        ? nothing
        : html`<button class="latest" @click=${this.handleLatest}>
            <app-icon name="follow" size="12"></app-icon>Latest
          </button>`}
    `;
  }

  private renderRow(line: LogLine, gap: boolean) {
    const kind = line.kind === 's' ? 's' : line.kind === 'e' ? 'e' : 'o';
    // No white space between the parts: fewer nodes per row, and a selection copies cleanly.
    return html`<div class="row ${kind}${gap ? ' gap' : ''}" data-seq=${line.seq}><span class="t">${timeText(line, formatClock)}</span><span
        class="x"
        >${segments(line).map((segment) => {
          const css = segmentCss(segment.style);
          return Object.keys(css).length === 0
            ? segment.text
            : html`<span style=${styleProps(css)}>${segment.text}</span>`;
        })}</span
      ></div>`;
  }

  private body(): HTMLElement | null {
    return this.renderRoot.querySelector<HTMLElement>('.body');
  }

  protected override willUpdate(): void {
    this.anchor = this.following ? null : this.findAnchor();
  }

  /** The first row whose bottom is below the top of the view (rows are in order: bisect). */
  private findAnchor(): { seq: number; offset: number } | null {
    const body = this.body();
    const rows = body?.querySelector('.rows')?.children;
    if (!body || !rows || rows.length === 0) return null;
    const top = body.scrollTop;
    let lo = 0;
    let hi = rows.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const row = rows[mid] as HTMLElement;
      if (row.offsetTop + row.offsetHeight > top) hi = mid;
      else lo = mid + 1;
    }
    const row = rows[lo] as HTMLElement;
    return { seq: Number(row.dataset['seq']), offset: row.offsetTop - top };
  }

  protected override updated(changed: PropertyValues<this>): void {
    const body = this.body();
    if (!body) return;
    if (this.anchor && !this.following) {
      const row = body.querySelector<HTMLElement>(`.row[data-seq="${this.anchor.seq}"]`);
      if (row) body.scrollTop = row.offsetTop - this.anchor.offset;
    }
    this.anchor = null;
    const visibleChanged = this.lastVisible !== this.renderedVisible;
    this.renderedVisible = this.lastVisible;
    if (!this.following) return;
    // "Latest" scrolls smoothly; only new lines (or a re-wrap) jump to the end at once meanwhile.
    if (visibleChanged || changed.has('wrap') || (changed.has('following') && !this.smoothScrolling)) {
      body.scrollTop = body.scrollHeight;
    }
  }

  private handleScroll = () => {
    const body = this.body();
    if (!body) return;
    const atEnd = body.scrollHeight - body.scrollTop - body.clientHeight < FOLLOW_SLACK;
    if (this.smoothScrolling) {
      if (atEnd) this.smoothScrolling = false;
      return;
    }
    if (atEnd !== this.following) this.following = atEnd;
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
    body.scrollTo({ top: body.scrollHeight, behavior: 'smooth' });
  }

  private async handleCopy() {
    await writeClipboard(copyText(matchingLines(this.lines, this.filter), formatClock));
  }
}

customElements.define('app-log-view', AppLogView);

declare global {
  interface HTMLElementTagNameMap {
    'app-log-view': AppLogView;
  }
}
