import { LitElement, css, html, nothing } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import { defaultStatus, isActive, store, type CommandDef, type CommandStatus } from '../store/index.js';
import { colorVar } from '../theme/themes.js';
import { commandPreview, iconFor, initialsOf } from '../text/command-text.js';
import { statusText } from '../text/status-text.js';
import { emit } from './emit.js';
import { tileStyles } from './tile.js';
import { baseStyles } from '../theme/shared-styles.js';
import { styleProps } from './style-props.js';
import '../theme/app-icon.js';

/** The run button's tooltip by state. */
export function runTitle(state: CommandStatus['state']): string {
  if (state === 'running') return 'Stop';
  if (state === 'restarting') return 'Cancel restart';
  if (state === 'stopping') return 'Stopping…';
  return 'Run';
}

/**
 * One command as a row of the list: tile with status dot, name and preview, live status text and
 * the run/stop button. It only reports what the user did; the list decides what follows.
 *
 * @property def - the command's definition
 * @property info - its status (the default status when it has none)
 * @fires open - click on the card, or Enter while it has the focus
 * @fires toggle - the run button, or Space while the card has the focus
 * @fires menu - right-click on the card
 * @attr state - the run state, for the state tints
 */
export class AppCommandCard extends SignalWatcher(LitElement) {
  static override properties = {
    def: { attribute: false },
    info: { attribute: false },
    state: { type: String, reflect: true },
  };
  declare def: CommandDef | undefined;
  declare info: CommandStatus | undefined;
  declare state: string;

  static override styles = [
    baseStyles,
    tileStyles,
    css`
      :host {
        display: grid;
        grid-template-columns: 32px minmax(0, 1fr) auto;
        align-items: center;
        gap: 10px;
        padding: 8px 8px 8px 9px;
        border-radius: 12px;
        background: rgb(var(--zinc-900) / 78%);
        border: 1px solid rgb(var(--fg) / 6%);
        user-select: none;
        -webkit-user-select: none;
        cursor: pointer;
        outline: none;
        position: relative;
        transition:
          border-color 0.15s,
          background-color 0.15s,
          transform 0.12s;
      }
      :host(:hover) {
        border-color: rgb(var(--fg) / 12%);
        background: rgb(var(--zinc-900) / 95%);
      }
      :host(:active) {
        transform: scale(0.995);
      }
      :host(:focus-visible) {
        border-color: color-mix(in srgb, var(--accent) 55%, transparent);
        box-shadow: 0 0 0 3px color-mix(in srgb, var(--accent) 13%, transparent);
      }
      :host([state='running']) {
        border-color: color-mix(in srgb, var(--ok) 24%, transparent);
        background-image: linear-gradient(
          90deg,
          color-mix(in srgb, var(--ok) 7%, transparent),
          transparent 45%
        );
      }
      :host([state='failed']) {
        border-color: color-mix(in srgb, var(--err) 22%, transparent);
      }
      :host([state='restarting']),
      :host([state='stopping']) {
        border-color: color-mix(in srgb, var(--warn) 22%, transparent);
      }
      .tint {
        display: contents;
      }
      .body {
        min-width: 0;
      }
      .title {
        display: flex;
        align-items: center;
        gap: 5px;
        min-width: 0;
      }
      .name {
        font-size: 13px;
        font-weight: 600;
        color: rgb(var(--zinc-50));
        white-space: nowrap;
        overflow: hidden;
        text-overflow: ellipsis;
      }
      .keep {
        color: rgb(var(--zinc-500));
        display: inline-flex;
      }
      .preview {
        margin-top: 2px;
        font-family: var(--font-mono);
        font-size: 10.5px;
        color: rgb(var(--zinc-500));
        white-space: nowrap;
        overflow: hidden;
        text-overflow: ellipsis;
      }
      .side {
        display: flex;
        align-items: center;
        gap: 8px;
      }
      .meta {
        font-size: 11px;
        font-variant-numeric: tabular-nums;
        white-space: nowrap;
        color: rgb(var(--zinc-500));
      }
      :host([state='running']) .meta {
        color: rgb(var(--zinc-300));
      }
      :host([state='failed']) .meta {
        color: color-mix(in srgb, var(--err) 85%, rgb(var(--zinc-500)));
      }
      :host([state='restarting']) .meta,
      :host([state='stopping']) .meta {
        color: color-mix(in srgb, var(--warn) 85%, rgb(var(--zinc-500)));
      }
      .run {
        width: 30px;
        height: 30px;
        border-radius: 50%;
        border: none;
        padding: 0;
        display: grid;
        place-items: center;
        color: var(--c);
        background: color-mix(in srgb, var(--c) 14%, transparent);
        cursor: pointer;
        transition:
          background-color 0.15s,
          color 0.15s,
          transform 0.3s var(--ease-bounce);
      }
      .run:disabled {
        cursor: default;
        opacity: 0.55;
      }
      .run:not(:disabled):hover {
        background: var(--c);
        color: rgb(var(--zinc-950));
        transform: scale(1.06);
      }
      .run.active {
        color: rgb(var(--zinc-300));
        background: rgb(var(--fg) / 7%);
      }
      .run.active:not(:disabled):hover {
        background: var(--err);
        color: #fff;
      }
      .run:not(:disabled):active {
        transform: scale(0.92);
      }
      .run:focus-visible {
        outline: 2px solid var(--accent);
        outline-offset: 2px;
      }
      .play {
        margin-left: 2px;
      }
      .spinner {
        width: 12px;
        height: 12px;
        box-sizing: border-box;
        border-radius: 50%;
        border: 2px solid currentColor;
        border-top-color: transparent;
        animation: spin 0.7s linear infinite;
      }
      @keyframes spin {
        to {
          transform: rotate(360deg);
        }
      }
    `,
  ];

  constructor() {
    super();
    this.def = undefined;
    this.info = undefined;
    this.state = 'idle';
    this.addEventListener('click', this.handleClick);
    this.addEventListener('keydown', this.handleKeydown);
    this.addEventListener('contextmenu', this.handleContextMenu);
  }

  override connectedCallback(): void {
    super.connectedCallback();
    this.tabIndex = 0;
    this.setAttribute('role', 'button');
  }

  override willUpdate(): void {
    const state = this.status().state;
    if (this.state !== state) this.state = state;
  }

  private status(): CommandStatus {
    return this.info ?? defaultStatus(this.def?.id ?? '');
  }

  override render() {
    const def = this.def;
    if (!def) return nothing;
    const info = this.status();
    const icon = iconFor(def.command);
    const meta = statusText(info, store.now.get(), false);
    const active = isActive(info.state);
    // The colour goes on a contents-only wrapper: the owner may bind the host's style attribute.
    return html`<div class="tint" style=${styleProps({ '--c': colorVar(def.color) })}>
      <div class="tile" part="tile">
        ${icon ? html`<app-icon name=${icon} size="15"></app-icon>` : html`<span class="initials">${initialsOf(def.name)}</span>`}
        <span class="dot" data-state=${info.state}></span>
      </div>
      <div class="body">
        <div class="title">
          <span class="name">${def.name}</span>
          ${def.autoRestart
            ? html`<span class="keep" title="Keep alive: restarts when it exits"
                ><app-icon name="restart" size="10" stroke="2.6"></app-icon
              ></span>`
            : nothing}
        </div>
        <div class="preview">${commandPreview(def.command)}</div>
      </div>
      <div class="side">
        ${meta ? html`<span class="meta">${meta}</span>` : nothing}
        <button
          class="run ${info.state === 'running' || info.state === 'restarting' ? 'active' : ''}"
          title=${runTitle(info.state)}
          aria-label=${runTitle(info.state)}
          ?disabled=${info.state === 'stopping'}
          @click=${this.handleRun}
          @keydown=${this.stopKey}
        >
          ${info.state === 'stopping'
            ? html`<span class="spinner"></span>`
            : active
              ? html`<app-icon name="stop" size="13"></app-icon>`
              : html`<app-icon class="play" name="play" size="13"></app-icon>`}
        </button>
      </div>
    </div>`;
  }

  private handleClick = (event: MouseEvent) => {
    if (event.button !== 0) return;
    emit(this, 'open');
  };

  private handleKeydown = (event: KeyboardEvent) => {
    if (event.composedPath()[0] !== this || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      emit(this, 'open');
    } else if (event.key === ' ') {
      event.preventDefault();
      emit(this, 'toggle');
    }
  };

  private handleContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    emit(this, 'menu');
  };

  private handleRun(event: MouseEvent) {
    event.stopPropagation();
    emit(this, 'toggle');
  }

  // The button's own Enter and Space press it; they must not also open or toggle the card.
  private stopKey(event: KeyboardEvent) {
    if (event.key === 'Enter' || event.key === ' ') event.stopPropagation();
  }
}

customElements.define('app-command-card', AppCommandCard);

declare global {
  interface HTMLElementTagNameMap {
    'app-command-card': AppCommandCard;
  }
}
