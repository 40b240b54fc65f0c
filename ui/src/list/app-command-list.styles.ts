import { css } from 'lit';
import { baseStyles } from '../theme/shared-styles.js';

/** The command list: sections, group headings, drag slots and the empty states. */
export const listStyles = [
  baseStyles,
  css`
    :host {
      display: block;
    }
    .root {
      position: relative;
      display: flex;
      flex-direction: column;
      gap: 10px;
    }
    section {
      display: flex;
      flex-direction: column;
      gap: 5px;
    }
    .cards {
      display: flex;
      flex-direction: column;
      gap: 6px;
    }
    .heading {
      display: flex;
      align-items: center;
      gap: 7px;
      width: 100%;
      padding: 2px 2px;
      border: none;
      background: none;
      font: inherit;
      cursor: pointer;
      color: rgb(var(--ink-500));
    }
    .heading:hover {
      color: rgb(var(--zinc-300));
    }
    .heading:focus-visible {
      outline: 2px solid var(--accent);
      outline-offset: 2px;
      border-radius: 4px;
    }
    .chevron {
      display: inline-flex;
      transition: transform 0.25s ease-out;
    }
    .heading[aria-expanded='true'] .chevron {
      transform: rotate(90deg);
    }
    .group {
      font-size: 10.5px;
      font-weight: 650;
      letter-spacing: 0.08em;
      text-transform: uppercase;
      white-space: nowrap;
      overflow: hidden;
      text-overflow: ellipsis;
      max-width: 70%;
    }
    .rule {
      flex: 1;
      height: 1px;
      background: rgb(var(--fg) / 6%);
    }
    .count {
      font-size: 10.5px;
      font-variant-numeric: tabular-nums;
      color: rgb(var(--ink-600));
    }
    .count.on {
      color: var(--ok-text);
    }
    .slot {
      height: 50px;
      box-sizing: border-box;
      border-radius: 12px;
      border: 1.5px dashed rgb(var(--fg) / 14%);
      background: rgb(var(--fg) / 2.5%);
    }
    .floating {
      position: absolute;
      box-sizing: border-box;
      z-index: 5;
      pointer-events: none;
      border-color: color-mix(in srgb, var(--accent) 45%, transparent);
      background: rgb(var(--zinc-800));
      box-shadow: 0 14px 34px rgb(0 0 0 / calc(var(--shadow-alpha) * 0.9));
    }
    .empty {
      display: flex;
      flex-direction: column;
      align-items: center;
      text-align: center;
      gap: 10px;
      padding: 56px 24px 24px;
      animation: rise 0.5s var(--ease-out-expo) both;
    }
    .empty.small {
      padding-top: 36px;
    }
    .mark {
      width: 58px;
      height: 58px;
      border-radius: 17px;
      display: grid;
      place-items: center;
      color: var(--accent);
      background: color-mix(in srgb, var(--accent) 12%, transparent);
      box-shadow: inset 0 0 0 1px color-mix(in srgb, var(--accent) 25%, transparent);
    }
    .empty-title {
      font-size: 15px;
      font-weight: 650;
      color: rgb(var(--zinc-100));
    }
    .empty-text {
      font-size: 12.5px;
      line-height: 1.55;
      color: rgb(var(--ink-500));
      max-width: 270px;
      margin: 0;
    }
    kbd {
      font-family: var(--font-sans);
      font-size: 10.5px;
      padding: 1px 5px;
      border-radius: 4px;
      border: 1px solid rgb(var(--fg) / 12%);
      border-bottom-width: 2px;
      color: rgb(var(--zinc-300));
    }
    .primary {
      display: inline-flex;
      align-items: center;
      gap: 6px;
      height: 28px;
      padding: 0 13px;
      border-radius: 999px;
      border: none;
      font: inherit;
      font-size: 12px;
      font-weight: 650;
      white-space: nowrap;
      cursor: pointer;
      background: var(--accent);
      color: rgb(var(--zinc-950));
      transition:
        filter 0.15s,
        transform 0.3s var(--ease-bounce);
    }
    .primary:hover {
      filter: brightness(1.1);
    }
    .primary:active {
      transform: scale(0.95);
    }
    .primary:focus-visible {
      outline: 2px solid var(--accent);
      outline-offset: 2px;
    }
    @keyframes rise {
      from {
        opacity: 0;
        transform: translateY(8px);
      }
    }
  `,
];
