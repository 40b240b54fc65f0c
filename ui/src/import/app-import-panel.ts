import { LitElement, html, nothing } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import { store } from '../store/index.js';
import { panels } from '../store/panel-stack.js';
import { pickFolder } from '../bridge/shell.js';
import { definitionFor, importRows, type ImportRow } from '../text/import-rows.js';
import '../theme/app-icon.js';
import { importStyles } from './app-import-panel.styles.js';

/**
 * Brings in the commands a project folder or the ssh configuration already has: the user picks
 * a source, ticks the found commands (those already in the list start unticked) and adds them
 * at the end of the list in one go.
 */
export class AppImportPanel extends SignalWatcher(LitElement) {
  static override properties = {
    rows: { state: true },
    problems: { state: true },
    chosen: { state: true },
    busy: { state: true },
  };
  declare rows: ImportRow[] | null;
  declare problems: string[];
  declare chosen: ReadonlySet<number>;
  declare busy: boolean;

  static override styles = importStyles;

  constructor() {
    super();
    this.rows = null;
    this.problems = [];
    this.chosen = new Set();
    this.busy = false;
  }

  /** Opening the panel puts the focus on its back button. */
  async focusFirst(): Promise<void> {
    await this.updateComplete;
    this.renderRoot.querySelector<HTMLElement>('.header .back')?.focus();
  }

  override render() {
    const count = this.chosen.size;
    return html`<header class="header">
        <button class="icon-btn back" title="Back (Esc)" aria-label="Back" @click=${() => panels.back()}>
          <app-icon name="back" size="16"></app-icon>
        </button>
        <h1>Import commands</h1>
      </header>
      <div class="body">
        <div class="sources">
          <button class="pill" ?disabled=${this.busy} @click=${() => void this.fromFolder()}>From a folder…</button>
          <button class="pill" ?disabled=${this.busy} @click=${() => void this.scan(null)}>From ~/.ssh/config</button>
        </div>
        ${this.problems.map((p) => html`<div class="problem">${p}</div>`)}
        ${this.rows === null
          ? html`<div class="hint">
              The scripts of package.json, the entries of a Procfile, the services of a compose file, or the
              tunnels of your ssh configuration.
            </div>`
          : this.rows.length === 0
            ? html`<div class="hint">No commands found</div>`
            : html`<ul>
                ${this.rows.map(
                  (row, i) => html`<li>
                    <label class="row">
                      <input type="checkbox" .checked=${this.chosen.has(i)} @change=${() => this.toggle(i)} />
                      <span class="name">${row.found.name}${row.already ? ' · already in the list' : ''}</span>
                      <span class="command">${row.found.command} · ${row.found.source}</span>
                    </label>
                  </li>`,
                )}
              </ul>`}
      </div>
      ${this.rows && this.rows.length > 0
        ? html`<div class="footer">
            <button class="pill primary" ?disabled=${count === 0 || this.busy} @click=${() => void this.add()}>
              Add ${count} ${count === 1 ? 'command' : 'commands'}
            </button>
          </div>`
        : nothing}`;
  }

  private async fromFolder(): Promise<void> {
    const folder = await pickFolder('');
    if (folder !== null) await this.scan(folder);
  }

  /** `folder` null: the ssh configuration. */
  private async scan(folder: string | null): Promise<void> {
    this.busy = true;
    const found = await store.scan(folder);
    this.busy = false;
    if (!found) return;
    this.rows = importRows(found.commands, store.commands.get());
    this.problems = found.problems;
    this.chosen = new Set(this.rows.flatMap((row, i) => (row.already ? [] : [i])));
  }

  private toggle(i: number): void {
    const next = new Set(this.chosen);
    if (!next.delete(i)) next.add(i);
    this.chosen = next;
  }

  private async add(): Promise<void> {
    const rows = this.rows ?? [];
    const defs = [...this.chosen].sort((a, b) => a - b).map((i) => definitionFor((rows[i] as ImportRow).found));
    this.busy = true;
    const saved = await store.addAll(defs);
    this.busy = false;
    if (saved === 0) return;
    store.toast(saved === 1 ? 'Added 1 command' : `Added ${saved} commands`);
    panels.back();
  }
}

customElements.define('app-import-panel', AppImportPanel);

declare global {
  interface HTMLElementTagNameMap {
    'app-import-panel': AppImportPanel;
  }
}
