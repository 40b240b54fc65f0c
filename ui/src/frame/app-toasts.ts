import { LitElement, html } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import { repeat } from 'lit/directives/repeat.js';
import { store } from '../store/index.js';
import type { Toast } from '../store/index.js';
import { LeavingList } from './leaving-list.js';
import { toastStyles } from './app-toasts.styles.js';

const LEAVE_MS = 150;

/**
 * The store's toasts: a column centred at the bottom of the window, oldest on top.
 * A click dismisses a toast. Texts are rendered as text.
 *
 * @attr over - the top panel's kind ("edit", "detail"): the column then stands above that
 *   panel's bottom controls (the editor's footer, the log view's "Latest") instead of on them
 */
export class AppToasts extends SignalWatcher(LitElement) {
  static override properties = {
    over: { type: String, reflect: true },
  };
  declare over: string;

  static override styles = toastStyles;

  private readonly shown = new LeavingList<Toast, number>(this, (t) => t.id, LEAVE_MS);

  constructor() {
    super();
    this.over = '';
  }

  override render() {
    const list = this.shown.update(store.toasts.get());
    return repeat(
      list,
      (s) => s.item.id,
      (s) =>
        html`<div
          class="toast ${s.item.kind} ${s.leaving ? 'leaving' : ''}"
          role=${s.item.kind === 'error' ? 'alert' : 'status'}
          @click=${() => store.dismiss(s.item.id)}
        >${s.item.text}</div>`,
    );
  }
}

customElements.define('app-toasts', AppToasts);

declare global {
  interface HTMLElementTagNameMap {
    'app-toasts': AppToasts;
  }
}
