import { css } from 'lit';
import { baseStyles } from '../theme/shared-styles.js';

/** The log view: toolbar, filter box, rows and the floating "Latest" button. */
export const logViewStyles = [
  baseStyles,
  css`
  :host {
    display: flex;
    flex-direction: column;
    min-height: 140px;
    border-radius: 10px;
    overflow: hidden;
    background: var(--log-bg);
    border: 1px solid rgb(var(--fg) / 6%);
    position: relative;
  }
  .toolbar {
    display: flex;
    align-items: center;
    gap: 3px;
    padding: 4px 5px 4px 10px;
    border-bottom: 1px solid rgb(var(--fg) / 5%);
    flex: none;
  }
  .title {
    font-size: 10.5px;
    font-weight: 650;
    letter-spacing: 0.08em;
    text-transform: uppercase;
    color: rgb(var(--ink-500));
  }
  .count {
    font-size: 10px;
    font-variant-numeric: tabular-nums;
    padding: 1px 5px;
    border-radius: 5px;
    margin-left: 4px;
    background: rgb(var(--fg) / 6%);
    color: rgb(var(--ink-400));
  }
  .spacer {
    flex: 1;
  }
  .filter {
    display: flex;
    align-items: center;
    gap: 5px;
    height: 22px;
    width: 92px;
    box-sizing: border-box;
    padding: 0 7px;
    border-radius: 6px;
    background: rgb(var(--fg) / 4%);
    color: rgb(var(--ink-500));
    transition:
      width 0.25s var(--ease-out-expo),
      box-shadow 0.25s;
  }
  .filter:focus-within,
  .filter.set {
    width: 150px;
    box-shadow: inset 0 0 0 1px color-mix(in srgb, var(--c, var(--accent)) 45%, transparent);
  }
  .filter input {
    flex: 1;
    min-width: 0;
    border: none;
    outline: none;
    background: none;
    font: inherit;
    font-size: 11.5px;
    color: rgb(var(--zinc-100));
    padding: 0;
  }
  .filter input::placeholder {
    color: rgb(var(--ink-600));
  }
  .tool {
    width: 24px;
    height: 24px;
    border-radius: 6px;
    border: none;
    padding: 0;
    display: grid;
    place-items: center;
    background: transparent;
    color: rgb(var(--ink-400));
    cursor: pointer;
  }
  .tool:hover {
    background: rgb(var(--fg) / 7%);
    color: rgb(var(--zinc-100));
  }
  .tool.on {
    color: var(--c, var(--accent));
    background: color-mix(in srgb, var(--c, var(--accent)) 13%, transparent);
  }
  .tool:focus-visible,
  .more:focus-visible,
  .latest:focus-visible {
    outline: 2px solid var(--accent);
    outline-offset: 2px;
  }
  /* The body fills the frame, positioned rather than a flex item: with its strict containment
     the browser then lays out only the body when rows change, never the panel around it (a
     flex item is always laid out with its container). */
  .frame {
    flex: 1;
    position: relative;
    min-height: 0;
  }
  .body {
    /* Rows measure their offsets from here; the view keeps its own anchor (see updated). */
    position: absolute;
    inset: 0;
    overflow: auto;
    overflow-anchor: none;
    padding: 6px 0 12px;
    font-family: var(--font-mono);
    font-size: 11.5px;
    line-height: 1.55;
    color: rgb(var(--zinc-300));
    tab-size: 4;
    user-select: text;
    -webkit-user-select: text;
    overscroll-behavior: contain;
    /* Its size comes from the panel, never from the rows: what changes inside stays inside. */
    contain: strict;
  }
  /* Only the rows near the view are in the document; the padding above them and the height
     stand in for the rest. Unwrapped, the rows keep the widest width seen (--rows-min). */
  .rows {
    box-sizing: border-box;
    min-width: max(100%, var(--rows-min, 0px));
    width: max-content;
  }
  .wrap .rows {
    width: auto;
  }
  /* Rows take new lines in place (row-elements.ts): what a new line changes should cost little.
     The time is not stretched, and a wrapped text takes the rest of the row without being
     measured first. */
  .row {
    display: flex;
    align-items: flex-start;
    gap: 10px;
    padding: 0 10px;
  }
  .row:hover {
    background: rgb(var(--fg) / 3.5%);
  }
  .row.gap {
    margin-top: 2px;
  }
  .t {
    flex: none;
    font-size: 10.5px;
    color: rgb(var(--ink-600));
    user-select: none;
    -webkit-user-select: none;
  }
  .x {
    white-space: pre;
  }
  .wrap .x {
    flex: 1 1 0;
    white-space: pre-wrap;
    overflow-wrap: anywhere;
    min-width: 0;
  }
  /* On the row, so that a row whose kind changes restyles no rule for its text. */
  .row.e {
    color: color-mix(in srgb, var(--ct-1) 70%, rgb(var(--zinc-300)));
  }
  .row.s {
    color: color-mix(in srgb, var(--c-text, var(--accent-text)) 80%, rgb(var(--ink-400)));
  }
  .more {
    display: block;
    margin: 2px auto 8px;
    height: 22px;
    padding: 0 10px;
    border-radius: 999px;
    border: none;
    font: inherit;
    font-family: var(--font-sans);
    font-size: 11px;
    cursor: pointer;
    color: rgb(var(--ink-400));
    background: rgb(var(--fg) / 6%);
  }
  .more:hover {
    color: rgb(var(--zinc-100));
  }
  .none {
    text-align: center;
    padding: 24px 10px;
    font-family: var(--font-sans);
    font-size: 12px;
    color: rgb(var(--ink-600));
  }
  .latest {
    position: absolute;
    right: 12px;
    bottom: 10px;
    display: inline-flex;
    align-items: center;
    gap: 5px;
    height: 24px;
    padding: 0 10px;
    border-radius: 999px;
    font: inherit;
    font-size: 11px;
    font-weight: 600;
    cursor: pointer;
    color: rgb(var(--zinc-100));
    background: rgb(var(--zinc-800));
    border: 1px solid rgb(var(--fg) / 10%);
    box-shadow: 0 6px 18px rgb(0 0 0 / var(--shadow-alpha));
    animation: rise 0.3s var(--ease-out-expo) both;
  }
  @keyframes rise {
    from {
      opacity: 0;
      transform: translateY(6px);
    }
  }
`,
];
