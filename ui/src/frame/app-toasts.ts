import { LitElement, css, html } from 'lit';
import { SignalWatcher } from '@lit-labs/signals';
import { repeat } from 'lit/directives/repeat.js';
import { store } from '../store/index.js';
import type { Toast } from '../store/types.js';
import { baseStyles } from '../theme/shared-styles.js';
import { LeavingList } from './leaving-list.js';

const LEAVE_MS = 150;

/**
 * The store's toasts: a column centred at the bottom of the window, oldest on top.
 * A click dismisses a toast. Texts are rendered as text.
 */
export class AppToasts extends SignalWatcher(LitElement) {
  static override styles = [
    baseStyles,
    css`
      :host {
        position: absolute;
        left: 0;
        right: 0;
        bottom: 14px;
        z-index: 50;
        display: flex;
        flex-direction: column;
        align-items: center;
        gap: 6px;
        pointer-events: none;
      }
      .toast {
        pointer-events: auto;
        max-width: 360px;
        box-sizing: border-box;
        margin: 0 12px;
        padding: 8px 13px;
        font-size: 12px;
        font-weight: 500;
        line-height: 1.4;
        color: rgb(var(--zinc-50));
        background: rgb(var(--zinc-800));
        border: 1px solid rgb(var(--fg) / 0.1);
        border-radius: 9px;
        box-shadow: 0 8px 24px rgb(0 0 0 / var(--shadow-alpha));
        cursor: pointer;
        white-space: pre-line;
        overflow-wrap: anywhere;
        animation: toast-in 0.35s var(--ease-out-expo) both;
      }
      .toast.error {
        border-color: color-mix(in srgb, var(--err) 45%, transparent);
        color: color-mix(in srgb, var(--err) 35%, rgb(var(--zinc-50)));
      }
      .toast.leaving {
        pointer-events: none;
        animation: toast-out 0.15s ease-in both;
      }
      @keyframes toast-in {
        from {
          opacity: 0;
          transform: translateY(8px) scale(0.97);
        }
      }
      @keyframes toast-out {
        to {
          opacity: 0;
          transform: translateY(4px) scale(0.98);
        }
      }
    `,
  ];

  private readonly shown = new LeavingList<Toast, number>(this, (t) => t.id, LEAVE_MS);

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
