import { LitElement, html, nothing } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import { isActive, store } from '../store/index.js';
import { panels } from '../store/panel-stack.js';
import { commandColors, currentTheme } from '../theme/themes.js';
import { iconFor, initialsOf } from '../text/command-text.js';
import { stateLabel, statusText } from '../text/status-text.js';
import { copyText, openUrl } from '../bridge/shell.js';
import { errorText } from '../bridge/transport.js';
import { portChips, portText, portUrl, usageText } from '../text/usage-text.js';
import { platform } from '../text/platform-text.js';
import { CommandActions } from '../card/command-actions.js';
import { styleProps } from '../base/style-props.js';
import '../log/app-log-view.js';
import '../theme/app-icon.js';
import { detailStyles } from './app-command-detail.styles.js';

export const SHELL_LABELS: Readonly<Record<string, string>> = {
  cmd: 'cmd',
  powershell: 'PowerShell',
  pwsh: 'PowerShell 7',
  direct: 'Direct',
};

/** The shell's chip text; on Linux the "cmd" choice runs /bin/sh and reads "sh", as in the editor. */
function shellLabel(shell: string): string {
  const label = SHELL_LABELS[shell] ?? 'cmd';
  return label === 'cmd' && platform.get() === 'linux' ? 'sh' : label;
}

/** How long the copy button shows its check mark. */
const COPIED_MS = 1200;

/**
 * One command in full: header with tile, name, live status and run controls; the command text;
 * chips for folder, shell, group and switches; notes; and its output.
 *
 * @property commandId - the shown command's id; while it names no command nothing is shown
 */
export class AppCommandDetail extends SignalWatcher(LitElement) {
  static override properties = {
    commandId: { type: String },
    expanded: { state: true },
    copied: { state: true },
    notesOpen: { state: true },
    notesLong: { state: true },
  };
  declare commandId: string;
  declare expanded: boolean;
  declare copied: boolean;
  /** The notes are shown whole; while not, notes longer than four lines are cut. */
  declare notesOpen: boolean;
  /** The notes take more than four lines (measured after each render). */
  declare notesLong: boolean;
  private copiedTimer: ReturnType<typeof setTimeout> | undefined;

  static override styles = detailStyles;

  constructor() {
    super();
    this.commandId = '';
    this.expanded = false;
    this.copied = false;
    this.notesOpen = false;
    this.notesLong = false;
  }

  protected override updated(): void {
    const notes = this.renderRoot.querySelector<HTMLElement>('.notes');
    if (this.notesOpen) return;
    const long = notes !== null && notes.scrollHeight > notes.clientHeight + 1;
    if (long !== this.notesLong) this.notesLong = long;
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    clearTimeout(this.copiedTimer);
  }

  /** Opening the panel puts the focus on its back button. */
  async focusFirst(): Promise<void> {
    await this.updateComplete;
    this.renderRoot.querySelector<HTMLElement>('.header .back')?.focus();
  }

  override render() {
    const id = this.commandId;
    const def = store.byId(id);
    if (!def) return nothing;
    const info = store.info(id);
    const active = isActive(info.state);
    const nameOf = (other: string) => store.nameOf(other);
    const status = statusText(info, store.now.get(), true, nameOf);
    const icon = iconFor(def.command);
    // Spaces inside the separator so the line also reads (and copies) as "Running · 3s".
    const sep = html`<span class="sep"> · </span>`;
    const colors = commandColors(def.color, currentTheme.get());
    return html`<div class="tint" style=${styleProps(colors)}>
      <header class="header">
        <button class="icon-btn back" title="Back (Esc)" aria-label="Back" @click=${() => panels.back()}>
          <app-icon name="back" size="16"></app-icon>
        </button>
        <div class="tile small">
          ${icon
            ? html`<app-icon name=${icon} size="13"></app-icon>`
            : html`<span class="initials">${initialsOf(def.name)}</span>`}
          <span class="dot" data-state=${info.state}></span>
        </div>
        <div class="who">
          <div class="name" title=${def.name}>${def.name}</div>
          <div class="status ${info.state}">${stateLabel(info, nameOf)}${status
              ? html`${sep}${status}`
              : nothing}${info.pid !== null ? html`${sep}pid ${info.pid}` : nothing}</div>
          ${info.exitReason ? html`<div class="reason">${info.exitReason}</div>` : nothing}
          ${this.renderUsage(id)}
        </div>
        <div class="actions">
          ${active
            ? html`<button class="icon-btn" title="Restart" aria-label="Restart" @click=${() => void store.restart(id)}>
                  <app-icon name="restart" size="14"></app-icon>
                </button>
                <button class="pill danger" ?disabled=${info.state === 'stopping'} @click=${() => void store.stop(id)}>
                  <app-icon name="stop" size="11"></app-icon>${info.state === 'restarting' || info.state === 'waiting' ? 'Cancel' : 'Stop'}
                </button>`
            : html`<button class="pill primary" @click=${() => void store.start(id)}>
                <app-icon name="play" size="11"></app-icon>Run
              </button>`}
          <button class="icon-btn" title="Edit" aria-label="Edit" @click=${() => panels.openEditor(id)}>
            <app-icon name="edit" size="14"></app-icon>
          </button>
          <button class="icon-btn" title="More" aria-label="More" @click=${() => void CommandActions.menu(id, false)}>
            <app-icon name="more" size="16"></app-icon>
          </button>
        </div>
      </header>
      <div class="body">
        <div class="block ${this.expanded ? 'expanded' : ''}" @click=${this.handleBlockClick}>
          <pre
            class="code"
            title=${this.expanded ? '' : 'Click to expand'}
            role="button"
            tabindex="0"
            aria-expanded=${this.expanded ? 'true' : 'false'}
            @keydown=${this.handleBlockKey}
          >${def.command}</pre>
          <button class="icon-btn sm copy" title="Copy command" aria-label="Copy command" @click=${this.handleCopy}>
            <app-icon name=${this.copied ? 'check' : 'copy'} size="13"></app-icon>
          </button>
        </div>
        <div class="chips">
          <span class="chip" title=${def.cwd || 'Home folder'}
            ><app-icon name="folder" size="11"></app-icon><span>${def.cwd || '~'}</span></span
          >
          <span class="chip"
            ><app-icon name="terminal" size="11"></app-icon><span>${shellLabel(def.shell)}</span></span
          >
          ${def.group ? html`<span class="chip"><span>${def.group}</span></span>` : nothing}
          ${def.autoRestart
            ? html`<span class="chip on"><app-icon name="restart" size="10" stroke="2.5"></app-icon><span>Keep alive</span></span>`
            : nothing}
          ${def.runOnStartup
            ? html`<span class="chip on"><app-icon name="play" size="9"></app-icon><span>Starts with app</span></span>`
            : nothing}
          ${def.inTerminal
            ? html`<span class="chip on"><app-icon name="terminal" size="10"></app-icon><span>In terminal</span></span>`
            : nothing}
        </div>
        ${def.notes ? html`<p class="notes ${this.notesOpen ? '' : 'clamped'}">${def.notes}</p>` : nothing}
        ${def.notes && this.notesLong
          ? html`<button class="more-notes" aria-expanded=${this.notesOpen ? 'true' : 'false'}
              @click=${() => (this.notesOpen = !this.notesOpen)}>${this.notesOpen ? 'Show less' : 'Show more'}</button>`
          : nothing}
        <app-log-view .log=${store.logs(id)} @clear=${() => void store.clearLogs(id)}></app-log-view>
      </div>
    </div>`;
  }

  /** "3.2% CPU · 148 MB · 4 processes" and a chip per port, while the command runs. */
  private renderUsage(id: string) {
    const usage = store.usageOf(id);
    if (!usage) return nothing;
    return html`<div class="usage">
      <span class="figures">${usageText(usage)}</span>
      ${portChips(usage.ports).map((port) => {
        const url = portUrl(port);
        return url
          ? html`<button class="port" title=${`Open ${url}`} @click=${() => this.handleOpen(url)}>
              ${portText(port)}
            </button>`
          : html`<span class="port">${portText(port)}</span>`;
      })}
    </div>`;
  }

  private async handleOpen(url: string) {
    try {
      await openUrl(url);
    } catch (e) {
      store.toast(errorText(e), 'error');
    }
  }

  private handleBlockClick(event: MouseEvent) {
    // Selecting text in the expanded block is not a click to fold it.
    if (this.expanded && window.getSelection()?.toString()) return;
    if (event.button === 0) this.expanded = !this.expanded;
  }

  private handleBlockKey(event: KeyboardEvent) {
    if (event.composedPath()[0] !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      this.expanded = !this.expanded;
    }
  }

  private async handleCopy(event: MouseEvent) {
    event.stopPropagation();
    const def = store.byId(this.commandId);
    if (!def) return;
    await copyText(def.command);
    this.copied = true;
    clearTimeout(this.copiedTimer);
    this.copiedTimer = setTimeout(() => (this.copied = false), COPIED_MS);
  }
}

customElements.define('app-command-detail', AppCommandDetail);

declare global {
  interface HTMLElementTagNameMap {
    'app-command-detail': AppCommandDetail;
  }
}
