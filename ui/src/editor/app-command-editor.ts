import { LitElement, html } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import type { PanelDraft } from '../frame/panel-stack.js';

/**
 * The command editor panel. PLACEHOLDER owned by the editor view (branch uiviews), which replaces
 * this file.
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

  constructor() {
    super();
    this.commandId = null;
    this.draft = undefined;
  }

  override render() {
    return html`<p>Command editor</p>`;
  }
}

customElements.define('app-command-editor', AppCommandEditor);

declare global {
  interface HTMLElementTagNameMap {
    'app-command-editor': AppCommandEditor;
  }
}
