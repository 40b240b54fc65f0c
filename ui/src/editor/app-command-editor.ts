import { LitElement, css, html } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import { panels, type PanelDraft } from '../frame/panel-stack.js';
import { store } from '../store/index.js';

/**
 * The command editor panel. PLACEHOLDER owned by the editor view (branch uiviews), which replaces
 * this file; it only shows the start values.
 *
 * Contract with the frame:
 * - property `commandId` (string | null): the edited command, null for a new one;
 * - property `draft` (PanelDraft | undefined): start values for a new command (command, name);
 * - while open it may set `panels.editorEscape` (and clears it when disconnected); it closes
 *   itself through `panels.back()` and saves through `store.save()`.
 */
export class AppCommandEditor extends SignalWatcher(LitElement) {
  static override properties = { commandId: { attribute: false }, draft: { attribute: false } };
  declare commandId: string | null;
  declare draft: PanelDraft | undefined;

  static override styles = css`
    :host {
      display: flex;
      flex-direction: column;
      gap: 8px;
      padding: 12px;
    }
    input,
    textarea {
      font: inherit;
      color: rgb(var(--zinc-100));
      background: rgb(var(--zinc-900) / 0.85);
      border: 1px solid rgb(var(--fg) / 0.08);
      border-radius: 9px;
      padding: 7px 10px;
    }
  `;

  constructor() {
    super();
    this.commandId = null;
    this.draft = undefined;
  }

  override render() {
    const def = this.commandId === null ? undefined : store.byId(this.commandId);
    return html`
      <button @click=${() => panels.back()}>Back</button>
      <input class="name" aria-label="Name" .value=${def?.name ?? this.draft?.name ?? ''} />
      <textarea class="command" aria-label="Command" .value=${def?.command ?? this.draft?.command ?? ''}></textarea>
    `;
  }
}

customElements.define('app-command-editor', AppCommandEditor);

declare global {
  interface HTMLElementTagNameMap {
    'app-command-editor': AppCommandEditor;
  }
}
