import { LitElement, html } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';

/**
 * The command detail panel. PLACEHOLDER owned by the detail view (branch uiviews), which replaces
 * this file.
 *
 * Contract with the frame: property `commandId` (string), the shown command's id. The panel
 * reads the store itself and closes through `panels.back()`.
 */
export class AppCommandDetail extends SignalWatcher(LitElement) {
  static override properties = { commandId: { type: String } };
  declare commandId: string;

  constructor() {
    super();
    this.commandId = '';
  }

  override render() {
    return html`<p>Command detail</p>`;
  }
}

customElements.define('app-command-detail', AppCommandDetail);

declare global {
  interface HTMLElementTagNameMap {
    'app-command-detail': AppCommandDetail;
  }
}
