import { LitElement, css, html, nothing } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import { panels } from '../frame/panel-stack.js';
import { store } from '../store/index.js';
import { STATUS_LABELS } from '../text/status-text.js';

/**
 * The command list with its groups. PLACEHOLDER owned by the list/card views (branch uiviews),
 * which replaces this file; it only lists names so that the frame can be seen with data.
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

  static override styles = css`
    :host {
      display: block;
    }
    button {
      display: flex;
      width: 100%;
      justify-content: space-between;
      margin: 0 0 6px;
      padding: 10px 12px;
      border: 1px solid rgb(var(--fg) / 0.06);
      border-radius: 10px;
      background: rgb(var(--zinc-900) / 0.6);
      color: rgb(var(--zinc-100));
      font: inherit;
      cursor: pointer;
    }
    .state {
      color: rgb(var(--zinc-500));
    }
  `;

  constructor() {
    super();
    this.query = '';
  }

  override render() {
    if (!store.loaded.get()) return nothing;
    const q = this.query.trim().toLowerCase();
    const list = store.commands.get().filter((c) => q === '' || c.name.toLowerCase().includes(q));
    return list.map(
      (c) =>
        html`<button class="row" @click=${() => panels.openDetail(c.id)}>
          <span>${c.name}</span><span class="state">${STATUS_LABELS[store.info(c.id).state] ?? ''}</span>
        </button>`,
    );
  }
}

customElements.define('app-command-list', AppCommandList);

declare global {
  interface HTMLElementTagNameMap {
    'app-command-list': AppCommandList;
  }
}
