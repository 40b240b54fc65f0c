import { LitElement, html, nothing } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import { defaultStatus, isActive, store, type CommandDef, type CommandStatus } from '../store/index.js';
import { commandColors, currentTheme } from '../theme/themes.js';
import { commandPreview, iconFor, initialsOf } from '../text/command-text.js';
import { stateLabel } from '../text/status-text.js';
import { emit } from '../base/emit.js';
import { styleProps } from '../base/style-props.js';
import '../theme/app-icon.js';
import './app-card-meta.js';
import { cardStyles } from './app-command-card.styles.js';

/** The run button's tooltip by state. */
export function runTitle(state: CommandStatus['state']): string {
  if (state === 'running') return 'Stop';
  if (state === 'restarting') return 'Cancel restart';
  if (state === 'waiting') return 'Cancel start';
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
 * @fires move - Alt+Up (detail -1) or Alt+Down (detail 1) while the card has the focus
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

  static override styles = cardStyles;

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
    const info = this.status();
    if (this.state !== info.state) this.state = info.state;
    // Announced as "{name}, {state}" and described by its status text and command preview (see
    // describe): the colour of the dot is not the only sign of the state.
    const def = this.def;
    if (!def) return;
    const label = `${def.name}, ${stateLabel(info, (id) => store.nameOf(id))}`;
    if (this.getAttribute('aria-label') !== label) this.setAttribute('aria-label', label);
  }

  override updated(): void {
    const meta = this.renderRoot.querySelector('app-card-meta');
    if (meta) this.describe(meta.status);
  }

  // The meta text follows the clock by itself and tells its status text here.
  private describe = (status: string) => {
    const def = this.def;
    if (!def) return;
    const description = [status, commandPreview(def.command)].filter(Boolean).join(', ');
    if (this.getAttribute('aria-description') !== description) this.setAttribute('aria-description', description);
  };

  private status(): CommandStatus {
    return this.info ?? defaultStatus(this.def?.id ?? '');
  }

  override render() {
    const def = this.def;
    if (!def) return nothing;
    const info = this.status();
    const icon = iconFor(def.command);
    const active = isActive(info.state);
    // The colour goes on a contents-only wrapper: the owner may bind the host's style attribute.
    const colors = commandColors(def.color, currentTheme.get());
    return html`<div class="tint" style=${styleProps(colors)} title=${info.exitReason ?? nothing}>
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
        <app-card-meta .commandId=${def.id} .info=${info} .describe=${this.describe}></app-card-meta>
        <button
          class="run ${active && info.state !== 'stopping' ? 'active' : ''}"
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
    if (event.composedPath()[0] !== this || event.ctrlKey || event.metaKey) return;
    if (event.altKey) {
      if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
      event.preventDefault();
      emit(this, 'move', event.key === 'ArrowUp' ? -1 : 1);
    } else if (event.key === 'Enter') {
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
