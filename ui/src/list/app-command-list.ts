import { LitElement, html } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';

/**
 * The command list with its groups. PLACEHOLDER owned by the list/card views (branch uiviews),
 * which replaces this file.
 *
 * Contract with the frame:
 * - property `query` (string): the search text; every change re-filters.
 * - reads `store` (ui/src/store) for commands, status and loaded; opens panels through
 *   `panels` (ui/src/frame/panel-stack.ts).
 * - renders nothing until `store.loaded` is true.
 */
export class AppCommandList extends SignalWatcher(LitElement) {
  static override properties = { query: { type: String } };
  declare query: string;

  constructor() {
    super();
    this.query = '';
  }

  override render() {
    return html`<p>Command list</p>`;
  }
}

customElements.define('app-command-list', AppCommandList);

declare global {
  interface HTMLElementTagNameMap {
    'app-command-list': AppCommandList;
  }
}
