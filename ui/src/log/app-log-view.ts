import { LitElement, css, html, nothing, type PropertyValues } from 'lit';
import { guard } from 'lit/directives/guard.js';
import { repeat } from 'lit/directives/repeat.js';
import type { LogLine } from '../store/index.js';
import { formatClock } from '../text/status-text.js';
import { copyText as writeClipboard } from '../bridge/shell.js';
import { emit } from '../card/emit.js';
import { LOG_PAGE, copyText, matchingLines, pageOf, segments, timeText } from './log-lines.js';
import { segmentCss } from './sgr.js';
import { baseStyles } from '../theme/shared-styles.js';
import { styleProps } from '../card/style-props.js';
import '../theme/app-icon.js';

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

  static override styles = [
    baseStyles,
    css`
    :host {
      display: flex;
      flex-direction: column;
      min-height: 140px;
      border-radius: 10px;
      overflow: hidden;
      background: var(--log-bg);
      border: 1px solid rgb(var(--fg) / 6%);
      position: relative;
    }
    .toolbar {
      display: flex;
      align-items: center;
      gap: 3px;
      padding: 4px 5px 4px 10px;
      border-bottom: 1px solid rgb(var(--fg) / 5%);
      flex: none;
    }
    .title {
      font-size: 10.5px;
      font-weight: 650;
      letter-spacing: 0.08em;
      text-transform: uppercase;
      color: rgb(var(--zinc-500));
    }
    .count {
      font-size: 10px;
      font-variant-numeric: tabular-nums;
      padding: 1px 5px;
      border-radius: 5px;
      margin-left: 4px;
      background: rgb(var(--fg) / 6%);
      color: rgb(var(--zinc-400));
    }
    .spacer {
      flex: 1;
    }
    .filter {
      display: flex;
      align-items: center;
      gap: 5px;
      height: 22px;
      width: 92px;
      box-sizing: border-box;
      padding: 0 7px;
      border-radius: 6px;
      background: rgb(var(--fg) / 4%);
      color: rgb(var(--zinc-500));
      transition:
        width 0.25s var(--ease-out-expo),
        box-shadow 0.25s;
    }
    .filter:focus-within,
    .filter.set {
      width: 150px;
      box-shadow: inset 0 0 0 1px color-mix(in srgb, var(--c, var(--accent)) 45%, transparent);
    }
    .filter input {
      flex: 1;
      min-width: 0;
      border: none;
      outline: none;
      background: none;
      font: inherit;
      font-size: 11.5px;
      color: rgb(var(--zinc-100));
      padding: 0;
    }
    .filter input::placeholder {
      color: rgb(var(--zinc-600));
    }
    .tool {
      width: 24px;
      height: 24px;
      border-radius: 6px;
      border: none;
      padding: 0;
      display: grid;
      place-items: center;
      background: transparent;
      color: rgb(var(--zinc-400));
      cursor: pointer;
    }
    .tool:hover {
      background: rgb(var(--fg) / 7%);
      color: rgb(var(--zinc-100));
    }
    .tool.on {
      color: var(--c, var(--accent));
      background: color-mix(in srgb, var(--c, var(--accent)) 13%, transparent);
    }
    .tool:focus-visible,
    .more:focus-visible,
    .latest:focus-visible {
      outline: 2px solid var(--accent);
      outline-offset: 2px;
    }
    .body {
      flex: 1;
      overflow: auto;
      /* Rows measure their offsets from here; the view keeps its own anchor (see updated). */
      position: relative;
      overflow-anchor: none;
      padding: 6px 0 12px;
      font-family: var(--font-mono);
      font-size: 11.5px;
      line-height: 1.55;
      color: rgb(var(--zinc-300));
      tab-size: 4;
      user-select: text;
      -webkit-user-select: text;
      overscroll-behavior: contain;
    }
    .rows {
      min-width: 100%;
      width: max-content;
    }
    .wrap .rows {
      width: auto;
    }
    .row {
      display: flex;
      gap: 10px;
      padding: 0 10px;
    }
    .row:hover {
      background: rgb(var(--fg) / 3.5%);
    }
    .row.gap {
      margin-top: 2px;
    }
    .t {
      flex: none;
      font-size: 10.5px;
      color: rgb(var(--zinc-600));
      user-select: none;
      -webkit-user-select: none;
    }
    .x {
      white-space: pre;
    }
    .wrap .x {
      white-space: pre-wrap;
      overflow-wrap: anywhere;
      min-width: 0;
    }
    .row.e .x {
      color: color-mix(in srgb, var(--c-1) 70%, rgb(var(--zinc-300)));
    }
    .row.s .x {
      color: color-mix(in srgb, var(--c, var(--accent)) 80%, rgb(var(--zinc-400)));
    }
    .more {
      display: block;
      margin: 2px auto 8px;
      height: 22px;
      padding: 0 10px;
      border-radius: 999px;
      border: none;
      font: inherit;
      font-family: var(--font-sans);
      font-size: 11px;
      cursor: pointer;
      color: rgb(var(--zinc-400));
      background: rgb(var(--fg) / 6%);
    }
    .more:hover {
      color: rgb(var(--zinc-100));
    }
    .none {
      text-align: center;
      padding: 24px 10px;
      font-family: var(--font-sans);
      font-size: 12px;
      color: rgb(var(--zinc-600));
    }
    .latest {
      position: absolute;
      right: 12px;
      bottom: 10px;
      display: inline-flex;
      align-items: center;
      gap: 5px;
      height: 24px;
      padding: 0 10px;
      border-radius: 999px;
      font: inherit;
      font-size: 11px;
      font-weight: 600;
      cursor: pointer;
      color: rgb(var(--zinc-100));
      background: rgb(var(--zinc-800));
      border: 1px solid rgb(var(--fg) / 10%);
      box-shadow: 0 6px 18px rgb(0 0 0 / var(--shadow-alpha));
      animation: rise 0.3s var(--ease-out-expo) both;
    }
    @keyframes rise {
      from {
        opacity: 0;
        transform: translateY(6px);
      }
    }
  `,
  ];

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
