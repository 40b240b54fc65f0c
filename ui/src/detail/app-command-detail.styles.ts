import { css } from 'lit';
import { sharedStyles } from '../theme/shared-styles.js';
import { tileStyles } from '../card/tile.js';
import { panelStyles } from '../base/panel-styles.js';

/** The detail panel: header, command block, chips and notes above the log view. */
export const detailStyles = [
  sharedStyles,
  tileStyles,
  panelStyles,
  css`
    .tile {
      --rim: rgb(var(--zinc-950));
    }
    .who {
      flex: 1;
      min-width: 0;
    }
    .name {
      font-size: 14px;
      font-weight: 650;
      color: rgb(var(--zinc-50));
      white-space: nowrap;
      overflow: hidden;
      text-overflow: ellipsis;
    }
    .reason {
      font-size: 11px;
      color: var(--text-dim);
      overflow-wrap: anywhere;
    }
    /* Wraps to a second line rather than cutting off the uptime or the pid. */
    .status {
      font-size: 11.5px;
      font-variant-numeric: tabular-nums;
      overflow-wrap: anywhere;
      color: rgb(var(--ink-400));
    }
    .status.running {
      color: var(--ok-text);
    }
    .status.failed {
      color: var(--err-text);
    }
    .status.restarting,
    .status.waiting,
    .status.stopping {
      color: var(--warn-text);
    }
    .usage {
      display: flex;
      flex-wrap: wrap;
      align-items: center;
      gap: 3px 6px;
      margin-top: 3px;
      font-size: 11px;
      font-variant-numeric: tabular-nums;
      color: rgb(var(--ink-400));
    }
    .figures {
      white-space: nowrap;
    }
    .port {
      height: 18px;
      padding: 0 6px;
      border: none;
      border-radius: 5px;
      font: inherit;
      font-family: var(--font-mono);
      color: rgb(var(--ink-400));
      background: rgb(var(--fg) / 5%);
      white-space: nowrap;
      display: inline-flex;
      align-items: center;
    }
    button.port {
      cursor: pointer;
      color: var(--c-text);
      background: color-mix(in srgb, var(--c) 12%, transparent);
    }
    button.port:hover {
      background: color-mix(in srgb, var(--c) 22%, transparent);
    }
    button.port:focus-visible {
      outline: 2px solid var(--c);
      outline-offset: 1px;
    }
    .sep {
      color: rgb(var(--ink-600));
      margin: 0 2px;
      white-space: pre;
    }
    .actions {
      display: flex;
      align-items: center;
      gap: 3px;
    }
    .body {
      flex: 1;
      min-height: 0;
      display: flex;
      flex-direction: column;
      gap: 8px;
      padding: 0 10px 10px;
      overflow: auto;
    }
    .block {
      position: relative;
      flex: none;
      padding: 8px 34px 8px 10px;
      border-radius: 10px;
      background: rgb(var(--zinc-900) / 80%);
      border: 1px solid rgb(var(--fg) / 6%);
      cursor: pointer;
      transition: border-color 0.15s;
    }
    .block:hover {
      border-color: rgb(var(--fg) / 12%);
    }
    .code:focus-visible {
      outline: 2px solid var(--accent);
      outline-offset: 4px;
      border-radius: 4px;
    }
    .code {
      margin: 0;
      font-family: var(--font-mono);
      font-size: 11.5px;
      line-height: 1.55;
      color: rgb(var(--zinc-200));
      white-space: pre-wrap;
      overflow-wrap: anywhere;
      display: -webkit-box;
      -webkit-box-orient: vertical;
      -webkit-line-clamp: 2;
      overflow: hidden;
      user-select: none;
      -webkit-user-select: none;
    }
    .block.expanded {
      cursor: text;
    }
    .block.expanded .code {
      display: block;
      max-height: 38vh;
      overflow: auto;
      user-select: text;
      -webkit-user-select: text;
    }
    .copy {
      position: absolute;
      top: 5px;
      right: 5px;
    }
    .chips {
      display: flex;
      flex-wrap: wrap;
      gap: 5px;
      flex: none;
    }
    .chip {
      display: inline-flex;
      align-items: center;
      gap: 5px;
      height: 21px;
      max-width: 100%;
      box-sizing: border-box;
      padding: 0 7px;
      border-radius: 6px;
      font-size: 11px;
      color: rgb(var(--ink-400));
      background: rgb(var(--fg) / 5%);
    }
    .chip span {
      white-space: nowrap;
      overflow: hidden;
      text-overflow: ellipsis;
    }
    .chip.on {
      color: var(--c-text);
      background: color-mix(in srgb, var(--c) 12%, transparent);
    }
    .notes {
      margin: 0;
      flex: none;
      font-size: 12px;
      line-height: 1.5;
      color: rgb(var(--ink-400));
      white-space: pre-wrap;
      overflow-wrap: anywhere;
    }
    /* Long notes show four lines until "Show more". */
    .notes.clamped {
      display: -webkit-box;
      -webkit-box-orient: vertical;
      -webkit-line-clamp: 4;
      overflow: hidden;
    }
    .more-notes {
      align-self: flex-start;
      flex: none;
      height: 22px;
      margin-top: -6px;
      padding: 0 6px;
      border: none;
      border-radius: 6px;
      background: transparent;
      font-size: 11.5px;
      font-weight: 600;
      color: var(--c-text);
    }
    .more-notes:hover {
      background: rgb(var(--fg) / 7%);
    }
    app-log-view {
      flex: 1;
    }
  `,
];
