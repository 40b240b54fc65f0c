import { css } from 'lit';
import { baseStyles } from '../theme/shared-styles.js';
import { tileStyles } from './tile.js';

/** The command card: grid, tile and dot, body, meta and the run button. */
export const cardStyles = [
  baseStyles,
  tileStyles,
  css`
    :host {
      display: grid;
      grid-template-columns: 32px minmax(0, 1fr) auto;
      align-items: center;
      gap: 10px;
      padding: 8px 8px 8px 9px;
      border-radius: 12px;
      background: rgb(var(--zinc-900) / 78%);
      border: 1px solid rgb(var(--fg) / 6%);
      user-select: none;
      -webkit-user-select: none;
      cursor: pointer;
      outline: none;
      position: relative;
      transition:
        border-color 0.15s,
        background-color 0.15s,
        transform 0.12s;
    }
    :host(:hover) {
      border-color: rgb(var(--fg) / 12%);
      background: rgb(var(--zinc-900) / 95%);
    }
    :host(:active) {
      transform: scale(0.995);
    }
    :host(:focus-visible) {
      border-color: color-mix(in srgb, var(--accent) 55%, transparent);
      box-shadow: 0 0 0 3px color-mix(in srgb, var(--accent) 13%, transparent);
    }
    :host([state='running']) {
      border-color: color-mix(in srgb, var(--ok) 24%, transparent);
      background-image: linear-gradient(
        90deg,
        color-mix(in srgb, var(--ok) 7%, transparent),
        transparent 45%
      );
    }
    :host([state='failed']) {
      border-color: color-mix(in srgb, var(--err) 22%, transparent);
    }
    :host([state='restarting']),
    :host([state='waiting']),
    :host([state='stopping']) {
      border-color: color-mix(in srgb, var(--warn) 22%, transparent);
    }
    .tint {
      display: contents;
    }
    .body {
      min-width: 0;
    }
    .title {
      display: flex;
      align-items: center;
      gap: 5px;
      min-width: 0;
    }
    .name {
      font-size: 13px;
      font-weight: 600;
      color: rgb(var(--zinc-50));
      white-space: nowrap;
      overflow: hidden;
      text-overflow: ellipsis;
    }
    .keep {
      color: rgb(var(--ink-500));
      display: inline-flex;
    }
    .preview {
      margin-top: 2px;
      font-family: var(--font-mono);
      font-size: 10.5px;
      color: rgb(var(--ink-500));
      white-space: nowrap;
      overflow: hidden;
      text-overflow: ellipsis;
    }
    .side {
      display: flex;
      align-items: center;
      gap: 8px;
    }
    app-card-meta {
      display: contents;
    }
    .meta {
      font-size: 11px;
      font-variant-numeric: tabular-nums;
      white-space: nowrap;
      color: rgb(var(--ink-500));
    }
    :host([state='running']) .meta {
      color: rgb(var(--zinc-300));
    }
    :host([state='failed']) .meta {
      color: color-mix(in srgb, var(--err-text) 85%, rgb(var(--ink-500)));
    }
    :host([state='restarting']) .meta,
    :host([state='waiting']) .meta,
    :host([state='stopping']) .meta {
      color: color-mix(in srgb, var(--warn-text) 85%, rgb(var(--ink-500)));
    }
    .run {
      width: 30px;
      height: 30px;
      border-radius: 50%;
      border: none;
      padding: 0;
      display: grid;
      place-items: center;
      color: var(--ink, var(--c));
      background: color-mix(in srgb, var(--c) 14%, transparent);
      cursor: pointer;
      transition:
        background-color 0.15s,
        color 0.15s,
        transform 0.3s var(--ease-bounce);
    }
    .run:disabled {
      cursor: default;
      opacity: 0.55;
    }
    .run:not(:disabled):hover {
      background: var(--c);
      color: rgb(var(--zinc-950));
      transform: scale(1.06);
    }
    .run.active {
      color: rgb(var(--zinc-300));
      background: rgb(var(--fg) / 7%);
    }
    .run.active:not(:disabled):hover {
      background: var(--err);
      color: #fff;
    }
    .run:not(:disabled):active {
      transform: scale(0.92);
    }
    .run:focus-visible {
      outline: 2px solid var(--accent);
      outline-offset: 2px;
    }
    .play {
      margin-left: 2px;
    }
    .spinner {
      width: 12px;
      height: 12px;
      box-sizing: border-box;
      border-radius: 50%;
      border: 2px solid currentColor;
      border-top-color: transparent;
      animation: spin 0.7s linear infinite;
      animation-play-state: var(--motion, running);
    }
    @keyframes spin {
      to {
        transform: rotate(360deg);
      }
    }
  `,
];
