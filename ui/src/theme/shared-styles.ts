// Styles shared by every element: Lit shadow roots do not inherit the page's stylesheet, so
// each element adds `sharedStyles` to its own `static styles`.
import { css } from 'lit';

/** Scroll bars, selection, buttons, focus rings and reduced motion, in each shadow root and the page. */
export const baseStyles = css`
  :host {
    --tint: var(--c, var(--accent));
  }
  ::selection {
    background: color-mix(in srgb, var(--accent) 35%, transparent);
  }
  ::-webkit-scrollbar {
    width: 6px;
    height: 6px;
  }
  ::-webkit-scrollbar-track {
    background: transparent;
  }
  ::-webkit-scrollbar-thumb {
    background: rgb(var(--zinc-600) / 0.45);
    border-radius: 3px;
  }
  ::-webkit-scrollbar-thumb:hover {
    background: rgb(var(--zinc-600) / 0.8);
  }
  button {
    font: inherit;
    color: inherit;
    cursor: pointer;
  }
  button:disabled {
    opacity: 0.55;
    cursor: default;
  }
  button:focus-visible,
  [role='button']:focus-visible,
  summary:focus-visible,
  .focusable:focus-visible {
    outline: 2px solid var(--accent);
    outline-offset: 2px;
  }
  /* Read by assistive technology, not shown. */
  .sr-only {
    position: absolute;
    width: 1px;
    height: 1px;
    overflow: hidden;
    clip-path: inset(50%);
    white-space: nowrap;
  }
  @media (prefers-reduced-motion: reduce) {
    *,
    *::before,
    *::after {
      animation-duration: 0.01ms !important;
      animation-iteration-count: 1 !important;
      transition-duration: 0.01ms !important;
    }
  }
`;

/**
 * Control classes: `.icon-btn` (`.sm`, `.on`, `.boxed`), `.pill` (`.primary`, `.danger`),
 * `.text-btn` (`.strong`, `.danger`) and `.kbd`. "The tint" is `--c` where set, else the accent.
 */
export const controlStyles = css`
  .icon-btn {
    display: inline-grid;
    place-items: center;
    width: 28px;
    height: 28px;
    padding: 0;
    border: none;
    border-radius: 8px;
    background: transparent;
    color: rgb(var(--ink-400));
    transition:
      background 0.15s,
      color 0.15s;
  }
  .icon-btn:hover:not(:disabled) {
    background: rgb(var(--fg) / 0.07);
    color: rgb(var(--zinc-100));
  }
  .icon-btn.sm {
    width: 24px;
    height: 24px;
    border-radius: 6px;
  }
  .icon-btn.on {
    color: var(--tint);
    background: color-mix(in srgb, var(--tint) 13%, transparent);
  }
  .icon-btn.boxed {
    width: 34px;
    height: 100%;
    border-radius: 9px;
    background: rgb(var(--zinc-900) / 0.85);
    border: 1px solid rgb(var(--fg) / 0.08);
  }
  .pill {
    display: inline-flex;
    align-items: center;
    gap: 6px;
    height: 28px;
    padding: 0 13px;
    border: none;
    border-radius: 999px;
    font-size: 12px;
    font-weight: 650;
    white-space: nowrap;
    background: rgb(var(--fg) / 0.06);
    color: rgb(var(--zinc-100));
    transition:
      transform 0.35s var(--ease-bounce),
      filter 0.15s,
      background 0.15s,
      color 0.15s;
  }
  .pill:active:not(:disabled) {
    transform: scale(0.95);
  }
  .pill.primary {
    background: var(--tint);
    color: var(--on-c, var(--on-accent));
  }
  .pill.primary:hover:not(:disabled) {
    filter: brightness(1.1);
  }
  .pill.danger {
    background: color-mix(in srgb, var(--err) 15%, transparent);
    color: var(--err-text);
  }
  .pill.danger:hover:not(:disabled) {
    background: var(--err);
    color: #fff;
  }
  .text-btn {
    height: 28px;
    padding: 0 11px;
    border: none;
    border-radius: 8px;
    background: transparent;
    font-size: 12px;
    font-weight: 600;
    color: rgb(var(--ink-400));
    transition:
      background 0.15s,
      color 0.15s;
  }
  .text-btn:hover:not(:disabled) {
    background: rgb(var(--fg) / 0.07);
    color: rgb(var(--zinc-100));
  }
  .text-btn.strong {
    color: rgb(var(--zinc-100));
    background: rgb(var(--fg) / 0.06);
  }
  .text-btn.strong:hover:not(:disabled) {
    background: rgb(var(--fg) / 0.11);
  }
  .text-btn.danger {
    color: color-mix(in srgb, var(--err-text) 85%, rgb(var(--ink-400)));
  }
  .text-btn.danger:hover:not(:disabled) {
    color: var(--err);
    background: color-mix(in srgb, var(--err) 13%, transparent);
  }
  .kbd {
    font-family: var(--font-sans);
    font-size: 10.5px;
    padding: 1px 5px;
    border-radius: 4px;
    border: 1px solid rgb(var(--fg) / 0.12);
    border-bottom-width: 2px;
    color: rgb(var(--zinc-300));
  }
`;

/** Both of the above, for elements that use the controls. */
export const sharedStyles = [baseStyles, controlStyles];

/** The widening ring behind a running dot (the card's tile and the title bar's badge). */
export const haloKeyframes = css`
  @keyframes halo {
    from {
      transform: scale(0.5);
      opacity: 0.7;
    }
    to {
      transform: scale(2.1);
      opacity: 0;
    }
  }
`;
