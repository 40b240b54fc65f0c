import { css } from 'lit';
import { baseStyles } from '../theme/shared-styles.js';

/** The toast column at the bottom of the window. */
export const toastStyles = [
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
    /* Above the editor's footer (10 px padding, 28 px buttons, 1 px border) and above the log
       view's "Latest" button, so a toast never covers a control someone is about to press. */
    :host([over='edit']) {
      bottom: 63px;
    }
    :host([over='detail']) {
      bottom: 52px;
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
      color: color-mix(in srgb, var(--err-text) 35%, rgb(var(--zinc-50)));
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
